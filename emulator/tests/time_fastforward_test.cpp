// Idle fast-forward: the policy's arithmetic, and a machine idling with a 1 Hz
// RTC tick (idlebench.elf) that must be in exactly the same state with and
// without --no-skip at every run limit, whether the limit falls between ticks
// or on one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/fastforward.h"
#include "board/s3cev40.h"

namespace emu {
namespace {

TEST(IdleIterations, StaysStrictlyBeforeTheHorizon) {
  struct Case {
    uint64_t now, horizon, iter_cycles, want;
  } const cases[] = {
      {100, 200, 10, 9},                           // lands on 190: 200 itself is the event's cycle
      {100, 201, 10, 10},                          // lands on 200 < 201
      {100, 111, 10, 1},                           // one whole iteration fits
      {100, 110, 10, 0},                           // the first iteration would reach the horizon
      {100, 100, 10, 0},                           // the event is due now
      {100, 50, 10, 0},                            // overdue
      {100, Scheduler::kNever, 10, 0},             // nothing scheduled and no limit
      {100, 200, 0, 0},                            // no iteration length: no division
      {0, 64000000ull * 3600, 3, 76799999999ull},  // an hour of a 3-cycle loop
  };
  for (const Case& c : cases)
    EXPECT_EQ(idle_iterations_before(c.now, c.horizon, c.iter_cycles), c.want)
        << "now " << c.now << ", horizon " << c.horizon << ", " << c.iter_cycles << " cycles per iteration";
}

struct Rig {
  explicit Rig(bool skip) {
    BoardSettings settings;
    settings.skip_idle = skip;
    m = std::make_unique<emu::Board>(settings);
    std::string err;
    ok = m->load_elf(FW_OUT_DIR "/idlebench.elf", &err);
    EXPECT_TRUE(ok) << err;
  }
  uint32_t ticks() {
    auto a = m->image().symbol("idle_ticks");
    uint32_t v = 0;
    if (a) std::memcpy(&v, m->bus().host_ptr(*a, 4), 4);
    return v;
  }
  std::unique_ptr<emu::Board> m;
  bool ok = false;
};

TEST(IdleFastForward, SameStateWithAndWithoutSkipping) {
  Rig skip(true), exec(false);
  ASSERT_TRUE(skip.ok && exec.ok);
  // Start-up (the delay calibration, the banner) up to the idle loop.
  for (Rig* b : {&skip, &exec}) {
    while (b->m->console().find("idlebench: idle\n") == std::string::npos && b->m->now_seconds() < 5)
      ASSERT_TRUE(b->m->run_for_seconds(0.01));
  }
  ASSERT_NE(skip.m->console().find("idlebench: idle\n"), std::string::npos) << "reached the idle loop";
  // Limits between ticks, just before one, on one's cycle, and past two.
  const uint64_t second = 64000000;
  const uint64_t base = (skip.m->now() / second + 1) * second;  // a whole virtual second ahead
  for (uint64_t limit : {base - second / 2, base - 1, base, base + 3, base + 2 * second + 12345}) {
    ASSERT_TRUE(skip.m->run_until(limit));
    ASSERT_TRUE(exec.m->run_until(limit));
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    EXPECT_EQ(skip.m->now(), exec.m->now()) << "cycle";
    EXPECT_EQ(skip.m->cpu().instructions(), exec.m->cpu().instructions()) << "instructions";
    EXPECT_EQ(skip.m->cpu().pc(), exec.m->cpu().pc()) << "pc";
    EXPECT_EQ(skip.m->cpu().cpsr(), exec.m->cpu().cpsr()) << "cpsr";
    EXPECT_EQ(skip.ticks(), exec.ticks()) << "ticks served";
    EXPECT_GE(skip.m->now(), limit) << "ran to the limit";
    EXPECT_LT(skip.m->now(), limit + 64) << "and stopped there, not at the next tick";
  }
  EXPECT_GE(skip.ticks(), 2u) << "ticks were served during the comparison";
}

}  // namespace
}  // namespace emu
