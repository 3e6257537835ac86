// The random generator of Python's random module (MT19937, seeded from an
// integer by init_by_array), with its random(), randrange(n), randint and
// choice: the soak's day is the same day for the same seed as it has always
// been.
#pragma once

#include <cstdint>
#include <vector>

namespace check {

class PyRandom {
 public:
  explicit PyRandom(uint64_t seed);

  double random();             // [0, 1), 53 bits
  uint32_t below(uint32_t n);  // randrange(n), n > 0
  int randint(int a, int b) { return a + static_cast<int>(below(static_cast<uint32_t>(b - a + 1))); }
  template <class T>
  const T& choice(const std::vector<T>& v) {
    return v[below(static_cast<uint32_t>(v.size()))];
  }

 private:
  uint32_t next();

  static constexpr int kN = 624;
  uint32_t mt_[kN];
  int index_ = kN;
};

}  // namespace check
