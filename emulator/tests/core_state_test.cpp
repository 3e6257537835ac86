// Save states' bytes: values and sections round-trip, and a reader names the
// part whose section does not fit (another name, read short or long, cut off);
// the scheduler's events come back in their order, each with its callback
// once its owner rebinds it, and the host's own events stay out of the state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/state.h"

namespace emu {
namespace {

TEST(State, ValuesAndSectionsRoundTrip) {
  StateWriter w;
  w.begin("outer");
  w.u8(0xab);
  w.u16(0xbeef);
  w.u32(0xdeadbeef);
  w.u64(0x0123456789abcdefull);
  w.i64(-5);
  w.boolean(true);
  w.f64(6.035019637);
  w.begin("inner");
  w.str(std::string("A\0o\xf1", 4));
  w.byte_queue({1, 2, 3});
  w.end();
  w.end();
  StateReader r(w.data().data(), w.data().size());
  r.begin("outer");
  EXPECT_EQ(r.u8(), 0xab);
  EXPECT_EQ(r.u16(), 0xbeef);
  EXPECT_EQ(r.u32(), 0xdeadbeefu);
  EXPECT_EQ(r.u64(), 0x0123456789abcdefull);
  EXPECT_EQ(r.i64(), -5);
  EXPECT_TRUE(r.boolean());
  EXPECT_EQ(r.f64(), 6.035019637) << "doubles keep every bit";
  EXPECT_EQ(r.next_section(), "inner");
  r.begin("inner");
  EXPECT_EQ(r.str(), std::string("A\0o\xf1", 4)) << "strings keep NULs and Latin-1";
  EXPECT_EQ(r.byte_queue(), (std::deque<uint8_t>{1, 2, 3}));
  r.end();
  r.end();
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.at_end());
}

TEST(State, AReaderNamesTheSectionThatDoesNotFit) {
  StateWriter w;
  w.begin("board");
  w.begin("uart0");
  w.u32(7);
  w.u32(8);
  w.end();
  w.begin("rtc");
  w.u64(1);
  w.end();
  w.end();
  const std::vector<uint8_t>& bytes = w.data();
  struct {
    const char* what;
    void (*read)(StateReader&);
    const char* error;
  } rows[] = {
      {"another name",
       [](StateReader& r) {
         r.begin("board");
         r.begin("uart1");
       },
       "section board holds section \"uart0\" where \"uart1\" belongs"},
      {"read short",
       [](StateReader& r) {
         r.begin("board");
         r.begin("uart0");
         r.u32();
         r.end();
       },
       "section board/uart0 has 4 bytes more than this build reads"},
      {"read long",
       [](StateReader& r) {
         r.begin("board");
         r.begin("uart0");
         r.u64();
         r.u32();
         r.end();
       },
       "section board/uart0 ends inside a value"},
      {"a block of another size",
       [](StateReader& r) {
         r.begin("board");
         r.begin("uart0");
         uint8_t b[4];
         r.bytes(b, sizeof b);
       },
       "section board/uart0 holds a block of"},
  };
  for (auto& row : rows) {
    StateReader r(bytes.data(), bytes.size());
    row.read(r);
    EXPECT_FALSE(r.ok()) << row.what;
    EXPECT_NE(r.error().find(row.error), std::string::npos) << row.what << ": " << r.error();
    EXPECT_EQ(r.u32(), 0u) << "after an error every read gives 0";
  }
  // Cut off anywhere, the state is refused, never read past its end.
  for (size_t n = 0; n < bytes.size(); ++n) {
    StateReader r(bytes.data(), n);
    r.begin("board");
    r.begin("uart0");
    r.u32();
    r.u32();
    r.end();
    r.begin("rtc");
    r.u64();
    r.end();
    r.end();
    EXPECT_FALSE(r.ok()) << "cut at " << n;
  }
}

TEST(State, TheSchedulersEventsComeBackInOrderOnceRebound) {
  uint64_t clock = 100;
  Scheduler a(&clock);
  std::vector<std::string> ran;
  auto note = [&ran](std::string what) { return [&ran, what](uint64_t) { ran.push_back(what); }; };
  Scheduler::EventId late = a.schedule_at(300, "late", note("late"));
  Scheduler::EventId first = a.schedule_at(200, "same-1", note("same-1"));
  Scheduler::EventId second = a.schedule_at(200, "same-2", note("same-2"));
  a.schedule_host_in(50, "gdb-poll", note("gdb-poll"));
  StateWriter w;
  a.save(w);

  Scheduler b(&clock);
  b.schedule_at(120, "before-restore", note("before-restore"));  // a fresh board's own events
  b.schedule_host_in(10, "console-in", note("console-in"));
  StateReader r(w.data().data(), w.data().size());
  b.load(r);
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> waiting = b.unbound();
  std::sort(waiting.begin(), waiting.end());
  EXPECT_EQ(waiting, (std::vector<std::string>{"late", "same-1", "same-2"}))
      << "restored events wait for their owners; the host's are not in the state";
  EXPECT_TRUE(b.rebind(second, note("same-2")));
  EXPECT_TRUE(b.rebind(first, note("same-1")));
  EXPECT_TRUE(b.rebind(late, note("late")));
  EXPECT_FALSE(b.rebind(12345, note("none"))) << "an id no restored event has";
  EXPECT_TRUE(b.unbound().empty());
  Scheduler::EventId next = b.schedule_at(200, "after", note("after"));
  EXPECT_GT(next, late) << "new ids after the restored ones";
  b.run_due(1000);
  EXPECT_EQ(ran, (std::vector<std::string>{"console-in", "same-1", "same-2", "after", "late"}))
      << "the host's event stays; events at one time run in the order they were scheduled";
}

}  // namespace
}  // namespace emu
