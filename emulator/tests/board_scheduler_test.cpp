// The scheduler of virtual time: order, same-time order, lateness, re-arming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/state.h"

namespace emu {
namespace {

TEST(BoardScheduler, RunsEventsInTimeOrderAndSameTimeInSchedulingOrder) {
  // The scheduler keeps a pointer to this variable, but run_due() goes by its argument: the clock
  // stays at 0 here while events up to cycle 100 run.
  uint64_t clock = 0;
  Scheduler s(&clock);
  std::string log;
  // Scheduled first though due last, so running events in the order they were added would fail.
  s.schedule_at(30, "c", [&](uint64_t) { log += 'c'; });
  s.schedule_at(10, "a", [&](uint64_t) { log += 'a'; });
  s.schedule_at(20, "b1", [&](uint64_t) { log += '1'; });
  s.schedule_at(20, "b2", [&](uint64_t) { log += '2'; });
  s.schedule_at(20, "b3", [&](uint64_t) { log += '3'; });
  EXPECT_EQ(s.next_time(), 10u) << "soonest first";
  // One cycle short of the three events at 20, and the next call is exactly on them: the limit is
  // inclusive.
  s.run_due(19);
  EXPECT_EQ(log, "a") << "only what is due by cycle 19";
  s.run_due(20);
  EXPECT_EQ(log, "a123") << "same-cycle events in the order they were scheduled";
  s.run_due(100);
  EXPECT_EQ(log, "a123c");
  EXPECT_EQ(s.next_time(), Scheduler::kNever) << "nothing left";
}

TEST(BoardScheduler, LateEventsGetTheirDueTime) {
  uint64_t clock = 0;
  Scheduler s(&clock);
  std::vector<uint64_t> whens;
  s.schedule_at(100, "x", [&](uint64_t w) { whens.push_back(w); });
  s.schedule_at(150, "y", [&](uint64_t w) { whens.push_back(w); });
  // Both events are now late, by 70 and 20 cycles. A callback handed the current time would record
  // 170 twice.
  clock = 170;
  s.run_due(clock);
  EXPECT_EQ(whens, (std::vector<uint64_t>{100, 150})) << "each callback is told when it was due";
}

TEST(BoardScheduler, SelfReschedulingEventDoesNotDrift) {
  uint64_t clock = 0;
  Scheduler s(&clock);
  std::vector<uint64_t> ticks;
  std::function<void(uint64_t)> tick = [&](uint64_t w) {
    ticks.push_back(w);
    // Counts from the due time w. Counting from the clock would put the second tick at 37 instead
    // of 14.
    s.schedule_at(w + 7, "tick", tick);
  };
  s.schedule_at(7, "tick", tick);
  clock = 30;  // the run loop comes late
  // One call also has to run the events that callbacks add while it works: 7 adds 14, and so on up
  // to 28, which adds 35, past the limit.
  s.run_due(clock);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{7, 14, 21, 28})) << "re-armed from the due time, all caught up";
  EXPECT_EQ(s.next_time(), 35u) << "next period";
}

TEST(BoardScheduler, CancelAndPending) {
  uint64_t clock = 0;
  Scheduler s(&clock);
  int ran = 0;
  auto a = s.schedule_in(5, "a", [&](uint64_t) { ++ran; });
  // Adds 10 where the other adds 1, so the total tells which of the two ran.
  auto b = s.schedule_in(6, "b", [&](uint64_t) { ran += 10; });
  EXPECT_TRUE(s.pending(a)) << "scheduled";
  s.cancel(a);
  s.cancel(a);  // twice: no effect
  s.cancel(12345);
  EXPECT_FALSE(s.pending(a)) << "cancelled";
  EXPECT_EQ(s.pending_names(), (std::vector<std::string>{"b"})) << "only b left";
  s.run_due(10);
  EXPECT_EQ(ran, 10) << "the cancelled event never runs";
  EXPECT_FALSE(s.pending(b)) << "finished";
}

TEST(BoardScheduler, CancelledEventsLeaveNoTraceWhenTheirPlaceIsReused) {
  uint64_t clock = 0;
  Scheduler s(&clock);
  std::string log;
  // Many cancelled far-off events, each place taken again by a later one.
  for (int i = 0; i < 500; ++i) s.cancel(s.schedule_at(1000 + i, "far", [&](uint64_t) { log += 'x'; }));
  auto early = s.schedule_at(10, "early", [&](uint64_t) { log += 'e'; });
  s.schedule_at(20, "late", [&](uint64_t) { log += 'l'; });
  s.cancel(early);
  // The cancelled event at 10 was the soonest, so next_time() has to pass over it without a
  // run_due() in between to clear it away.
  EXPECT_EQ(s.next_time(), 20u) << "a cancelled event is never the next one";
  // Scheduled last but due first. It logs its due time as well, so a reused place that kept an old
  // time or callback would show in the log.
  s.schedule_at(5, "new", [&](uint64_t w) { log += 'n' + std::to_string(w); });
  // Goes past 1499, the last of the far-off times, so a cancelled event that survived would add an
  // x.
  s.run_due(2000);
  EXPECT_EQ(log, "n5l") << "only the live events run, each with its own callback and time";
  EXPECT_EQ(s.next_time(), Scheduler::kNever);
}

TEST(BoardScheduler, AnEventReArmsItselfFromItsCallback) {
  uint64_t clock = 0;
  Scheduler s(&clock);
  std::vector<uint64_t> ticks;
  // Captured by reference, since again() returns a new id and the callback must store it for the
  // later cancel.
  Scheduler::EventId id = 0;
  int runs = 0;  // the callback cancels itself once re-armed, on its third run
  id = s.schedule_at(10, "tick", [&](uint64_t w) {
    ticks.push_back(w);
    // Re-arms the event that is now running, with the name and callback it already has, so neither
    // is passed again.
    id = s.again(w + 10);
    // The third run is at 30. The event has by then been re-armed for 40, and the cancel removes
    // that new entry.
    if (++runs == 3) s.cancel(id);
  });
  // Kept before the first run, because the callback overwrites id.
  const Scheduler::EventId first = id;
  s.schedule_at(15, "other", [&](uint64_t w) { ticks.push_back(w); });
  s.run_due(25);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{10, 15, 20})) << "re-armed in time order with the others";
  EXPECT_NE(id, first) << "each time under a new id";
  EXPECT_FALSE(s.pending(first));
  EXPECT_TRUE(s.pending(id));
  EXPECT_EQ(s.pending_names(), (std::vector<std::string>{"tick"})) << "its name kept";
  s.run_due(100);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{10, 15, 20, 30}))
      << "cancelled from its own callback after again()";
  EXPECT_FALSE(s.pending(id));
  EXPECT_EQ(s.next_time(), Scheduler::kNever);
  // Its place is free again and serves a new event.
  s.schedule_at(200, "new", [&](uint64_t w) { ticks.push_back(w); });
  s.run_due(300);
  EXPECT_EQ(ticks.back(), 200u);
}

TEST(BoardScheduler, CallbackMayCancelAnotherDueEvent) {
  uint64_t clock = 0;
  Scheduler s(&clock);
  std::string log;
  // Filled in after the killer is scheduled, so the killer holds a reference to it. The killer
  // must be scheduled first to run first at cycle 5.
  Scheduler::EventId victim = 0;
  s.schedule_at(5, "killer", [&](uint64_t) {
    log += 'k';
    s.cancel(victim);
  });
  victim = s.schedule_at(5, "victim", [&](uint64_t) { log += 'v'; });
  // Works only if run_due() takes events one by one. Collecting the due ones up front would still
  // run the victim.
  s.run_due(5);
  EXPECT_EQ(log, "k") << "an event cancelled by an earlier one at the same cycle does not run";
}

// The soonest event but one (a batch of IIS frames runs up to it): cancelled
// events and the left-out one do not count, another at the same time does.
TEST(BoardScheduler, NextTimeLeavingOneEventOut) {
  uint64_t clock = 0;
  Scheduler s(&clock);
  const Scheduler::EventId frame = s.schedule_at(100, "frame", [](uint64_t) {});
  EXPECT_EQ(s.next_time_excluding(frame), Scheduler::kNever);
  const Scheduler::EventId early = s.schedule_at(50, "early", [](uint64_t) {});
  s.schedule_at(300, "late", [](uint64_t) {});
  EXPECT_EQ(s.next_time_excluding(frame), 50u);
  s.cancel(early);
  EXPECT_EQ(s.next_time_excluding(frame), 300u);
  // Shares cycle 100 with the left-out event, so the exclusion must go by id and not by time.
  s.schedule_at(100, "same time", [](uint64_t) {});
  EXPECT_EQ(s.next_time_excluding(frame), 100u);
}

// An event moved on by repeat() is where, and under the id and order, as
// many runs re-arming it with again() leave it, and it runs from there.
TEST(BoardScheduler, RepeatIsAsManyReArms) {
  uint64_t clock = 0;
  // Both get the same events in the same order, so their ids and saved states can be compared
  // directly.
  Scheduler ran(&clock), moved(&clock);
  std::vector<uint64_t> ticks;
  Scheduler::EventId ids[2];
  for (Scheduler* s : {&ran, &moved}) {
    // The comparison gives 0 for ran and 1 for moved, which picks the slot in ids. The pointer s
    // is captured by value because it changes with the loop.
    ids[s == &moved] = s->schedule_at(10, "tick", [s, &ticks, &ids, &moved](uint64_t w) {
      ticks.push_back(w);
      ids[s == &moved] = s->again(w + 10);
    });
    s->schedule_at(1000, "other", [](uint64_t) {});
  }
  ran.run_due(45);  // runs at 10, 20, 30, 40
  // Both schedulers log to one list, so the four runs of the first are dropped before the second
  // is looked at.
  ticks.clear();
  // Stands for four runs, at 10 to 40, with the next due at 50. The callback is not called for
  // them: the list checked below begins at 50.
  ids[1] = moved.repeat(ids[1], 4, 50);
  // again() gives a new id on each run, so repeat() must move the id on by as many steps as the
  // four runs did.
  EXPECT_EQ(ids[1], ids[0]);
  StateWriter a, b;
  ran.save(a);
  moved.save(b);
  EXPECT_EQ(a.data(), b.data()) << "times, order, ids and names";
  moved.run_due(60);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{50, 60}));
  EXPECT_EQ(moved.repeat(12345, 1, 70), 0u) << "no such event";
}

}  // namespace
}  // namespace emu
