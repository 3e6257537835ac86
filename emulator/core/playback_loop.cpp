#include "core/playback_loop.h"

namespace emu {

namespace {

constexpr uint32_t kAl = 0xE0000000u;

uint32_t rotated_imm(uint32_t i) {
  const uint32_t v = i & 0xFF, rot = (i >> 7) & 0x1E;
  return rot ? (v >> rot) | (v << (32 - rot)) : v;
}
unsigned rd_of(uint32_t i) { return (i >> 12) & 15; }
unsigned rn_of(uint32_t i) { return (i >> 16) & 15; }
uint32_t branch_target(uint32_t at, uint32_t i) { return at + 8 + uint32_t(int32_t(i << 8) >> 6); }

// ldrh/ldrsh/strh with an immediate offset, upwards, no writeback.
bool halfword_imm(uint32_t i, bool pre, bool load) {
  const uint32_t want = kAl | 0x00C00090u | (pre ? 1u << 24 : 0) | (load ? 1u << 20 : 0);
  const uint32_t sh = (i >> 5) & 3;
  return (i & 0xFFF00090u) == want && (load ? sh == 1 || sh == 3 : sh == 1);
}
uint32_t halfword_offset(uint32_t i) { return ((i >> 4) & 0xF0) | (i & 0xF); }

// mov rd, rd, lsl/lsr #n with 0 < n < 32: +n, -n, or 0 when it is not one.
int self_shift(uint32_t i, unsigned* reg) {
  const uint32_t type = (i >> 5) & 3, amount = (i >> 7) & 31;
  if ((i & 0xFFFF0010u) != 0xE1A00000u || (type != 0 && type != 1) || amount == 0) return 0;
  if (rd_of(i) != (i & 15)) return 0;
  *reg = i & 15;
  return type == 0 ? int(amount) : -int(amount);
}

}  // namespace

std::optional<PlaybackLoop> find_playback_loop(uint32_t branch, uint32_t head, const ReadWord& read) {
  PlaybackLoop p;
  p.head = head;
  p.branch = branch;
  uint32_t w[5];
  if (branch != head + 16) return std::nullopt;
  for (unsigned k = 0; k < 5; ++k)
    if (!read(head + 4 * k, &w[k])) return std::nullopt;

  // ldr(s)h ch1, [src, #off]; ldr(s)h ch0, [src], #step; bl writer; cmp src, end; bne head
  if (!halfword_imm(w[0], true, true) || !halfword_imm(w[1], false, true)) return std::nullopt;
  if (((w[0] >> 5) & 3) != ((w[1] >> 5) & 3)) return std::nullopt;
  p.signed_samples = ((w[0] >> 5) & 3) == 3;
  p.src = rn_of(w[1]);
  p.ch0 = rd_of(w[1]);
  p.ch1 = rd_of(w[0]);
  p.second_offset = halfword_offset(w[0]);
  p.step = halfword_offset(w[1]);
  if (rn_of(w[0]) != p.src || p.step == 0 || p.second_offset >= p.step) return std::nullopt;
  if ((w[2] & 0xFF000000u) != 0xEB000000u) return std::nullopt;
  p.writer = branch_target(head + 8, w[2]);
  if ((w[3] & 0xFFF0FFF0u) != 0xE1500000u || rn_of(w[3]) != p.src) return std::nullopt;
  p.end = w[3] & 15;
  if ((w[4] & 0xFF000000u) != 0x1A000000u || branch_target(branch, w[4]) != head) return std::nullopt;

  // The writer: ldr base_reg, =base; poll: ldr scratch, [base_reg, #status];
  // mov scratch, scratch, lsr #shift; and scratch, scratch, #mask;
  // cmp scratch, #limit; bhi (back to poll); the samples' shifts;
  // strh ch0, [base_reg, #fifo]; strh ch1, [base_reg, #fifo]; bx lr
  uint32_t at = p.writer, i;
  if (!read(at, &i) || (i & 0xFFFF0000u) != 0xE59F0000u) return std::nullopt;
  p.base_reg = rd_of(i);
  if (!read(at + 8 + (i & 0xFFF), &p.base)) return std::nullopt;
  p.poll = at += 4;
  if (!read(at, &i) || (i & 0xFFF00000u) != 0xE5900000u || rn_of(i) != p.base_reg) return std::nullopt;
  p.scratch = rd_of(i);
  p.status_offset = i & 0xFFF;
  if (!read(at += 4, &i)) return std::nullopt;
  unsigned reg = 0;
  const int shift = self_shift(i, &reg);
  if (shift >= 0 || reg != p.scratch) return std::nullopt;
  p.shift = uint32_t(-shift);
  if (!read(at += 4, &i) || (i & 0xFFF00000u) != 0xE2000000u || rn_of(i) != p.scratch ||
      rd_of(i) != p.scratch)
    return std::nullopt;
  p.mask = rotated_imm(i);
  if (!read(at += 4, &i) || (i & 0xFFF0F000u) != 0xE3500000u || rn_of(i) != p.scratch) return std::nullopt;
  p.limit = rotated_imm(i);
  if (!read(at += 4, &i) || (i & 0xFF000000u) != 0x8A000000u) return std::nullopt;
  // The poll goes on straight back or through a branch back.
  const uint32_t again = branch_target(at, i);
  p.again = again;
  if (again != p.poll) {
    uint32_t j;
    if (!read(again, &j) || (j & 0xFF000000u) != 0xEA000000u || branch_target(again, j) != p.poll)
      return std::nullopt;
  }
  for (;;) {
    if (!read(at += 4, &i)) return std::nullopt;
    const int s = self_shift(i, &reg);
    if (!s) break;
    if (reg == p.ch0 && p.nch0_shifts < 4)
      p.ch0_shifts[p.nch0_shifts++] = s;
    else if (reg == p.ch1 && p.nch1_shifts < 4)
      p.ch1_shifts[p.nch1_shifts++] = s;
    else
      return std::nullopt;
  }
  if (!halfword_imm(i, true, false) || rn_of(i) != p.base_reg || rd_of(i) != p.ch0) return std::nullopt;
  p.fifo_offset = halfword_offset(i);
  if (!read(at += 4, &i) || !halfword_imm(i, true, false) || rn_of(i) != p.base_reg || rd_of(i) != p.ch1 ||
      halfword_offset(i) != p.fifo_offset)
    return std::nullopt;
  if (!read(at += 4, &i) || i != 0xE12FFF1Eu) return std::nullopt;
  // The poll's exit branch must lie outside the straight path it guards.
  if (again != p.poll && again >= p.poll && again <= at) return std::nullopt;

  // Six registers, each with one part: none the stack pointer, the link or the PC.
  const unsigned regs[] = {p.src, p.end, p.ch0, p.ch1, p.base_reg, p.scratch};
  for (unsigned a = 0; a < 6; ++a) {
    if (regs[a] >= 13) return std::nullopt;
    for (unsigned b = a + 1; b < 6; ++b)
      if (regs[a] == regs[b]) return std::nullopt;
  }
  return p;
}

FrameTiming frame_timing(const PlaybackLoop& p, const PlaybackWaits& w) {
  const uint32_t s1 = 1 + w.code.s, n1 = 1 + w.code.n;
  const uint32_t taken = s1 + 2 + w.code.n + w.code.s;  // a branch to the code's region
  auto load = [s1](const WaitStates& at) { return s1 + 1 + at.n + 1; };
  FrameTiming t;
  // ldr(s)h, ldr(s)h, bl, ldr base
  t.to_poll = 2 * load(w.samples) + taken + load(w.literal);
  // ldr status, shift, and, cmp, bhi taken (and the branch back)
  const uint32_t read = load(w.device);
  const uint32_t steps[] = {read, s1, s1, s1, taken, taken};
  const unsigned nsteps = p.again == p.poll ? 5 : 6;
  for (unsigned k = 0; k < nsteps; ++k) t.poll_ends[t.npoll_ends++] = t.poll += steps[k];
  t.read_at = s1 + 1 + w.device.n;
  // The exiting iteration: the read to bhi (not taken), the shifts, the two
  // stores (each reaching the device at its end), bx lr, cmp, bne.
  const uint32_t store = n1 + 1 + w.device.n;
  uint32_t at = read + 4 * s1 + (p.nch0_shifts + p.nch1_shifts) * s1;
  t.stores_at[0] = at += store;
  t.stores_at[1] = at += store;
  t.to_head = at + taken + s1 + taken;
  return t;
}

uint64_t frame_instructions(const PlaybackLoop& p, uint64_t polls) {
  const uint64_t poll = p.again == p.poll ? 5 : 6;
  return 4 + polls * poll + 5 + p.nch0_shifts + p.nch1_shifts + 5;
}

bool plan_frame(const FrameTiming& t, uint64_t head, uint64_t event_due, PlannedFrame* out) {
  if (t.poll == 0 || t.npoll_ends == 0 || t.poll_ends[t.npoll_ends - 1] != t.poll) return false;
  const uint64_t s = head + t.to_poll;
  if (event_due <= s) return false;
  // The poll iteration whose boundaries (s + j * poll, s + (j + 1) * poll]
  // hold the event's time, and the first of its boundaries at or after it.
  const uint64_t j = (event_due - s - 1) / t.poll, start = s + j * t.poll;
  unsigned e = 0;
  while (start + t.poll_ends[e] < event_due) ++e;
  const uint64_t read = s + (j + 1) * t.poll;
  *out = PlannedFrame{start + t.poll_ends[e],
                      j + 1,
                      read + t.read_at,
                      {read + t.stores_at[0], read + t.stores_at[1]},
                      read + t.to_head};
  return true;
}

uint64_t plan_frames(const FrameTiming& t, uint64_t head, uint64_t due, uint64_t period, unsigned level,
                     unsigned limit, uint64_t horizon, uint64_t max_frames,
                     const std::function<void(const PlannedFrame&)>& frame) {
  // The first read finds no room, and the event's two entries make it.
  if (level <= limit || level < 2 || level - 2 > limit || period == 0) return 0;
  uint64_t n = 0;
  for (; n < max_frames; ++n, due += period) {
    PlannedFrame p;
    if (!plan_frame(t, head, due, &p) || p.next_head >= horizon) break;
    frame(p);
    head = p.next_head;
  }
  return n;
}

}  // namespace emu
