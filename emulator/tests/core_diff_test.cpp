// The core against unicorn on generated instruction streams. The bounded run
// here is part of the test suite; CORE_DIFF_INSTRUCTIONS=<n> (per test) runs a
// longer one, CORE_DIFF_SEED=<n> another set of streams (for parallel runs).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core_diff.h"

namespace {

uint64_t budget() {
  const char* e = std::getenv("CORE_DIFF_INSTRUCTIONS");
  return e ? std::strtoull(e, nullptr, 10) : 30000;
}

uint64_t seed_offset() {
  const char* e = std::getenv("CORE_DIFF_SEED");
  return e ? std::strtoull(e, nullptr, 10) * 1000003 : 0;
}

void run_streams(bool thumb, uint64_t seed_base) {
  const uint64_t total = budget();
  constexpr uint64_t kStream = 2000;
  uint64_t ran = 0, thumb_ran = 0;
  for (uint64_t s = 0; ran < total; ++s) {
    coretest::Diff d(seed_base + seed_offset() + s);
    const std::string r = d.run(kStream, thumb);
    ASSERT_EQ(r, "") << "stream seed " << seed_base + seed_offset() + s;
    ran += d.executed();
    thumb_ran += d.thumb_executed();
  }
  std::printf("core_diff: %llu instructions agreed (%llu in Thumb state)\n", (unsigned long long)ran,
              (unsigned long long)thumb_ran);
  if (thumb)
    EXPECT_GT(thumb_ran, ran / 2) << "the Thumb streams must mostly run in Thumb state";
  else
    EXPECT_LT(thumb_ran, ran / 2) << "the ARM streams must mostly run in ARM state";
}

TEST(CoreDiff, ArmStreamsAgreeWithUnicorn) { run_streams(false, 1000); }
TEST(CoreDiff, ThumbStreamsAgreeWithUnicorn) { run_streams(true, 5000000); }

}  // namespace
