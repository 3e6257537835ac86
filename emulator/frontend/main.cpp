// s3cev40: the board emulator's command line.
#include <cstdio>

int main() {
  std::puts("s3cev40: not built yet");
  return 0;
}
