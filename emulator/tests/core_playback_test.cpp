// The recogniser of the polled playback loop: it finds the loop as the
// firmware's compiler lays it out and refuses every variant whose path, stores
// or registers a summary could not take as fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/elf.h"
#include "core/playback_loop.h"

namespace {

constexpr uint32_t kLoop = 0x0C001000;    // the loop head
constexpr uint32_t kWriter = 0x0C002000;  // the sample writer

// The playback loop and its sample writer, as the firmware's build lays them out.
struct Program {
  std::vector<uint32_t> loop = {
      0xE1D510F2,  // ldrsh r1, [r5, #2]
      0xE0D500F4,  // ldrsh r0, [r5], #4
      0xEB0003FC,  // bl writer
      0xE1550004,  // cmp r5, r4
      0x1AFFFFFA,  // bne loop
  };
  std::vector<uint32_t> writer = {
      0xE59F2030,  // ldr r2, [pc, #48]  (the literal below)
      0xE592300C,  // poll: ldr r3, [r2, #12]
      0xE1A03223,  // lsr r3, r3, #4
      0xE203300F,  // and r3, r3, #15
      0xE3530006,  // cmp r3, #6
      0x8A000006,  // bhi again
      0xE1A00800,  // lsl r0, r0, #16
      0xE1A01801,  // lsl r1, r1, #16
      0xE1A00820,  // lsr r0, r0, #16
      0xE1A01821,  // lsr r1, r1, #16
      0xE1C201B0,  // strh r0, [r2, #16]
      0xE1C211B0,  // strh r1, [r2, #16]
      0xE12FFF1E,  // bx lr
      0xEAFFFFF2,  // again: b poll
      0x01D18000,  // the device's base
  };
  std::map<uint32_t, uint32_t> memory() const {
    std::map<uint32_t, uint32_t> m;
    for (size_t k = 0; k < loop.size(); ++k) m[kLoop + 4 * k] = loop[k];
    for (size_t k = 0; k < writer.size(); ++k) m[kWriter + 4 * k] = writer[k];
    return m;
  }
};

std::optional<emu::PlaybackLoop> find(const Program& prog) {
  const auto m = prog.memory();
  return emu::find_playback_loop(kLoop + 16, kLoop, [&m](uint32_t a, uint32_t* w) {
    const auto it = m.find(a);
    if (it == m.end()) return false;
    *w = it->second;
    return true;
  });
}

TEST(CorePlayback, FindsTheFirmwaresLoop) {
  const auto p = find(Program{});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->src, 5u);
  EXPECT_EQ(p->end, 4u);
  EXPECT_EQ(p->step, 4u);
  EXPECT_EQ(p->ch0, 0u);
  EXPECT_EQ(p->ch1, 1u);
  EXPECT_EQ(p->second_offset, 2u);
  EXPECT_TRUE(p->signed_samples);
  EXPECT_EQ(p->writer, kWriter);
  EXPECT_EQ(p->poll, kWriter + 4);
  EXPECT_EQ(p->base_reg, 2u);
  EXPECT_EQ(p->scratch, 3u);
  EXPECT_EQ(p->base, 0x01D18000u);
  EXPECT_EQ(p->status_offset, 12u);
  EXPECT_EQ(p->shift, 4u);
  EXPECT_EQ(p->mask, 15u);
  EXPECT_EQ(p->limit, 6u);
  EXPECT_EQ(p->fifo_offset, 16u);
  ASSERT_EQ(p->nch0_shifts, 2u);
  ASSERT_EQ(p->nch1_shifts, 2u);
  EXPECT_EQ(p->ch0_shifts[0], 16);
  EXPECT_EQ(p->ch0_shifts[1], -16);
  EXPECT_EQ(p->ch1_shifts[1], -16);
}

// The clock's own build: the loop in iis_play, calling iis_putSample.
TEST(CorePlayback, FindsTheLoopInTheClocksFirmware) {
  emu::ElfImage elf;
  std::string err;
  ASSERT_TRUE(emu::read_elf_file(FW_OUT_DIR "/despertador.elf", &elf, &err)) << err;
  const auto play = elf.function("iis_play", &err);
  const auto put = elf.function("iis_putSample", &err);
  ASSERT_TRUE(play && put) << err;
  auto read = [&elf](uint32_t a, uint32_t* w) {
    for (const emu::ElfSegment& s : elf.segments)
      if (a >= s.vaddr && a - s.vaddr + 4 <= s.data.size()) {
        std::memcpy(w, s.data.data() + (a - s.vaddr), 4);
        return true;
      }
    return false;
  };
  // Every backward branch of iis_play: exactly one is the playback loop's.
  uint32_t size = 0;
  for (const emu::ElfSymbol& s : elf.symbols)
    if (s.function && s.value == *play) size = s.size;
  ASSERT_GT(size, 0u);
  std::vector<emu::PlaybackLoop> found;
  for (uint32_t a = *play; a + 4 <= *play + size; a += 4) {
    uint32_t i;
    ASSERT_TRUE(read(a, &i));
    if ((i & 0x0E000000u) != 0x0A000000u || (i & 0x00800000u) == 0) continue;
    const uint32_t target = a + 8 + uint32_t(int32_t(i << 8) >> 6);
    if (auto p = emu::find_playback_loop(a, target, read)) found.push_back(*p);
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].writer, *put);
  EXPECT_EQ(found[0].base + found[0].status_offset, 0x01D1800Cu) << "IISFCON";
  EXPECT_EQ(found[0].base + found[0].fifo_offset, 0x01D18010u) << "IISFIF";
}

TEST(CorePlayback, PollThatBranchesStraightBackIsFound) {
  Program prog;
  prog.writer[5] = 0x8AFFFFFA;  // bhi poll
  EXPECT_TRUE(find(prog));
}

// Each variant changes one word of the program (or the loop's end).
TEST(CorePlayback, VariantsAreRefused) {
  struct Variant {
    const char* name;
    bool in_writer;
    size_t index;
    uint32_t word;
  };
  const Variant variants[] = {
      {"the loop ends on a sample (cmp r0, r4)", false, 3, 0xE1500004},
      {"the loop's branch goes on when equal", false, 4, 0x0AFFFFFA},
      {"the end register is a sample (ldrsh r4, [r5, #2])", false, 0, 0xE1D540F2},
      {"the source pointer written back before the second load", false, 0, 0xE1F510F2},
      {"a call somewhere else (bl to the poll)", false, 2, 0xEB0003FD},
      {"the second sample stored elsewhere", true, 11, 0xE1C211B4},
      {"a sample stored as a word", true, 10, 0xE5820010},
      {"a store of the poll's scratch register", true, 11, 0xE1C231B0},
      {"the poll reads through another base", true, 1, 0xE591300C},
      {"the poll goes on while below the limit", true, 5, 0x3A000006},
      {"the poll's branch back goes elsewhere", true, 13, 0xEAFFFFF3},
      {"a sample shifted by another register", true, 6, 0xE1A00310},
      {"the writer returns through another register", true, 12, 0xE12FFF13},
      {"the end register is the writer's base (cmp r5, r2)", false, 3, 0xE1550002},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Program prog;
    (v.in_writer ? prog.writer : prog.loop).at(v.index) = v.word;
    EXPECT_FALSE(find(prog));
  }
}

}  // namespace

namespace {

// One frame stepped instruction by instruction as the core runs it: an event
// runs at the first instruction boundary at or after its time, before the
// instruction that starts there. Costs in cycles; `access` is the cycle of the
// instruction's device access from its start (0: none).
struct Step {
  uint32_t cycles, access;
};
const Step kToPoll[] = {{3, 0}, {3, 0}, {3, 0}, {3, 0}};                        // ldrsh, ldrsh, bl, ldr =base
const Step kPoll[] = {{6, 3}, {1, 0}, {1, 0}, {1, 0}, {3, 0}, {3, 0}};          // ldr, lsr, and, cmp, bhi, b
const Step kExit[] = {{6, 3}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0},   // ldr .. bhi, shifts
                      {1, 0}, {1, 0}, {4, 2}, {4, 2}, {3, 0}, {1, 0}, {3, 0}};  // strh, strh, bx, cmp, bne

emu::PlannedFrame step_frame(uint64_t head, uint64_t due) {
  emu::PlannedFrame f;
  uint64_t b = head;
  bool ran = false;
  auto boundary = [&] {
    if (!ran && b >= due) {
      ran = true;
      f.event_runs = b;
    }
  };
  for (const Step& s : kToPoll) {
    boundary();
    b += s.cycles;
  }
  for (;;) {
    boundary();
    if (ran) break;  // this read finds room
    ++f.polls;
    for (const Step& s : kPoll) {
      boundary();
      b += s.cycles;
    }
  }
  unsigned store = 0;
  for (unsigned k = 0; k < std::size(kExit); ++k) {
    if (kExit[k].access && k == 0) f.exit_read = b + kExit[k].access;
    if (kExit[k].access && k > 0) f.stores[store++] = b + kExit[k].access;
    b += kExit[k].cycles;
  }
  f.next_head = b;
  return f;
}

emu::FrameTiming timing() {
  emu::FrameTiming t;
  for (const Step& s : kToPoll) t.to_poll += s.cycles;
  for (const Step& s : kPoll) t.poll_ends[t.npoll_ends++] = t.poll += s.cycles;
  t.read_at = kPoll[0].access;
  uint32_t at = 0;
  unsigned store = 0;
  for (unsigned k = 0; k < std::size(kExit); ++k) {
    if (kExit[k].access && k > 0) t.stores_at[store++] = at + kExit[k].access;
    at += kExit[k].cycles;
  }
  t.to_head = at;
  return t;
}

// The plan of a frame against the frame stepped, for every phase of the event
// over three poll iterations, from heads in different phases.
TEST(CorePlayback, FramePlanMatchesTheFrameStepped) {
  const emu::FrameTiming t = timing();
  for (const uint64_t head : {1000u, 1007u, 2048u * 31 + 5}) {
    for (uint64_t due = head; due < head + t.to_poll + 4 * t.poll; ++due) {
      SCOPED_TRACE("head " + std::to_string(head) + ", event due " + std::to_string(due));
      const emu::PlannedFrame want = step_frame(head, due);
      emu::PlannedFrame got;
      const bool planned = emu::plan_frame(t, head, due, &got);
      ASSERT_EQ(planned, want.polls > 0) << "planned exactly when the first read finds no room";
      if (!planned) continue;
      EXPECT_EQ(got.event_runs, want.event_runs);
      EXPECT_EQ(got.polls, want.polls);
      EXPECT_EQ(got.exit_read, want.exit_read);
      EXPECT_EQ(got.stores[0], want.stores[0]);
      EXPECT_EQ(got.stores[1], want.stores[1]);
      EXPECT_EQ(got.next_head, want.next_head);
    }
  }
}

}  // namespace

#include "core_board.h"

namespace {

// A transmit FIFO for the core alone: its status word (offset 12) carries the
// level in bits 7:4, a halfword store at offset 16 queues a sample, and the
// test's frame events take two. Every access is recorded with its cycle.
struct Fifo : emu::MmioDevice {
  emu::Cpu* cpu = nullptr;
  unsigned level = 8, room = 6;
  std::vector<uint64_t> reads, stores;
  std::vector<uint64_t> room_reads;  // the reads that found room (the level at most `room`)
  std::vector<uint32_t> values;      // what the stores stored
  uint32_t mmio_read(uint32_t addr, unsigned) override {
    reads.push_back(cpu->cycles());
    if (level <= room) room_reads.push_back(cpu->cycles());
    return addr == 0x01D1800C ? level << 4 : 0;
  }
  void mmio_write(uint32_t, uint32_t v, unsigned) override {
    stores.push_back(cpu->cycles());
    values.push_back(v);
    ++level;
  }
};

constexpr uint32_t kFifoBase = 0x01D18000, kWriterAt = coretest::kAt + 0x100;

struct PlaybackBoard : coretest::Board {
  Fifo fifo;
  std::vector<uint64_t> heads;
  explicit PlaybackBoard(unsigned frames, Program prog = Program{}) {
    bus.map_mmio(kFifoBase, 0x14, &fifo, "fifo", coretest::kDevWs);
    fifo.cpu = &cpu;
    prog.loop[2] = 0xEB00003C;  // bl kWriterAt
    prog.loop.push_back(0xEAFFFFFE);
    arm(prog.loop);
    arm(prog.writer, kWriterAt);
    cpu.set_reg(5, coretest::kDataBase);
    cpu.set_reg(4, coretest::kDataBase + 4 * frames);
    cpu.add_entry_hook(coretest::kAt, [this](emu::Cpu& c) { heads.push_back(c.cycles()); });
  }
};

// The frame's timing measured on the core itself, as a summary would measure
// it from a frame it runs: stepped from the loop head with the FIFO full, one
// poll iteration, then room made at the next read.
emu::FrameTiming measure(unsigned* head_out, const Program& prog = Program{},
                         uint64_t* instructions = nullptr) {
  PlaybackBoard b(1000, prog);
  const uint64_t i0 = b.cpu.instructions();
  emu::FrameTiming t;
  const uint64_t c0 = b.cpu.cycles();
  while (b.cpu.pc() != kWriterAt + 4) b.cpu.step();
  const uint64_t s = b.cpu.cycles();
  t.to_poll = uint32_t(s - c0);
  do {
    b.cpu.step();
    t.poll_ends[t.npoll_ends++] = uint32_t(b.cpu.cycles() - s);
  } while (b.cpu.pc() != kWriterAt + 4);
  t.poll = t.poll_ends[t.npoll_ends - 1];
  t.read_at = uint32_t(b.fifo.reads[0] - s);
  const uint64_t r = b.cpu.cycles();
  b.fifo.level = 6;
  const size_t stores = b.fifo.stores.size();
  while (b.cpu.pc() != coretest::kAt) b.cpu.step();
  t.stores_at[0] = uint32_t(b.fifo.stores[stores] - r);
  t.stores_at[1] = uint32_t(b.fifo.stores[stores + 1] - r);
  t.to_head = uint32_t(b.cpu.cycles() - r);
  *head_out = unsigned(c0);
  if (instructions) *instructions = b.cpu.instructions() - i0;
  return t;
}

// The timing computed from the regions' wait states (the board's own, each
// region different) is the one measured on the core, for both shapes of the
// poll; so is the instruction count of a frame whose poll waited once.
TEST(CorePlayback, ComputedTimingIsTheCoresOwn) {
  Program straight;
  straight.writer[5] = 0x8AFFFFFA;  // bhi poll
  for (const Program& prog : {Program{}, straight}) {
    SCOPED_TRACE(prog.writer[5] == straight.writer[5] ? "the poll branches straight back"
                                                      : "through a branch");
    unsigned h0 = 0;
    uint64_t instructions = 0;
    const emu::FrameTiming m = measure(&h0, prog, &instructions);
    const auto loop = find(prog);
    ASSERT_TRUE(loop);
    const emu::FrameTiming c =
        emu::frame_timing(*loop, {coretest::kCodeWs, coretest::kCodeWs, coretest::kDataWs, coretest::kDevWs});
    EXPECT_EQ(c.to_poll, m.to_poll);
    EXPECT_EQ(c.poll, m.poll);
    ASSERT_EQ(c.npoll_ends, m.npoll_ends);
    for (unsigned k = 0; k < c.npoll_ends; ++k) EXPECT_EQ(c.poll_ends[k], m.poll_ends[k]) << "boundary " << k;
    EXPECT_EQ(c.read_at, m.read_at);
    EXPECT_EQ(c.stores_at[0], m.stores_at[0]);
    EXPECT_EQ(c.stores_at[1], m.stores_at[1]);
    EXPECT_EQ(c.to_head, m.to_head);
    EXPECT_EQ(emu::frame_instructions(*loop, 1), instructions);
  }
}

// The firmware's loop on the core, frame events due every 2,048 cycles and
// run as the machine runs them (the core's slice ends at the event): each
// frame is where the plan, from the timing measured once, says it is.
TEST(CorePlayback, FramesOnTheCoreFollowTheirPlan) {
  unsigned h0 = 0;
  const emu::FrameTiming t = measure(&h0);
  ASSERT_EQ(t.npoll_ends, 6u);
  constexpr unsigned kFrames = 40;
  constexpr uint64_t kPeriod = 2048;
  for (const uint64_t grid0 : {uint64_t(700), uint64_t(1301)}) {
    SCOPED_TRACE("grid from " + std::to_string(grid0));
    PlaybackBoard b(kFrames);
    std::vector<uint64_t> events;
    uint64_t next = grid0;
    while (b.cpu.pc() != coretest::kAt + 20 && next < grid0 + (kFrames + 2) * kPeriod) {
      b.cpu.run(next);
      if (b.cpu.cycles() >= next) {
        events.push_back(b.cpu.cycles());
        b.fifo.level -= 2;
        next += kPeriod;
      }
    }
    ASSERT_GE(b.heads.size(), kFrames);
    // Frame k (after the first) starts at heads[k]; the event due within its
    // poll is the first one due after its first poll read starts.
    unsigned checked = 0;
    for (unsigned k = 1; k + 1 < kFrames; ++k) {
      const uint64_t head = b.heads[k];
      uint64_t due = grid0;
      while (due <= head + t.to_poll) due += kPeriod;
      emu::PlannedFrame p;
      ASSERT_TRUE(emu::plan_frame(t, head, due, &p)) << "frame " << k;
      const size_t e = (due - grid0) / kPeriod;
      ASSERT_LT(e, events.size());
      EXPECT_EQ(p.event_runs, events[e]) << "frame " << k;
      EXPECT_EQ(p.next_head, b.heads[k + 1]) << "frame " << k;
      EXPECT_EQ(p.stores[0], b.fifo.stores[2 * k]) << "frame " << k;
      EXPECT_EQ(p.stores[1], b.fifo.stores[2 * k + 1]) << "frame " << k;
      EXPECT_NE(std::find(b.fifo.reads.begin(), b.fifo.reads.end(), p.exit_read), b.fifo.reads.end());
      ++checked;
    }
    EXPECT_EQ(checked, kFrames - 2);
    // The same frames planned in one go from the second frame's head, up to
    // the last frame's arrival (a frame that would arrive at the horizon is
    // left to the core); and none when the level at the head already
    // leaves room or one event would not make it.
    uint64_t due = grid0;
    while (due <= b.heads[1] + t.to_poll) due += kPeriod;
    std::vector<emu::PlannedFrame> planned;
    const uint64_t n = emu::plan_frames(t, b.heads[1], due, kPeriod, 8, 6, b.heads[kFrames - 1], UINT64_MAX,
                                        [&](const emu::PlannedFrame& p) { planned.push_back(p); });
    ASSERT_EQ(n, kFrames - 3);
    ASSERT_EQ(planned.size(), n);
    for (unsigned k = 0; k < n; ++k) {
      EXPECT_EQ(planned[k].next_head, b.heads[k + 2]) << "frame " << k + 1;
      EXPECT_EQ(planned[k].stores[1], b.fifo.stores[2 * (k + 1) + 1]) << "frame " << k + 1;
    }
    for (const unsigned level : {6u, 5u, 9u}) {
      SCOPED_TRACE("level " + std::to_string(level));
      EXPECT_EQ(emu::plan_frames(t, b.heads[1], due, kPeriod, level, 6, UINT64_MAX, 10, [](const auto&) {}),
                0u);
    }
  }
}

}  // namespace

#include "core/fastforward.h"

namespace {

// The loop on the core as a machine runs it: frame events every 2,048 cycles
// (each takes two entries), another device's event at `other` (which may
// assert the IRQ line), the core's slice ending at the next event or the
// run's end, idle loops skipped up to there; with `batch`, the core is told
// where the frame events fall and runs frames in one step.
struct Machine : PlaybackBoard {
  static constexpr uint64_t kPeriod = 2048;
  static constexpr uint32_t kEnd = coretest::kAt + 20;  // the `b .` after the loop
  uint64_t next, other = UINT64_MAX, limit = 0;
  bool other_irq = false;
  std::vector<uint64_t> events, others;
  explicit Machine(unsigned frames, uint64_t grid0, bool batch, Program prog = Program{})
      : PlaybackBoard(frames, prog), next(grid0) {
    cpu.clear_entry_hooks();
    for (unsigned k = 0; k < 2 * frames + 2; ++k) {
      const int16_t v = int16_t(int(k) * 4099 - 30000);
      std::memcpy(&data[2 * k], &v, 2);
    }
    // The IRQ vector returns at once; its entry drops the line.
    const uint32_t ret = 0xE25EF004;  // subs pc, lr, #4
    std::memcpy(&rom[0x18], &ret, 4);
    bus.notify_external_write(0x18, 4);
    cpu.add_entry_hook(0x18, [](emu::Cpu& c) { c.set_irq_line(false); });
    cpu.on_idle = [this](uint64_t ic, uint64_t) {
      return emu::idle_iterations_before(cpu.cycles(), std::min({next, other, limit}), ic);
    };
    // Without `batch` the core is told nothing: it only reports its
    // arrivals at the loop's head.
    cpu.on_playback = [this, batch](const emu::PlaybackLoop&, emu::Cpu::PlaybackWindow& w) {
      heads.push_back(cpu.cycles());
      if (!batch) return false;
      w.due = next;
      w.period = kPeriod;
      w.level = fifo.level;
      w.horizon = std::min(other, limit);
      w.last_ran = events.empty() ? 0 : events.back();
      return true;
    };
    // The device's side of the frames, as the FIFO would see them.
    cpu.on_playback_frames = [this](const emu::Cpu::PlaybackFrames& f, uint32_t* status) {
      for (uint64_t k = 0; k < f.n; ++k) {
        planned_heads.push_back(f.head(k));
        const emu::PlannedFrame p = f.frame(k);
        events.push_back(p.event_runs);
        fifo.level -= 2;
        next += kPeriod;
        fifo.reads.push_back(p.exit_read);
        if (fifo.level <= fifo.room) fifo.room_reads.push_back(p.exit_read);
        *status = fifo.level << 4;
        for (unsigned s = 0; s < 2; ++s) {
          fifo.stores.push_back(p.stores[s]);
          fifo.values.push_back(f.samples[2 * k + s]);
          ++fifo.level;
        }
      }
      return true;
    };
  }
  std::vector<uint64_t> heads;
  std::vector<uint64_t> planned_heads;  // the arrivals of the frames run in one step
  void run_due() {
    while (cpu.cycles() >= next) {
      events.push_back(cpu.cycles());
      fifo.level -= 2;
      next += kPeriod;
    }
    if (cpu.cycles() >= other) {
      others.push_back(cpu.cycles());
      other = UINT64_MAX;
      if (other_irq) cpu.set_irq_line(true);
    }
  }
  // Runs to `until` or the loop's end.
  void run(uint64_t until) {
    limit = until;
    while (cpu.cycles() < until && cpu.pc() != kEnd) {
      cpu.run(std::min({next, other, until}));
      run_due();
    }
  }
};

// Everything a run leaves that the frames decide.
struct Outcome {
  uint32_t regs[15], cpsr, pc;
  uint64_t cycles, instructions, stores;
  std::vector<uint64_t> events, others, store_cycles, room_reads;
  std::vector<uint32_t> values;
  explicit Outcome(Machine& m)
      : cpsr(m.cpu.cpsr()),
        pc(m.cpu.pc()),
        cycles(m.cpu.cycles()),
        instructions(m.cpu.instructions()),
        stores(m.bus.store_count()),
        events(m.events),
        others(m.others),
        store_cycles(m.fifo.stores),
        room_reads(m.fifo.room_reads),
        values(m.fifo.values) {
    for (unsigned k = 0; k < 15; ++k) regs[k] = m.cpu.reg(k);
  }
};

void expect_same(const Outcome& a, const Outcome& b) {
  for (unsigned k = 0; k < 15; ++k) EXPECT_EQ(a.regs[k], b.regs[k]) << "r" << k;
  EXPECT_EQ(a.cpsr, b.cpsr);
  EXPECT_EQ(a.pc, b.pc);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.instructions, b.instructions);
  EXPECT_EQ(a.stores, b.stores);
  EXPECT_EQ(a.events, b.events) << "the frame events ran at other boundaries";
  EXPECT_EQ(a.others, b.others);
  EXPECT_EQ(a.store_cycles, b.store_cycles);
  EXPECT_EQ(a.room_reads, b.room_reads) << "the reads that found room";
  EXPECT_EQ(a.values, b.values);
}

// Frames run in one step leave the core, the FIFO and the events exactly as
// the core running every instruction does: with nothing else going on, with
// another device's event in the middle of the frames, with an interrupt taken
// there, and with the run ending (and resuming) in the middle of a frame or
// just after a frame's arrival at the head (where the state the frames left
// is seen before the next frame overwrites it).
TEST(CorePlayback, FramesInOneStepAreTheFramesRun) {
  struct Case {
    const char* name;
    uint64_t other;  // 0: none
    bool irq;
    uint64_t pause;  // the run stops here and goes on (0: no pause)
    int after_head;  // or: one cycle after this arrival at the head (-1: none)
  };
  const Case cases[] = {
      {"nothing else", 0, false, 0, -1},
      {"another device's event", 2048 * 61 + 1000, false, 0, -1},
      {"an interrupt", 2048 * 47 + 333, true, 0, -1},
      {"the run ends in a frame and goes on", 0, false, 2048 * 83 + 77, -1},
      {"the run ends after an arrival and goes on", 0, false, 0, 83},
  };
  constexpr unsigned kFrames = 160;
  for (const Case& c : cases) {
    for (const uint64_t grid0 : {uint64_t(700), uint64_t(1301)}) {
      SCOPED_TRACE(std::string(c.name) + ", grid from " + std::to_string(grid0));
      uint64_t pause = c.pause;
      if (c.after_head >= 0) {
        Machine m(kFrames, grid0, false);
        m.run(UINT64_MAX);
        ASSERT_GT(m.heads.size(), size_t(c.after_head));
        pause = m.heads[c.after_head] + 1;
      }
      Machine stepped(kFrames, grid0, false), batched(kFrames, grid0, true);
      for (Machine* m : {&stepped, &batched}) {
        if (c.other) m->other = c.other;
        m->other_irq = c.irq;
        if (pause) m->run(pause);
      }
      if (pause) {
        SCOPED_TRACE("at the pause");
        expect_same(Outcome(batched), Outcome(stepped));
        EXPECT_GT(batched.cpu.playback_frames(), 0u);
      }
      for (Machine* m : {&stepped, &batched}) {
        m->run(UINT64_MAX);
        ASSERT_EQ(m->cpu.pc(), Machine::kEnd);
      }
      expect_same(Outcome(batched), Outcome(stepped));
      EXPECT_TRUE(std::includes(stepped.heads.begin(), stepped.heads.end(), batched.planned_heads.begin(),
                                batched.planned_heads.end()))
          << "every frame run in one step arrives at the loop head where the core's does";
      EXPECT_EQ(stepped.cpu.playback_frames(), 0u);
      EXPECT_GT(batched.cpu.playback_frames(), kFrames / 2);
      EXPECT_LT(batched.cpu.playback_frames(), kFrames);
      if (c.other) {
        ASSERT_EQ(batched.others.size(), 1u);
        EXPECT_GE(batched.others[0], c.other);
      }
    }
  }
}

// The samples reach the FIFO as the writer's loads and shifts make them,
// whether the shifts keep the loaded halfword (the firmware's: the samples
// go from memory as they lie) or not, and whatever the frame's layout.
TEST(CorePlayback, FramesInOneStepStoreTheSamplesAsTheWriterMakesThem) {
  struct Variant {
    const char* name;
    std::vector<std::pair<unsigned, uint32_t>> loop, writer;  // words replaced
  } variants[] = {
      {"the firmware's writer", {}, {}},
      {"unsigned loads", {{0, 0xE1D510B2}, {1, 0xE0D500B4}}, {}},  // ldrh r1, [r5, #2]; ldrh r0, [r5], #4
      {"shifts that move the halfword", {}, {{8, 0xE1A00220}, {7, 0xE1A01401}}},  // lsr r0, #4; lsl r1, #8
      {"frames 8 bytes apart",
       {{0, 0xE1D510F4}, {1, 0xE0D500F8}},
       {}},  // ldrsh r1, [r5, #4]; ldrsh r0, [r5], #8
  };
  constexpr unsigned kFrames = 120;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Program prog;
    for (auto [at, word] : v.loop) prog.loop.at(at) = word;
    for (auto [at, word] : v.writer) prog.writer.at(at) = word;
    Machine stepped(kFrames, 700, false, prog), batched(kFrames, 700, true, prog);
    for (Machine* m : {&stepped, &batched}) {
      m->run(UINT64_MAX);
      ASSERT_EQ(m->cpu.pc(), Machine::kEnd);
    }
    expect_same(Outcome(batched), Outcome(stepped));
    EXPECT_GT(batched.cpu.playback_frames(), 0u);
  }
}

// Code written into the writer while it plays (the poll's limit changed)
// is run as written: the loop is recognised again with its new limit.
TEST(CorePlayback, CodeWrittenIntoTheWriterIsRunAsWritten) {
  constexpr unsigned kFrames = 200;
  Machine stepped(kFrames, 700, false), batched(kFrames, 700, true);
  uint64_t before = 0;
  for (Machine* m : {&stepped, &batched}) {
    m->run(2048 * 90);
    before = m->cpu.playback_frames();
    m->arm({0xE3530004}, kWriterAt + 16);  // cmp r3, #4: wait for two more free entries
    m->fifo.room = 4;
    m->run(UINT64_MAX);
    ASSERT_EQ(m->cpu.pc(), Machine::kEnd);
  }
  expect_same(Outcome(batched), Outcome(stepped));
  EXPECT_GT(before, 0u);
  EXPECT_GT(batched.cpu.playback_frames(), before) << "frames run in one step after the write";
  EXPECT_EQ(batched.fifo.level, 4u)
      << "the new limit took effect (the old one leaves 6 after the last event)";
}

// While something watches the loop (a hook on the writer, a breakpoint in
// its poll, a watchpoint on the samples) every frame is run by the core, and
// the watcher sees each one.
TEST(CorePlayback, WatchedLoopsAreRunInstructionByInstruction) {
  constexpr unsigned kFrames = 60;
  enum Watcher { kHook, kBreakpoint, kWatchpoint };
  for (const Watcher w : {kHook, kBreakpoint, kWatchpoint}) {
    SCOPED_TRACE(w == kHook         ? "an entry hook on the writer"
                 : w == kBreakpoint ? "a breakpoint"
                                    : "a watchpoint");
    Machine stepped(kFrames, 700, false), batched(kFrames, 700, true);
    unsigned calls = 0, stops[2] = {};
    for (Machine* m : {&stepped, &batched}) {
      if (w == kHook) m->cpu.add_entry_hook(kWriterAt, [&calls](emu::Cpu&) { ++calls; });
      if (w == kBreakpoint) m->cpu.add_breakpoint(kWriterAt + 12);  // the poll's and
      if (w == kWatchpoint) m->cpu.add_watchpoint(coretest::kDataBase + 40, 2, emu::Cpu::WatchKind::Read);
      m->limit = UINT64_MAX;
      while (m->cpu.pc() != Machine::kEnd) {
        const emu::StopReason why = m->cpu.run(std::min(m->next, m->other));
        if (why == emu::StopReason::Breakpoint || why == emu::StopReason::Watchpoint) ++stops[m == &batched];
        m->run_due();
      }
    }
    expect_same(Outcome(batched), Outcome(stepped));
    EXPECT_EQ(batched.cpu.playback_frames(), 0u);
    if (w == kHook) {
      EXPECT_EQ(calls, 2 * kFrames);
    }
    EXPECT_EQ(stops[1], stops[0]);
    if (w != kHook) {
      EXPECT_GT(stops[1], 0u);
    }
  }
}

}  // namespace
