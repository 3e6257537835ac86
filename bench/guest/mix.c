// Branchy compiled code for the peers: per iteration a bitwise CRC-32 of a
// 2 KiB buffer, an insertion sort of 128 pseudo-random words and a small
// bytecode interpreter (a switch) running 1,500 operations. Built for ARM and
// for Thumb from this one source.
#include <stdint.h>

static uint8_t buffer[2048];
static uint32_t values[128];
static const uint8_t program[] = {1, 2, 3, 1, 4, 5, 2, 6, 3, 7, 1, 0};

static uint32_t crc32(const uint8_t* p, unsigned n) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

static void insertion_sort(uint32_t* v, unsigned n) {
  for (unsigned i = 1; i < n; ++i) {
    uint32_t x = v[i];
    unsigned j = i;
    while (j > 0 && v[j - 1] > x) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

static uint32_t interpret(unsigned steps, uint32_t acc) {
  unsigned pc = 0;
  uint32_t b = 7;
  for (unsigned s = 0; s < steps; ++s) {
    switch (program[pc]) {
      case 0: pc = 0; continue;
      case 1: acc += b; break;
      case 2: acc ^= acc << 3; break;
      case 3: b = b * 5 + 1; break;
      case 4: acc -= b >> 2; break;
      case 5: if (acc & 1) b ^= acc; break;
      case 6: acc = (acc >> 7) | (acc << 25); break;
      default: b += acc & 0xFF; break;
    }
    ++pc;
  }
  return acc ^ b;
}

uint32_t bench_main(uint32_t iterations) {
  uint32_t seed = 12345, sum = 0;
  for (unsigned i = 0; i < sizeof buffer; ++i) buffer[i] = (uint8_t)(i * 7 + 3);
  for (uint32_t it = 0; it < iterations; ++it) {
    for (unsigned i = 0; i < 128; ++i) {
      seed = seed * 1103515245u + 12345u;
      values[i] = seed >> 3;
    }
    buffer[it & 2047] ^= (uint8_t)seed;
    sum += crc32(buffer, sizeof buffer);
    insertion_sort(values, 128);
    sum += values[17] + interpret(1500, sum);
  }
  return sum;
}
