// A small image: links, and carries every layout symbol.
unsigned char buffer[38400] __attribute__((section(".lcdbuffer"), aligned(4)));
int main(void) { return buffer[0]; }
