// An image that would run into the welcome bitmap at 0x0c120000.
unsigned char big[150000] = {1};
int main(void) {
  big[1]++;
  return big[0];
}
