// Loops the core runs in one step: on every taken backward branch the
// detector looks at the iteration that just ended (from the branch's target,
// the loop head, to the branch).
//
// An idle loop leaves every register and the CPSR as they were, stores nothing
// and reads nothing time-dependent, or only device registers whose device
// says until when their value holds (a FIFO level, a timer's count): every
// further iteration is the same until an event or that cycle changes what it
// reads, so whole iterations are skipped up to the soonest of them and the
// horizon the machine gives (on_idle).
//
// A counting loop (a software delay: a counter in a register or a memory word
// moved by a constant each iteration until a compare ends the loop) is
// summarised: one iteration is interpreted twice, once as it ran and once with
// every value it reads written as start + k * step (k the iterations still to
// come), on a small set of instructions whose timing does not depend on the
// values (data processing with an immediate or plainly shifted register
// operand, word loads and stores at addresses that do not move, branches).
// When every value the iteration reads comes back as start + (k + 1) * step,
// and every flag it tests is set in the iteration by a compare whose moving
// operand stays, for the next K iterations, between the same critical values
// (so every condition passes or fails as now), the next K - 1 iterations are
// exactly alike but for those values: they are skipped in one step, registers
// and memory set to what they would leave, cycles and instructions counted as
// the measured iteration times their number. The core then runs the last ones
// itself and leaves the loop as it would have.
//
// The detector remembers, per loop (the block that ends with the backward
// branch), how often in a row it found nothing to skip (or the machine let it
// skip nothing: --no-skip), and looks again only every 2^n-th time then, up to
// every 64th: a loop that never idles costs it almost nothing. An idle loop
// held back only by the next event or by the change it polls for, both due
// within one iteration, is not counted so: the poll that ends when the FIFO
// drains is measured again at its next entry, not three iterations later.
#include <algorithm>

#include "core/cpu_impl.h"
#include "core/fastforward.h"

namespace emu {

using Impl = Cpu::Impl;

namespace {

constexpr unsigned kMaxBody = 64;  // instructions of one iteration
constexpr unsigned kMaxCells = 8;  // memory words one iteration touches
constexpr uint64_t kForever = UINT64_MAX;

// A value of the iteration k from now: c + k * d (mod 2^32).
struct Aff {
  uint32_t c = 0, d = 0;
  uint32_t at(uint64_t k) const { return c + uint32_t(k) * d; }
};
Aff add(Aff a, Aff b) { return {a.c + b.c, a.d + b.d}; }
Aff sub(Aff a, Aff b) { return {a.c - b.c, a.d - b.d}; }

// The compare behind the flags: a - b or a + b, one of them fixed.
struct FlagSource {
  bool set = false, add = false;
  Aff a, b;
};

// NZCV of the compare k iterations from now.
uint32_t nzcv(const FlagSource& f, uint64_t k) {
  const uint32_t a = f.a.at(k), b = f.b.at(k);
  uint32_t res, c, v;
  if (f.add) {
    res = a + b;
    c = res < a;
    v = (~(a ^ b) & (a ^ res)) >> 31;
  } else {
    res = a - b;
    c = a >= b;
    v = ((a ^ b) & (a ^ res)) >> 31;
  }
  return (res & kN) | (res == 0 ? kZ : 0) | (c ? kC : 0) | (v ? kV : 0);
}

// How many iterations from now (k = 0, 1, ...) the compare keeps its flags
// as at k = 0, its moving operand x(k) = x0 + k * step against the fixed y:
// the flags of x - y, y - x and x + y change only where x meets a critical
// value (y, -y, the sign boundaries, wrap-around, each with its successor),
// so they are those of x0 on the interval of x between the critical values
// around it. Also false when x(-1), the iteration that was measured, lies
// outside that interval.
bool flags_steady(const FlagSource& f, uint64_t* k_out) {
  const bool a_moves = f.a.d != 0;
  const Aff x = a_moves ? f.a : f.b;
  if (x.d == 0) {
    *k_out = kForever;
    return true;
  }
  const uint32_t y = a_moves ? f.b.c : f.a.c;
  const uint32_t points[] = {y,      y + 1,  y + 0x80000000u, y + 0x80000001u,
                             0u - y, 1u - y, 0x80000000u - y, 0x80000001u - y,
                             0,      1,      0x80000000u,     0x80000001u};
  // The interval of x0 is [x0 - lo, x0 + hi): lo to the nearest critical
  // value at or below x0, hi to the nearest one above it (both mod 2^32).
  uint64_t lo = uint64_t{1} << 32, hi = uint64_t{1} << 32;
  for (uint32_t p : points) {
    const uint32_t below = x.c - p, above = p - x.c;
    lo = std::min<uint64_t>(lo, below);
    if (above) hi = std::min<uint64_t>(hi, above);
  }
  if (int32_t(x.d) > 0) {
    const uint64_t s = x.d;
    if (s > lo) return false;
    *k_out = (hi + s - 1) / s;
  } else {
    const uint64_t s = uint32_t(0u - x.d);
    if (s >= hi) return false;
    *k_out = lo / s + 1;
  }
  return true;
}

}  // namespace

// One iteration of the loop at `to`..`from`, interpreted from the registers
// and cells given (with their steps in the second pass). False for anything
// outside the set it knows.
struct Impl::LoopPass {
  Aff r[16];
  struct Cell {
    uint32_t addr;
    Aff v;
    bool live_in, written;
  } cells[kMaxCells];
  unsigned ncells = 0;
  bool reg_live_in[16] = {}, reg_written[16] = {};
  FlagSource flags;
  uint64_t steady = kForever;  // iterations the tested flags stay as now
  unsigned stores = 0;
};

bool Impl::interpret_iteration(uint32_t from, uint32_t to, LoopPass& p) {
  auto read_reg = [&](unsigned n, uint32_t pc8) -> Aff {
    if (n == 15) return {pc8, 0};
    if (!p.reg_written[n]) p.reg_live_in[n] = true;
    return p.r[n];
  };
  auto write_reg = [&](unsigned n, Aff v) {
    p.r[n] = v;
    p.reg_written[n] = true;
  };
  auto cell = [&](uint32_t addr) -> LoopPass::Cell* {
    for (unsigned k = 0; k < p.ncells; ++k)
      if (p.cells[k].addr == addr) return &p.cells[k];
    if (p.ncells == kMaxCells) return nullptr;
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(pages[addr >> Bus::kPageShift].host + addr), 4);
    p.cells[p.ncells] = {addr, {v, 0}, false, false};
    return &p.cells[p.ncells++];
  };
  // A condition's outcome now; the flags it reads must come from this iteration.
  auto passes = [&](uint32_t cond) -> int {
    if (cond == 0xE) return 1;
    if (!p.flags.set) return -1;
    uint64_t k;
    if (!flags_steady(p.flags, &k)) return -1;
    p.steady = std::min(p.steady, k);
    return int((kCond[cond] >> (nzcv(p.flags, 0) >> 28)) & 1);
  };

  uint32_t pc_ = to;
  for (unsigned n = 0; n < kMaxBody; ++n) {
    const Bus::Page& page = pages[pc_ >> Bus::kPageShift];
    if (!(page.flags & Bus::kPageRead) || (pc_ & 3)) return false;
    uint32_t i;
    std::memcpy(&i, reinterpret_cast<const void*>(page.host + pc_), 4);
    const uint32_t pc8 = pc_ + 8, cond = i >> 28;
    if (cond == 0xF) return false;
    const int go = passes(cond);
    if (go < 0) return false;
    const unsigned rd = (i >> 12) & 15, rn = (i >> 16) & 15;
    switch ((i >> 25) & 7) {
      case 0:
      case 1: {  // data processing
        const bool imm = (i >> 25) & 1, s = (i >> 20) & 1;
        const unsigned op = (i >> 21) & 15;
        if (!imm && (i & 0x10)) return false;         // register-specified shift (or a multiply, a swap)
        if (!s && op >= 8 && op <= 11) return false;  // PSR transfers, BX
        if (!go) break;
        Aff b;
        if (imm) {
          b = {ror32(i & 0xFF, (i >> 7) & 0x1E), 0};
        } else {
          const Aff m = read_reg(i & 15, pc8);
          const unsigned type = (i >> 5) & 3, amt = (i >> 7) & 31;
          if (type == 0) {
            b = {m.c << amt, m.d << amt};
          } else {
            if (m.d) return false;
            uint32_t sc = (cpsr >> 29) & 1;
            b = {shift_imm(m.c, type, amt, sc), 0};
          }
        }
        const bool uses_a = op != 0xD && op != 0xF;
        const Aff a = uses_a ? read_reg(rn, pc8) : Aff{};
        Aff res;
        switch (op) {
          case 0x2:
          case 0xA:
            res = sub(a, b);
            break;
          case 0x3:
            res = sub(b, a);
            break;
          case 0x4:
          case 0xB:
            res = add(a, b);
            break;
          case 0xD:
            res = b;
            break;
          case 0xF:
            res = {~b.c, 0u - b.d};
            break;
          default:  // logical operations and the carry forms: fixed operands only
            if (a.d || b.d || op == 0x5 || op == 0x6 || op == 0x7) return false;
            res = {op == 0x0 || op == 0x8   ? a.c & b.c
                   : op == 0x1 || op == 0x9 ? a.c ^ b.c
                   : op == 0xC              ? a.c | b.c
                                            : a.c & ~b.c,
                   0};
            break;
        }
        if (s) {
          // Compares and flag-setting arithmetic only (the logical forms keep
          // a carry from before), one operand fixed.
          if (op == 0x3)
            p.flags = FlagSource{true, false, b, a};
          else if (op == 0x2 || op == 0xA)
            p.flags = FlagSource{true, false, a, b};
          else if (op == 0x4 || op == 0xB)
            p.flags = FlagSource{true, true, a, b};
          else
            return false;
          if (a.d && b.d) return false;
        }
        if (op >= 8 && op <= 11) break;
        if (rd == 15) return false;
        write_reg(rd, res);
        break;
      }
      case 2: {  // word and byte transfers with an immediate offset
        const bool p_ = (i >> 24) & 1, u = (i >> 23) & 1, byte = (i >> 22) & 1, w = (i >> 21) & 1,
                   load = (i >> 20) & 1;
        if (!p_ || w || byte || rd == 15) return false;
        if (!go) break;
        const Aff base = read_reg(rn, pc8);
        if (base.d) return false;
        const uint32_t addr = u ? base.c + (i & 0xFFF) : base.c - (i & 0xFFF);
        const Bus::Page& dp = pages[addr >> Bus::kPageShift];
        if ((addr & 3) || !(dp.flags & fast_read)) return false;
        LoopPass::Cell* c = cell(addr);
        if (!c) return false;
        if (load) {
          if (!c->written) c->live_in = true;
          write_reg(rd, c->v);
        } else {
          if (!(dp.flags & fast_write) || bus.is_code(addr)) return false;
          c->v = read_reg(rd, pc8);
          c->written = true;
          ++p.stores;
        }
        break;
      }
      case 5: {  // B (BL would call out of the loop)
        if ((i >> 24) & 1) return false;
        const uint32_t target = pc8 + uint32_t(int32_t(i << 8) >> 6);
        if (pc_ == from) return go && target == to;
        if (go) {
          if (target <= pc_ || target > from) return false;  // forward, inside the loop
          pc_ = target;
          continue;
        }
        break;
      }
      default:
        return false;
    }
    if (pc_ == from) return false;  // the iteration must end with the branch back
    pc_ += 4;
  }
  return false;
}

// The counting-loop summary at a taken backward branch, the iteration just
// measured taking ic cycles and ii instructions. Returns true when it skipped.
bool Impl::skip_counting_loop(uint32_t from, uint32_t to, uint64_t ic, uint64_t ii) {
  if (is_thumb() || !fast_read || ic == 0) return false;
  // First pass: as it runs now (no steps); which values it reads, what it leaves.
  LoopPass first;
  for (unsigned n = 0; n < 15; ++n) first.r[n] = {r[n], 0};
  if (!interpret_iteration(from, to, first)) return false;
  // Second pass: each value read given its step.
  LoopPass second;
  for (unsigned n = 0; n < 15; ++n) second.r[n] = {r[n], first.reg_live_in[n] ? first.r[n].c - r[n] : 0};
  second.ncells = first.ncells;
  for (unsigned k = 0; k < first.ncells; ++k) {
    uint32_t v;
    const uint32_t a = first.cells[k].addr;
    std::memcpy(&v, reinterpret_cast<const void*>(pages[a >> Bus::kPageShift].host + a), 4);
    second.cells[k] = {a, {v, first.cells[k].live_in ? first.cells[k].v.c - v : 0}, false, false};
  }
  if (!interpret_iteration(from, to, second)) return false;
  // Every value read comes back one step on.
  for (unsigned n = 0; n < 15; ++n) {
    if (!second.reg_live_in[n]) continue;
    const Aff& e = second.r[n];
    const uint32_t step = first.r[n].c - r[n];
    if (e.c != r[n] + step || e.d != step) return false;
  }
  for (unsigned k = 0; k < second.ncells; ++k) {
    const LoopPass::Cell& c = second.cells[k];
    if (!c.live_in || !c.written) continue;
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(pages[c.addr >> Bus::kPageShift].host + c.addr), 4);
    const uint32_t step = first.cells[k].v.c - v;
    if (c.v.c != v + step || c.v.d != step) return false;
  }
  if (second.steady < 2) return false;
  uint64_t n = cpu.on_idle(ic, ii);
  if (second.steady != kForever) n = std::min(n, second.steady - 1);
  if (ic && n > (UINT64_MAX - cyc) / ic) n = (UINT64_MAX - cyc) / ic;
  if (n == 0) return false;  // the machine lets it skip nothing now
  // The state at the head of iteration n: every written value as iteration
  // n - 1 left it.
  for (unsigned k = 0; k < 15; ++k)
    if (second.reg_written[k]) r[k] = second.r[k].at(n - 1);
  for (unsigned k = 0; k < second.ncells; ++k) {
    const LoopPass::Cell& c = second.cells[k];
    if (!c.written) continue;
    const uint32_t v = c.v.at(n - 1);
    std::memcpy(reinterpret_cast<void*>(pages[c.addr >> Bus::kPageShift].host + c.addr), &v, 4);
  }
  if (second.flags.set) cpsr = (cpsr & 0x0FFFFFFFu) | nzcv(second.flags, n - 1);
  bus.stores_ += n * second.stores;
  cyc += n * ic;
  icount += n * ii;
  return true;
}

void Impl::take_snapshot(uint32_t from, uint32_t to) {
  Snapshot& s = snap;
  s.valid = true;
  s.branch = from;
  s.target = to;
  s.cpsr = cpsr;
  s.spsr = get_spsr();
  s.stores = bus.stores_;
  s.td = bus.td_reads_;
  bus.take_time_horizon();
  s.cyc = cyc;
  s.icount = icount;
  std::memcpy(s.r, r, sizeof s.r);
}

// The arrival that ends an iteration measured from the snapshot: skip what
// can be skipped, remember whether anything could, and measure again from
// here. Out of line: most arrivals only count down or take the snapshot.
[[gnu::noinline]] void Impl::measure_arrival(uint32_t from, uint32_t to) {
  Block* b = cur_block;
  Snapshot& s = snap;
  const uint64_t ic = cyc - s.cyc, ii = icount - s.icount;
  bool skipped = false;
  if (s.cpsr == cpsr && s.spsr == get_spsr() && s.stores == bus.stores_ && s.td == bus.td_reads_ &&
      std::memcmp(s.r, r, sizeof s.r) == 0) {
    uint64_t k = cpu.on_idle(ic, ii);
    // A device register the loop polls may change before the next event.
    const uint64_t horizon = bus.take_time_horizon();
    if (horizon != UINT64_MAX) k = std::min(k, idle_iterations_before(cyc, horizon, ic));
    if (ic && k > (UINT64_MAX - cyc) / ic) k = (UINT64_MAX - cyc) / ic;  // the clock never wraps
    if (k) {
      cyc += k * ic;
      icount += k * ii;
    }
    // An idle loop that meets the end of the slice or the change it polls for
    // within its next iteration skips nothing now, yet is no reason to look
    // at it less often: it ends or skips again at once.
    skipped = k != 0 || cyc + ic >= until_ || cyc + ic >= horizon;
  } else if (s.cpsr == cpsr && s.td == bus.td_reads_) {
    skipped = skip_counting_loop(from, to, ic, ii);
  }
  if (b) {
    if (skipped) {
      b->loop_backoff = 0;
    } else {
      b->loop_backoff = uint8_t(std::min<unsigned>(b->loop_backoff + 1u, 6u));
      b->loop_wait = uint16_t(1u << b->loop_backoff);
    }
  }
  take_snapshot(from, to);
}

// ---- The playback loop ------------------------------------------------------------------
// Recognised once per block (core/playback_loop.h); at each arrival at its
// head the frame the core ran since the last one is checked against its plan
// (the timing computed from the regions' wait states, the event where the
// device says it ran), and only after a frame that kept to it are frames run
// in one step: each frame planned from its head and its event's due time,
// while nothing else may happen before its next arrival and its successor's
// event still falls inside that successor's poll (so the core, or the next
// batch, meets it as it would have). Refused while a watchpoint is set, a hook
// or a breakpoint sits on the loop or the writer, an interrupt or a stop is
// pending, or any code word it was recognised from has changed.

// Whether every code word the loop was recognised from still reads as it did
// (another loop took the cache, or code was written, otherwise).
bool Impl::playback_code_kept() const {
  const PlaybackCache& pb = playback;
  for (unsigned k = 0; k < pb.nwords; ++k) {
    const uint32_t a = pb.addr[k];
    const Bus::Page& pg = pages[a >> Bus::kPageShift];
    uint32_t v;
    if (!(pg.flags & Bus::kPageRead)) return false;
    std::memcpy(&v, reinterpret_cast<const void*>(pg.host + a), 4);
    if (v != pb.word[k]) return false;
  }
  return true;
}

namespace {

uint32_t sample_value(uint32_t h, const PlaybackLoop& l, const int* shifts, unsigned n) {
  uint32_t v = l.signed_samples ? uint32_t(int32_t(int16_t(h))) : h;
  for (unsigned k = 0; k < n; ++k) v = shifts[k] > 0 ? v << shifts[k] : v >> -shifts[k];
  return v;
}

// Whether a register's shifts by itself leave its low halfword as it was
// loaded, whatever the load put above it: each bit of the result followed
// back through the shifts to the bit of the loaded word it comes from (or
// none, shifted in as zero).
bool keeps_low_half(const int* shifts, unsigned n) {
  constexpr int kZero = -1;
  int from[32];
  for (int b = 0; b < 32; ++b) from[b] = b;
  for (unsigned k = 0; k < n; ++k) {
    int moved[32];
    for (int b = 0; b < 32; ++b) {
      const int src = b - shifts[k];  // a left shift by s: bit b was bit b - s
      moved[b] = src >= 0 && src < 32 ? from[src] : kZero;
    }
    std::memcpy(from, moved, sizeof from);
  }
  for (int b = 0; b < 16; ++b)
    if (from[b] != b) return false;
  return true;
}

// A frame's plan relative to its arrival at the head: it depends only on how
// far ahead its event is due (every time in it moves with the head), which
// takes a few values over and over in a run of frames.
struct RelativeFrame {
  uint64_t ahead = 0;  // the event's due time less the head
  uint64_t next = 0;   // the next arrival at the head, from this one
  uint64_t instructions = 0;
  bool holds = false;  // the successor's event falls inside its poll
  bool known = false;
};

}  // namespace

bool Impl::recognise_playback(uint32_t from, uint32_t to) {
  PlaybackCache& pb = playback;
  pb.nwords = 0;
  bool full = false;
  auto read = [&](uint32_t a, uint32_t* w) {
    const Bus::Page& pg = pages[a >> Bus::kPageShift];
    if (!(pg.flags & Bus::kPageRead) || (a & 3)) return false;
    if (pb.nwords == PlaybackCache::kMaxWords) {
      full = true;
      return false;
    }
    std::memcpy(w, reinterpret_cast<const void*>(pg.host + a), 4);
    pb.addr[pb.nwords] = a;
    pb.word[pb.nwords++] = *w;
    return true;
  };
  const std::optional<PlaybackLoop> found = find_playback_loop(from, to, read);
  if (!found || full) return false;
  pb.loop = *found;
  pb.last_valid = false;
  pb.plain_samples = keeps_low_half(found->ch0_shifts, found->nch0_shifts) &&
                     keeps_low_half(found->ch1_shifts, found->nch1_shifts);
  return true;
}

uint64_t Cpu::PlaybackFrames::head(uint64_t k) const {
  if (k < lead) return heads[k];
  const uint64_t j = k - lead;
  if (j < cycles * cycle) return cycle_head + j / cycle * span + cycle_offsets[j % cycle];
  return heads[k - cycles * cycle];
}

PlannedFrame Cpu::PlaybackFrames::frame(uint64_t k) const {
  PlannedFrame p;
  plan_frame(*timing, head(k), due + k * period, &p);
  return p;
}

bool Impl::playback_batch(Block* b, uint32_t from, uint32_t to) {
  PlaybackCache& pb = playback;
  if (b->playback == 2 && (pb.block != b || !playback_code_kept())) b->playback = 0;
  if (b->playback == 0) {
    b->playback = 1;
    if (is_thumb() || !recognise_playback(from, to)) return false;
    b->playback = 2;
    pb.block = b;
  }
  if (pb.broken || !cpu.on_playback_frames) return false;
  const PlaybackLoop& l = pb.loop;
  Cpu::PlaybackWindow w;
  if (!cpu.on_playback(l, w)) {
    pb.last_valid = false;
    return false;
  }
  // The regions' wait states; the code in one page of one region.
  const uint32_t page = to >> Bus::kPageShift;
  const uint32_t status = l.base + l.status_offset, fifo = l.base + l.fifo_offset;
  const uint32_t src = r[l.src], end = r[l.end];
  const Bus::Page& code = pages[page];
  const Bus::Page& samples = pages[src >> Bus::kPageShift];
  if (!(code.flags & Bus::kPageWaits) || !(samples.flags & Bus::kPageWaits)) {
    pb.last_valid = false;
    return false;
  }
  const WaitStates dev = waits(status);
  const PlaybackWaits pw{{code.wn, code.ws}, waits(l.writer + 8), {samples.wn, samples.ws}, dev};
  const FrameTiming t = frame_timing(l, pw);

  // The frame the core ran from the last arrival, against its plan.
  bool kept = false;
  if (pb.last_valid) {
    PlannedFrame p;
    kept = plan_frame(t, pb.last_cyc, pb.last_due, &p) && p.next_head == cyc && p.event_runs == w.last_ran &&
           pb.last_icount + frame_instructions(l, p.polls) == icount;
  }
  pb.last_valid = true;
  pb.last_cyc = cyc;
  pb.last_icount = icount;
  pb.last_due = w.due;
  if (!kept) return false;

  // Nothing else may see or change what the frames do.
  if (attn.load(std::memory_order_relaxed) || !watches.empty() || aborted) return false;
  for (unsigned k = 0; k < pb.nwords; ++k) {
    const uint32_t a = pb.addr[k];
    if ((a >> Bus::kPageShift) != page || (any_hooks && hooked(a))) return false;
  }
  const WaitStates wf = waits(fifo);
  if (wf.n != dev.n || wf.s != dev.s) return false;
  if (w.period == 0 || w.level < 2 || w.level <= l.limit || w.level - 2 > l.limit) return false;
  // The frames left in the buffer (the core runs the last, which leaves the
  // loop), and those whose samples lie in the first one's page.
  if (!(samples.flags & fast_read) || (src & 1) || (l.second_offset & 1)) return false;
  const uint32_t left = end - src;
  if (left % l.step) return false;
  const uint64_t page_end = (uint64_t(src >> Bus::kPageShift) + 1) << Bus::kPageShift;
  if (uint64_t(src) + l.second_offset + 2 > page_end) return false;
  const uint64_t in_page = (page_end - src - l.second_offset - 2) / l.step + 1;
  uint64_t most = std::min<uint64_t>(left / l.step - 1, in_page);

  const uint64_t icount0 = icount;
  uint64_t head = cyc, due = w.due, insns = 0, n = 0;
  if (pb.heads.size() < most) pb.heads.resize(size_t(std::min<uint64_t>(most, 1u << 16)));
  most = std::min<uint64_t>(most, pb.heads.size());
  RelativeFrame known[32];
  // The next frame, planned from its head and its event, if it may run so.
  auto plan_next = [&]() -> const RelativeFrame* {
    if (due <= head + t.to_poll) return nullptr;  // its first read finds room
    const uint64_t ahead = due - head;
    RelativeFrame& rf = known[ahead % 32];
    if (!rf.known || rf.ahead != ahead) {
      PlannedFrame p;
      if (!plan_frame(t, 0, ahead, &p)) return nullptr;
      rf = RelativeFrame{ahead, p.next_head, frame_instructions(l, p.polls),
                         ahead + w.period > p.next_head + t.to_poll, true};
    }
    if (!rf.holds || head + rf.next >= w.horizon) return nullptr;
    return &rf;
  };
  // The arrivals of the frames run one by one (those of whole cycles follow
  // from their cycle's).
  uint64_t repeated = 0;
  auto run_frame = [&](const RelativeFrame& rf) {
    pb.heads[n++ - repeated] = head;
    insns += rf.instructions;
    head += rf.next;
    due += w.period;
  };
  // Frame by frame until the event is as far ahead of the head as at the
  // first: from there the frames repeat that cycle, whole cycles counted at
  // once while their last arrival comes before the horizon, the rest frame by
  // frame again.
  constexpr unsigned kMaxCycle = Cpu::PlaybackFrames::kMaxCycle;
  uint64_t cycle_next[kMaxCycle], cycle_insns[kMaxCycle], cycle = 0;
  Cpu::PlaybackFrames frames;
  const uint64_t ahead0 = due - head;
  while (n < most && cycle == 0) {
    const RelativeFrame* rf = plan_next();
    if (!rf) break;
    if (n < kMaxCycle) {
      cycle_next[n] = rf->next;
      cycle_insns[n] = rf->instructions;
    }
    run_frame(*rf);
    if (n <= kMaxCycle && due - head == ahead0) cycle = n;
  }
  if (cycle) {
    uint64_t span = 0, span_insns = 0;
    for (uint64_t k = 0; k < cycle; ++k) {
      span += cycle_next[k];
      span_insns += cycle_insns[k];
    }
    const uint64_t whole = std::min((most - n) / cycle, (w.horizon - 1 - head) / span);
    frames.lead = n;
    frames.cycle = cycle;
    frames.cycles = whole;
    frames.cycle_head = head;
    frames.span = span;
    for (uint64_t k = 0, at = 0; k < cycle; at += cycle_next[k++]) frames.cycle_offsets[k] = at;
    repeated = whole * cycle;
    n += repeated;
    head += whole * span;
    insns += whole * span_insns;
    due += whole * cycle * w.period;
  }
  while (n < most) {
    const RelativeFrame* rf = plan_next();
    if (!rf) break;
    run_frame(*rf);
  }
  if (n == 0) return false;
  // The samples as the writer stores them: as they lie in memory when its
  // shifts keep the low halfword and the frames' samples follow each other.
  const uint16_t* stored;
  if (pb.plain_samples && l.step == 4 && l.second_offset == 2) {
    stored = reinterpret_cast<const uint16_t*>(samples.host + src);
  } else {
    if (pb.samples.size() < 2 * n) pb.samples.resize(2 * pb.heads.size());
    for (uint64_t k = 0; k < n; ++k) {
      const uint32_t a = src + uint32_t(k) * l.step;
      uint16_t h0, h1;
      std::memcpy(&h0, reinterpret_cast<const void*>(samples.host + a), 2);
      std::memcpy(&h1, reinterpret_cast<const void*>(samples.host + a + l.second_offset), 2);
      pb.samples[2 * k] = uint16_t(sample_value(h0, l, l.ch0_shifts, l.nch0_shifts));
      pb.samples[2 * k + 1] = uint16_t(sample_value(h1, l, l.ch1_shifts, l.nch1_shifts));
    }
    stored = pb.samples.data();
  }
  // The registers as the last frame's loads and shifts leave them.
  const uint32_t last = src + uint32_t(n - 1) * l.step;
  uint16_t h0, h1;
  std::memcpy(&h0, reinterpret_cast<const void*>(samples.host + last), 2);
  std::memcpy(&h1, reinterpret_cast<const void*>(samples.host + last + l.second_offset), 2);
  const uint32_t v0 = sample_value(h0, l, l.ch0_shifts, l.nch0_shifts);
  const uint32_t v1 = sample_value(h1, l, l.ch1_shifts, l.nch1_shifts);
  // The device's side, the clock at the last frame's read.
  frames.n = n;
  frames.samples = stored;
  frames.heads = pb.heads.data();
  frames.due = w.due;
  frames.period = w.period;
  frames.timing = &t;
  const uint64_t head0 = cyc;
  cyc = frames.frame(n - 1).exit_read;
  uint32_t status_value = 0;
  if (!cpu.on_playback_frames(frames, &status_value)) {
    cyc = head0;
    return false;
  }
  const uint32_t scratch = (status_value >> l.shift) & l.mask;
  // Not what the device said it would do: no frames are run so again.
  if (scratch > l.limit) pb.broken = true;
  cyc = head;
  bus.stores_ += 2 * n;
  icount = icount0 + insns;
  // The state the last frame leaves at the head.
  const uint32_t src_n = src + uint32_t(n) * l.step;
  r[l.src] = src_n;
  r[l.ch0] = v0;
  r[l.ch1] = v1;
  r[l.scratch] = scratch;
  r[l.base_reg] = l.base;
  r[14] = to + 12;
  const uint32_t res = src_n - end;
  const uint32_t c = src_n >= end, v = ((src_n ^ end) & (src_n ^ res)) >> 31;
  cpsr = (cpsr & 0x0FFFFFFFu) | (res & kN) | (res == 0 ? kZ : 0) | (c ? kC : 0) | (v ? kV : 0);
  snap.valid = false;
  pb.frames += n;
  pb.last_cyc = cyc;
  pb.last_icount = icount;
  pb.last_due = due;
  return true;
}

void Impl::backward_branch(uint32_t from, uint32_t to) {
  Block* b = cur_block;
  if (b && b->playback != 1 && cpu.on_playback) {
    if (playback_batch(b, from, to)) return;
    // The playback loop is neither idle nor counting: the detector has
    // nothing to find there, and must not count its arrivals down (each one
    // is looked at).
    if (b->playback == 2) {
      snap.valid = false;
      return;
    }
  }
  if (b && b->loop_wait) {
    // This loop found nothing to skip lately: look again only now and then,
    // the snapshot taken on the arrival before.
    if (--b->loop_wait == 0) take_snapshot(from, to);
    return;
  }
  if (snap.valid && snap.branch == from && snap.target == to)
    measure_arrival(from, to);
  else
    take_snapshot(from, to);
}

uint64_t Cpu::playback_frames() const { return impl_->playback.frames; }

}  // namespace emu
