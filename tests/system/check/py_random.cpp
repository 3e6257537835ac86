/*
 * Produces 32-bit words from a seed and shapes them into floats and bounded integers. The
 * constructor mixes the seed into mt_ and leaves index_ at kN, so the first next() rebuilds the
 * whole state before it hands out a word. random() takes two words and below() a varying number,
 * so adding or reordering calls changes the values that follow.
 */
#include "py_random.h"

#include <cstddef>

namespace check {

namespace {
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908b0df, kUpper = 0x80000000, kLower = 0x7fffffff;
}  // namespace

PyRandom::PyRandom(uint64_t seed) {
  // init_genrand(19650218), then init_by_array over the seed's 32-bit words,
  // least significant first.
  std::vector<uint32_t> key;
  // Runs once even for seed 0, so the key is never empty and key[j] below is valid.
  do {
    key.push_back(static_cast<uint32_t>(seed));
    seed >>= 32;
  } while (seed != 0);
  mt_[0] = 19650218u;
  for (int i = 1; i < kN; i++)
    mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  int i = 1;
  std::size_t j = 0;
  for (int k = kN > static_cast<int>(key.size()) ? kN : static_cast<int>(key.size()); k > 0; k--) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<uint32_t>(j);
    i++;
    j++;
    if (i >= kN) {
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
    if (j >= key.size()) j = 0;
  }
  for (int k = kN - 1; k > 0; k--) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
    i++;
    if (i >= kN) {
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
  }
  mt_[0] = 0x80000000u;
  index_ = kN;
}

uint32_t PyRandom::next() {
  if (index_ >= kN) {
    // Works in place: once k + kM wraps, the words read are ones this pass has already replaced,
    // so the order of k matters.
    for (int k = 0; k < kN; k++) {
      const uint32_t y = (mt_[k] & kUpper) | (mt_[(k + 1) % kN] & kLower);
      mt_[k] = mt_[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1) ? kMatrixA : 0);
    }
    index_ = 0;
  }
  uint32_t y = mt_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

double PyRandom::random() {
  const uint32_t a = next() >> 5, b = next() >> 6;
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

uint32_t PyRandom::below(uint32_t n) {
  // getrandbits(k) for the bit length k of n, drawn again while >= n.
  if (n == 0) return 0;
  int k = 0;
  while (k < 32 && (n >> k) != 0) k++;
  uint32_t r;
  // For n 5, k is 3: values 0 to 7 are drawn and 5, 6 and 7 rejected, which keeps the five results
  // equally likely.
  do r = k == 0 ? 0 : next() >> (32 - k);
  while (r >= n);
  return r;
}

}  // namespace check
