// The ARMv4T interpreter. One 4096-entry table (instruction bits 27:20 and 7:4)
// dispatches ARM instructions, one 1024-entry table (bits 15:6) Thumb ones.
// During an instruction r[15] holds the pipeline value an operand reads (the
// instruction + 8 in ARM state, + 4 in Thumb state); `pc` is the address of
// the next instruction. Cycles follow the ARM7TDMI's S/N/I model: every
// instruction pays the sequential fetch of its successor (code region's S wait
// states), data accesses pay the data region's N or S wait states, a write to
// the PC pays the refill (N + S at the target).
#include "core/cpu.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

namespace emu {

namespace {

constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;
constexpr uint32_t kI = 1u << 7, kF = 1u << 6, kT = 1u << 5;
// CPSR/SPSR bits an ARMv4T implements: flags, I, F, T, mode.
constexpr uint32_t kPsrMask = 0xF00000FFu;

inline uint32_t ror32(uint32_t v, unsigned s) {
  s &= 31;
  return s ? (v >> s) | (v << (32 - s)) : v;
}

// Condition passed, indexed by condition then NZCV.
constexpr std::array<uint16_t, 16> make_cond_table() {
  std::array<uint16_t, 16> t{};
  for (unsigned c = 0; c < 16; ++c) {
    uint16_t bits = 0;
    for (unsigned f = 0; f < 16; ++f) {
      const bool n = f & 8, z = f & 4, cy = f & 2, v = f & 1;
      bool ok = false;
      switch (c) {
        case 0:
          ok = z;
          break;
        case 1:
          ok = !z;
          break;
        case 2:
          ok = cy;
          break;
        case 3:
          ok = !cy;
          break;
        case 4:
          ok = n;
          break;
        case 5:
          ok = !n;
          break;
        case 6:
          ok = v;
          break;
        case 7:
          ok = !v;
          break;
        case 8:
          ok = cy && !z;
          break;
        case 9:
          ok = !cy || z;
          break;
        case 10:
          ok = n == v;
          break;
        case 11:
          ok = n != v;
          break;
        case 12:
          ok = !z && n == v;
          break;
        case 13:
          ok = z || n != v;
          break;
        case 14:
          ok = true;
          break;
        default:
          ok = false;
          break;  // NV: never, as ARMv4 defines it
      }
      if (ok) bits |= uint16_t(1u << f);
    }
    t[c] = bits;
  }
  return t;
}
constexpr std::array<uint16_t, 16> kCond = make_cond_table();

// Bank index of a mode: 0 user/system, 1 FIQ, 2 IRQ, 3 SVC, 4 abort, 5 undefined; -1 invalid.
constexpr int bank_of(uint32_t mode) {
  switch (mode & 0x1f) {
    case kModeUsr:
    case kModeSys:
      return 0;
    case kModeFiq:
      return 1;
    case kModeIrq:
      return 2;
    case kModeSvc:
      return 3;
    case kModeAbt:
      return 4;
    case kModeUnd:
      return 5;
    default:
      return -1;
  }
}

// Internal cycles the ARM7TDMI's multiplier takes: one per significant byte of
// the multiplier operand (early termination on all-zero, or for signed forms
// all-one, upper bytes).
inline unsigned mul_cycles(uint32_t rs, bool signed_form) {
  if ((rs >> 8) == 0 || (signed_form && (rs >> 8) == 0xFFFFFF)) return 1;
  if ((rs >> 16) == 0 || (signed_form && (rs >> 16) == 0xFFFF)) return 2;
  if ((rs >> 24) == 0 || (signed_form && (rs >> 24) == 0xFF)) return 3;
  return 4;
}

enum Attn : uint32_t {
  kAttnStop = 1,    // request_stop or a watch hit
  kAttnIrq = 2,     // IRQ line asserted
  kAttnFiq = 4,     // FIQ line asserted
  kAttnHooks = 8,   // breakpoints or entry hooks present
  kAttnState = 16,  // ARM/Thumb state changed
  kAttnAbort = 32,  // data abort pending
};

}  // namespace

struct Cpu::Impl {
  using ArmFn = void (*)(Impl&, uint32_t);
  using ThumbFn = void (*)(Impl&, uint32_t);

  Cpu& cpu;
  Bus& bus;
  const Bus::Page* pages;  // the bus's page table (fixed size, never reallocated)
  uint32_t r[16]{};
  uint32_t pc = 0;   // next instruction
  uint32_t cur = 0;  // the instruction executing (or last executed)
  uint32_t cpsr = 0xD3;
  uint32_t usr_hi[5]{}, fiq_hi[5]{};  // r8-r12 of the user bank and of FIQ
  uint32_t sp_lr[6][2]{};             // r13-r14 of each bank, stored while another bank is live
  uint32_t spsr_bank[6]{};
  uint64_t cyc = 0;
  uint64_t icount = 0;

  std::atomic<uint32_t> attn{0};
  bool irq_line = false, fiq_line = false;
  bool aborted = false;  // the access in progress was aborted by a device
  uint32_t abort_pc = 0;
  StopReason stop_reason = StopReason::Requested;

  // Code-fetch cache of the current 64 KiB page.
  uint32_t code_page = ~0u;
  uintptr_t code_host = 0;
  uint32_t code_s1 = 1;  // cycles of a sequential fetch there
  uint32_t code_n1 = 1;
  uint64_t map_gen = ~0ull;

  // Data accesses take the fast path only through pages with these flags
  // (cleared while watchpoints exist, so every access is checked).
  uint8_t fast_read = Bus::kPageRead, fast_write = Bus::kPageWrite;

  struct Watch {
    uint32_t addr, len;
    WatchKind kind;
  };
  std::vector<Watch> watches;
  std::unordered_set<uint32_t> breakpoints;
  std::multimap<uint32_t, std::function<void(Cpu&)>> entry_hooks;

  // Idle-loop detector: state at the last taken backward branch.
  struct Snapshot {
    bool valid = false;
    uint32_t branch = 0, target = 0, cpsr = 0, spsr = 0;
    uint32_t r[15]{};
    uint64_t stores = 0, td = 0, cyc = 0, icount = 0;
  } snap;

  static std::array<ArmFn, 4096> arm_table;
  static std::array<ThumbFn, 1024> thumb_table;

  Impl(Cpu& c, Bus& b) : cpu(c), bus(b), pages(b.pages_.data()) {
    static bool built = (build_tables(), true);
    (void)built;
  }

  // ---- State -------------------------------------------------------------------------
  bool is_thumb() const { return cpsr & kT; }
  uint32_t carry() const { return (cpsr >> 29) & 1; }
  void set_nz(uint32_t v) { cpsr = (cpsr & ~(kN | kZ)) | (v & kN) | (v == 0 ? kZ : 0); }
  void set_nzc(uint32_t v, uint32_t c) {
    cpsr = (cpsr & ~(kN | kZ | kC)) | (v & kN) | (v == 0 ? kZ : 0) | (c ? kC : 0);
  }
  void set_nzcv(uint32_t v, uint32_t c, uint32_t ov) {
    cpsr = (cpsr & 0x0FFFFFFFu) | (v & kN) | (v == 0 ? kZ : 0) | (c ? kC : 0) | (ov ? kV : 0);
  }

  void switch_bank(uint32_t new_mode) {
    const int ob = bank_of(cpsr), nb = bank_of(new_mode);
    if (ob == nb || nb < 0) return;
    snap.valid = false;  // the idle detector compares the live bank only
    sp_lr[ob][0] = r[13];
    sp_lr[ob][1] = r[14];
    if ((ob == 1) != (nb == 1)) {
      uint32_t* save = ob == 1 ? fiq_hi : usr_hi;
      const uint32_t* load = nb == 1 ? fiq_hi : usr_hi;
      for (int k = 0; k < 5; ++k) {
        save[k] = r[8 + k];
        r[8 + k] = load[k];
      }
    }
    r[13] = sp_lr[nb][0];
    r[14] = sp_lr[nb][1];
  }

  // Every CPSR write goes through here: banks follow the mode, an invalid mode
  // field keeps the current mode, and a change of state re-selects the loop.
  void write_cpsr(uint32_t v) {
    v &= kPsrMask;
    if (bank_of(v) < 0) v = (v & ~0x1Fu) | (cpsr & 0x1F);
    switch_bank(v & 0x1F);
    if ((v ^ cpsr) & kT) attn.fetch_or(kAttnState, std::memory_order_relaxed);
    cpsr = v;
    if (irq_line || fiq_line) update_lines();
  }
  // An asserted line asks for attention only while its mask bit is clear, so
  // a masked interrupt costs nothing per instruction.
  void update_lines() {
    uint32_t want = 0;
    if (irq_line && !(cpsr & kI)) want |= kAttnIrq;
    if (fiq_line && !(cpsr & kF)) want |= kAttnFiq;
    const uint32_t have = attn.load(std::memory_order_relaxed) & (kAttnIrq | kAttnFiq);
    if (have == want) return;
    attn.fetch_and(~uint32_t(kAttnIrq | kAttnFiq) | want, std::memory_order_relaxed);
    attn.fetch_or(want, std::memory_order_relaxed);
  }
  bool has_spsr() const { return bank_of(cpsr) > 0; }
  uint32_t get_spsr() const { return has_spsr() ? spsr_bank[bank_of(cpsr)] : cpsr; }

  // r8-r14 as user mode sees them (the S-bit forms of LDM/STM).
  uint32_t user_reg(unsigned k) const {
    const int b = bank_of(cpsr);
    if (k >= 8 && k <= 12 && b == 1) return usr_hi[k - 8];
    if ((k == 13 || k == 14) && b != 0) return sp_lr[0][k - 13];
    return r[k];
  }
  void set_user_reg(unsigned k, uint32_t v) {
    const int b = bank_of(cpsr);
    snap.valid = false;
    if (k >= 8 && k <= 12 && b == 1)
      usr_hi[k - 8] = v;
    else if ((k == 13 || k == 14) && b != 0)
      sp_lr[0][k - 13] = v;
    else
      r[k] = v;
  }

  // ---- Code fetch ----------------------------------------------------------------------
  [[gnu::always_inline]] WaitStates waits(uint32_t addr) const {
    const Bus::Page& p = pages[addr >> Bus::kPageShift];
    if (p.flags & Bus::kPageWaits) return WaitStates{p.wn, p.ws};
    return bus.wait_states(addr);
  }
  [[gnu::noinline]] void code_refill(uint32_t addr) {
    const Bus::Page& p = pages[addr >> Bus::kPageShift];
    const WaitStates w = waits(addr);
    code_s1 = 1 + w.s;
    code_n1 = 1 + w.n;
    if (p.flags & Bus::kPageRead) {
      code_page = addr >> Bus::kPageShift;
      code_host = p.host;
    } else {
      code_page = ~0u;
    }
  }
  [[gnu::always_inline]] uint32_t fetch32(uint32_t addr) {
    if ((addr >> Bus::kPageShift) != code_page) {
      code_refill(addr);
      if (code_page == ~0u) return bus.read32(addr);
    }
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(code_host + addr), 4);
    return v;
  }
  [[gnu::always_inline]] uint32_t fetch16(uint32_t addr) {
    if ((addr >> Bus::kPageShift) != code_page) {
      code_refill(addr);
      if (code_page == ~0u) return bus.read16(addr);
    }
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(code_host + addr), 2);
    return v;
  }

  // A write to the PC: the pipeline refills at the target (1N + 1S there).
  [[gnu::always_inline]] void branch(uint32_t target) {
    pc = target;
    const WaitStates w = waits(target);
    cyc += 2 + w.n + w.s;
  }
  // The prefetch of a store is nonsequential (STR 2N rather than 1S + 1N).
  [[gnu::always_inline]] void prefetch_n() { cyc += code_n1 - code_s1; }

  // ---- Data accesses -------------------------------------------------------------------
  [[gnu::noinline]] uint32_t slow_access(uint32_t a, unsigned size, bool write, uint32_t v, bool seq) {
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if (!(p.flags & (Bus::kPageRead | Bus::kPageWrite))) {
      // A device register: one region search serves the wait states and the
      // access, which then goes straight to the device as the bus would send it.
      const Bus::Region* reg = bus.find(a);
      if (reg && reg->dev && a - reg->base + size <= reg->size) {
        const WaitStates w = (p.flags & Bus::kPageWaits) ? WaitStates{p.wn, p.ws} : reg->ws;
        cyc += 1 + (seq ? w.s : w.n);
        uint32_t res = 0;
        if (write) {
          ++bus.stores_;
          reg->dev->mmio_write(a, size == 4 ? v : size == 2 ? uint16_t(v) : uint8_t(v), size);
        } else {
          if (reg->dev->mmio_time_dependent(a)) ++bus.td_reads_;
          res = reg->dev->mmio_read(a, size);
          res = size == 4 ? res : size == 2 ? uint16_t(res) : uint8_t(res);
        }
        if (!watches.empty()) check_watch(a, size, write);
        return res;
      }
    }
    const WaitStates w = waits(a);
    cyc += 1 + (seq ? w.s : w.n);
    uint32_t res = 0;
    if (write) {
      if (size == 4)
        bus.write32(a, v);
      else if (size == 2)
        bus.write16(a, uint16_t(v));
      else
        bus.write8(a, uint8_t(v));
    } else {
      res = size == 4 ? bus.read32(a) : size == 2 ? bus.read16(a) : bus.read8(a);
    }
    if (!watches.empty()) check_watch(a, size, write);
    return res;
  }
  void check_watch(uint32_t a, unsigned size, bool write) {
    for (const Watch& w : watches) {
      const bool kind_ok = (unsigned(w.kind) & (write ? 2u : 1u)) != 0;
      if (kind_ok && uint64_t(a) < uint64_t(w.addr) + w.len && uint64_t(w.addr) < uint64_t(a) + size) {
        cpu.watch_hit_ = WatchHit{a, write};
        stop_reason = StopReason::Watchpoint;
        attn.fetch_or(kAttnStop, std::memory_order_relaxed);
        return;
      }
    }
  }
  template <typename T>
  [[gnu::always_inline]] T load(uint32_t a, bool seq) {
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if (p.flags & fast_read) {
      cyc += 1u + (seq ? p.ws : p.wn);
      T v;
      std::memcpy(&v, reinterpret_cast<const void*>(p.host + a), sizeof(T));
      return v;
    }
    return T(slow_access(a, sizeof(T), false, 0, seq));
  }
  template <typename T>
  [[gnu::always_inline]] void store(uint32_t a, uint32_t v, bool seq) {
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if ((p.flags & fast_write) && !bus.on_code_write) {
      cyc += 1u + (seq ? p.ws : p.wn);
      ++bus.stores_;
      const T t = T(v);
      std::memcpy(reinterpret_cast<void*>(p.host + a), &t, sizeof(T));
      return;
    }
    slow_access(a, sizeof(T), true, v, seq);
  }
  // ARMv4 loads: a word load from an unaligned address rotates the aligned
  // word; the ARM7TDMI rotates a halfword load from an odd address by 8 and
  // turns a signed halfword load from an odd address into a signed byte load.
  [[gnu::always_inline]] uint32_t load_word(uint32_t a) {
    return ror32(load<uint32_t>(a & ~3u, false), (a & 3) * 8);
  }
  [[gnu::always_inline]] uint32_t load_half(uint32_t a) {
    const uint32_t h = load<uint16_t>(a & ~1u, false);
    return (a & 1) ? ror32(h, 8) : h;
  }
  [[gnu::always_inline]] uint32_t load_shalf(uint32_t a) {
    if (a & 1) return uint32_t(int32_t(int8_t(load<uint8_t>(a, false))));
    return uint32_t(int32_t(int16_t(load<uint16_t>(a, false))));
  }

  // ---- Exceptions ----------------------------------------------------------------------
  void enter(Exception e, uint32_t lr) {
    uint32_t vec = 0, mode = kModeSvc, extra = 0;
    switch (e) {
      case Exception::Reset:
        vec = 0x00, mode = kModeSvc, extra = kF;
        break;
      case Exception::Undefined:
        vec = 0x04, mode = kModeUnd;
        break;
      case Exception::Swi:
        vec = 0x08, mode = kModeSvc;
        break;
      case Exception::PrefetchAbort:
        vec = 0x0C, mode = kModeAbt;
        break;
      case Exception::DataAbort:
        vec = 0x10, mode = kModeAbt;
        break;
      case Exception::Irq:
        vec = 0x18, mode = kModeIrq;
        break;
      case Exception::Fiq:
        vec = 0x1C, mode = kModeFiq, extra = kF;
        break;
    }
    const uint32_t old = cpsr;
    write_cpsr((old & ~(0x1Fu | kT)) | mode | kI | extra);
    spsr_bank[bank_of(mode)] = old;
    r[14] = lr;
    if (e == Exception::Irq && cpu.irq_vector) vec = cpu.irq_vector();
    branch(vec);
    snap.valid = false;
  }
  // An interrupt between instructions: the fetch of the next instruction is
  // discarded (1S), then the vector is fetched (1N + 1S): 2S + 1N in all.
  void interrupt(Exception e) {
    cyc += 1 + waits(pc).s;
    enter(e, pc + 4);
  }
  // The instruction at `cur` is undefined (or a coprocessor instruction: there
  // is no coprocessor). It already paid its fetch; entry adds the refill.
  void undefined() { enter(Exception::Undefined, cur + (is_thumb() ? 2 : 4)); }

  // ---- Idle-loop detector --------------------------------------------------------------
  [[gnu::noinline]] void backward_branch(uint32_t from, uint32_t to) {
    Snapshot& s = snap;
    if (s.valid && s.branch == from && s.target == to && s.cpsr == cpsr && s.spsr == get_spsr() &&
        s.stores == bus.stores_ && s.td == bus.td_reads_ && std::memcmp(s.r, r, sizeof s.r) == 0) {
      const uint64_t ic = cyc - s.cyc, ii = icount - s.icount;
      uint64_t k = cpu.on_idle(ic, ii);
      if (ic && k > (UINT64_MAX - cyc) / ic) k = (UINT64_MAX - cyc) / ic;  // the clock never wraps
      if (k) {
        cyc += k * ic;
        icount += k * ii;
      }
    }
    s.valid = true;
    s.branch = from;
    s.target = to;
    s.cpsr = cpsr;
    s.spsr = get_spsr();
    s.stores = bus.stores_;
    s.td = bus.td_reads_;
    s.cyc = cyc;
    s.icount = icount;
    std::memcpy(s.r, r, sizeof s.r);
  }
  [[gnu::always_inline]] void take_branch(uint32_t target) {
    branch(target);
    if (target <= cur && cpu.on_idle) backward_branch(cur, target);
  }

  // ---- Execution -----------------------------------------------------------------------
  void exec_arm() {
    cur = pc;
    const uint32_t i = fetch32(cur);
    pc = cur + 4;
    r[15] = cur + 8;
    cyc += code_s1;
    // Most instructions are unconditional: they skip reading the flags the
    // previous instruction may just have written.
    if ((i >> 28) == 0xE || ((kCond[i >> 28] >> (cpsr >> 28)) & 1))
      arm_table[((i >> 16) & 0xFF0) | ((i >> 4) & 0xF)](*this, i);
    ++icount;
  }
  void exec_thumb() {
    cur = pc;
    const uint32_t i = fetch16(cur);
    pc = cur + 2;
    r[15] = cur + 4;
    cyc += code_s1;
    thumb_table[i >> 6](*this, i);
    ++icount;
  }
  void exec_one() { is_thumb() ? exec_thumb() : exec_arm(); }

  // Between instructions: aborts, interrupts, hooks, stops. Returns true when
  // run() must return with stop_reason.
  bool service(bool resuming) {
    uint32_t a = attn.load(std::memory_order_relaxed);
    if (a & kAttnState) attn.fetch_and(~uint32_t(kAttnState), std::memory_order_relaxed);
    if (a & kAttnAbort) {
      attn.fetch_and(~uint32_t(kAttnAbort), std::memory_order_relaxed);
      aborted = false;
      enter(Exception::DataAbort, abort_pc + 8);
    }
    if (a & kAttnStop) {
      attn.fetch_and(~uint32_t(kAttnStop), std::memory_order_relaxed);
      return true;
    }
    if ((a & kAttnFiq) && !(cpsr & kF))
      interrupt(Exception::Fiq);
    else if ((a & kAttnIrq) && !(cpsr & kI))
      interrupt(Exception::Irq);
    if (a & kAttnHooks) {
      if (!entry_hooks.empty()) {
        auto [lo, hi] = entry_hooks.equal_range(pc);
        for (auto it = lo; it != hi; ++it) it->second(cpu);
      }
      if (!resuming && breakpoints.count(pc)) {
        stop_reason = StopReason::Breakpoint;
        return true;
      }
    }
    return false;
  }

  void sync_map() {
    if (map_gen != bus.map_generation_) {
      map_gen = bus.map_generation_;
      code_page = ~0u;
    }
  }

  template <bool Thumb>
  void inner(uint64_t until) {
    do {
      if (Thumb)
        exec_thumb();
      else
        exec_arm();
    } while (cyc < until && !attn.load(std::memory_order_relaxed));
  }

  StopReason run(uint64_t until) {
    sync_map();
    // Events ran since the last slice: an iteration that spans them proves nothing.
    snap.valid = false;
    bool resuming = true;
    while (cyc < until) {
      if (attn.load(std::memory_order_relaxed) && service(resuming)) return stop_reason;
      resuming = false;
      if (cyc >= until) break;
      if (is_thumb())
        inner<true>(until);
      else
        inner<false>(until);
    }
    // A data abort raised by the last instruction is taken before returning.
    if (attn.load(std::memory_order_relaxed) & kAttnAbort) {
      attn.fetch_and(~uint32_t(kAttnAbort), std::memory_order_relaxed);
      aborted = false;
      enter(Exception::DataAbort, abort_pc + 8);
    }
    // A stop asked for by the last instruction of the slice is reported now,
    // not carried into the next run().
    if (attn.load(std::memory_order_relaxed) & kAttnStop) {
      attn.fetch_and(~uint32_t(kAttnStop), std::memory_order_relaxed);
      return stop_reason;
    }
    return StopReason::Budget;
  }

  StopReason step() {
    sync_map();
    snap.valid = false;
    const uint32_t a = attn.load(std::memory_order_relaxed);
    if (a & kAttnState) attn.fetch_and(~uint32_t(kAttnState), std::memory_order_relaxed);
    if ((a & kAttnFiq) && !(cpsr & kF)) {
      interrupt(Exception::Fiq);
      return StopReason::Step;
    }
    if ((a & kAttnIrq) && !(cpsr & kI)) {
      interrupt(Exception::Irq);
      return StopReason::Step;
    }
    if (!entry_hooks.empty()) {
      auto [lo, hi] = entry_hooks.equal_range(pc);
      for (auto it = lo; it != hi; ++it) it->second(cpu);
    }
    exec_one();
    if (attn.load(std::memory_order_relaxed) & kAttnAbort) {
      attn.fetch_and(~uint32_t(kAttnAbort), std::memory_order_relaxed);
      aborted = false;
      enter(Exception::DataAbort, abort_pc + 8);
    }
    attn.fetch_and(~uint32_t(kAttnStop | kAttnState), std::memory_order_relaxed);
    return StopReason::Step;
  }

  void update_hooks_attn() {
    if (!breakpoints.empty() || !entry_hooks.empty())
      attn.fetch_or(kAttnHooks, std::memory_order_relaxed);
    else
      attn.fetch_and(~uint32_t(kAttnHooks), std::memory_order_relaxed);
  }

  // ---- ARM handlers --------------------------------------------------------------------
  static uint32_t shift_imm(uint32_t v, unsigned type, unsigned amt, uint32_t& c) {
    switch (type) {
      case 0:
        if (amt) {
          c = (v >> (32 - amt)) & 1;
          v <<= amt;
        }
        return v;
      case 1:
        if (amt) {
          c = (v >> (amt - 1)) & 1;
          return v >> amt;
        }
        c = v >> 31;
        return 0;
      case 2:
        if (amt) {
          c = (v >> (amt - 1)) & 1;
          return uint32_t(int32_t(v) >> amt);
        }
        c = v >> 31;
        return uint32_t(int32_t(v) >> 31);
      default:
        if (amt) {
          c = (v >> (amt - 1)) & 1;
          return ror32(v, amt);
        } else {
          const uint32_t res = (c << 31) | (v >> 1);  // RRX
          c = v & 1;
          return res;
        }
    }
  }
  static uint32_t shift_reg(uint32_t v, unsigned type, uint32_t amt, uint32_t& c) {
    if (amt == 0) return v;
    switch (type) {
      case 0:
        if (amt < 32) {
          c = (v >> (32 - amt)) & 1;
          return v << amt;
        }
        c = amt == 32 ? (v & 1) : 0;
        return 0;
      case 1:
        if (amt < 32) {
          c = (v >> (amt - 1)) & 1;
          return v >> amt;
        }
        c = amt == 32 ? (v >> 31) : 0;
        return 0;
      case 2:
        if (amt < 32) {
          c = (v >> (amt - 1)) & 1;
          return uint32_t(int32_t(v) >> amt);
        }
        c = v >> 31;
        return uint32_t(int32_t(v) >> 31);
      default: {
        const unsigned s = amt & 31;
        if (s == 0) {
          c = v >> 31;
          return v;
        }
        c = (v >> (s - 1)) & 1;
        return ror32(v, s);
      }
    }
  }

  // The ALU. Returns the result; sets flags when S. `cin` is the C flag before
  // the instruction, `sc` the shifter's carry-out.
  template <unsigned Op, bool S>
  uint32_t alu(uint32_t a, uint32_t b, uint32_t cin, uint32_t sc) {
    uint32_t res = 0, c = sc, v = 0;
    bool arith = false;
    switch (Op) {
      case 0x0:
      case 0x8:
        res = a & b;
        break;
      case 0x1:
      case 0x9:
        res = a ^ b;
        break;
      case 0x2:
      case 0xA:
        res = a - b;
        c = a >= b;
        v = ((a ^ b) & (a ^ res)) >> 31;
        arith = true;
        break;
      case 0x3:
        res = b - a;
        c = b >= a;
        v = ((b ^ a) & (b ^ res)) >> 31;
        arith = true;
        break;
      case 0x4:
      case 0xB:
        res = a + b;
        c = res < a;
        v = (~(a ^ b) & (a ^ res)) >> 31;
        arith = true;
        break;
      case 0x5: {
        const uint64_t s = uint64_t(a) + b + cin;
        res = uint32_t(s);
        c = uint32_t(s >> 32);
        v = (~(a ^ b) & (a ^ res)) >> 31;
        arith = true;
        break;
      }
      case 0x6:
        res = a - b - (1 - cin);
        c = uint64_t(a) >= uint64_t(b) + (1 - cin);
        v = ((a ^ b) & (a ^ res)) >> 31;
        arith = true;
        break;
      case 0x7:
        res = b - a - (1 - cin);
        c = uint64_t(b) >= uint64_t(a) + (1 - cin);
        v = ((b ^ a) & (b ^ res)) >> 31;
        arith = true;
        break;
      case 0xC:
        res = a | b;
        break;
      case 0xD:
        res = b;
        break;
      case 0xE:
        res = a & ~b;
        break;
      default:
        res = ~b;
        break;
    }
    if (S) {
      if (arith)
        set_nzcv(res, c, v);
      else
        set_nzc(res, c);
    }
    return res;
  }

  // Data processing. Kind 0: rotated immediate, 1: register shifted by an
  // immediate, 2: register shifted by a register (one internal cycle; the PC
  // then reads 12 ahead).
  template <unsigned Op, bool S, int Kind>
  static void dp(Impl& c, uint32_t i) {
    const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15;
    const uint32_t cin = c.carry();
    uint32_t sc = cin, op2, a;
    if (Kind == 0) {
      const unsigned rot = (i >> 7) & 0x1E;
      op2 = ror32(i & 0xFF, rot);
      if (rot) sc = op2 >> 31;
      a = c.r[rn];
    } else if (Kind == 1) {
      op2 = shift_imm(c.r[i & 15], (i >> 5) & 3, (i >> 7) & 31, sc);
      a = c.r[rn];
    } else {
      c.cyc += 1;
      const unsigned rm = i & 15, rs = (i >> 8) & 15;
      const uint32_t amt = (c.r[rs] + (rs == 15 ? 4 : 0)) & 0xFF;
      op2 = shift_reg(c.r[rm] + (rm == 15 ? 4 : 0), (i >> 5) & 3, amt, sc);
      a = c.r[rn] + (rn == 15 ? 4 : 0);
    }
    constexpr bool test = Op >= 8 && Op <= 11;
    if (S && rd == 15 && !test) {
      // The exception return: CPSR from SPSR, flags untouched by the result.
      const uint32_t res = c.alu<Op, false>(a, op2, cin, sc);
      if (c.has_spsr()) c.write_cpsr(c.spsr_bank[bank_of(c.cpsr)]);
      c.branch(res & (c.is_thumb() ? ~1u : ~3u));
      return;
    }
    const uint32_t res = c.alu<Op, S>(a, op2, cin, sc);
    if (!test) {
      if (rd == 15)
        c.take_branch(res & ~3u);
      else
        c.r[rd] = res;
    }
  }

  template <bool Spsr>
  static void mrs(Impl& c, uint32_t i) {
    const unsigned rd = (i >> 12) & 15;
    const uint32_t v = Spsr ? c.get_spsr() : c.cpsr;
    if (rd != 15) c.r[rd] = v;
  }
  template <bool Spsr, bool Imm>
  static void msr(Impl& c, uint32_t i) {
    const uint32_t v = Imm ? ror32(i & 0xFF, (i >> 7) & 0x1E) : c.r[i & 15];
    uint32_t mask = 0;
    if (i & (1u << 16)) mask |= 0x000000FF;
    if (i & (1u << 17)) mask |= 0x0000FF00;
    if (i & (1u << 18)) mask |= 0x00FF0000;
    if (i & (1u << 19)) mask |= 0xFF000000;
    mask &= kPsrMask;
    if (Spsr) {
      if (c.has_spsr()) {
        uint32_t& s = c.spsr_bank[bank_of(c.cpsr)];
        s = (s & ~mask) | (v & mask);
      }
      return;
    }
    // User mode writes the flags only; the T bit is never written by MSR.
    if (bank_of(c.cpsr) == 0 && (c.cpsr & 0x1F) == kModeUsr) mask &= 0xFF000000;
    mask &= ~kT;
    c.write_cpsr((c.cpsr & ~mask) | (v & mask));
  }

  template <bool A, bool S>
  static void mul(Impl& c, uint32_t i) {
    const unsigned rd = (i >> 16) & 15, rn = (i >> 12) & 15, rs = (i >> 8) & 15, rm = i & 15;
    const uint32_t m = c.r[rs];
    uint32_t res = c.r[rm] * m;
    if (A) res += c.r[rn];
    c.cyc += mul_cycles(m, true) + (A ? 1 : 0);
    if (S) c.set_nz(res);
    if (rd != 15) c.r[rd] = res;
  }
  template <bool Signed, bool A, bool S>
  static void mull(Impl& c, uint32_t i) {
    const unsigned hi = (i >> 16) & 15, lo = (i >> 12) & 15, rs = (i >> 8) & 15, rm = i & 15;
    const uint32_t m = c.r[rs];
    uint64_t res = Signed ? uint64_t(int64_t(int32_t(c.r[rm])) * int64_t(int32_t(m))) : uint64_t(c.r[rm]) * m;
    if (A) res += (uint64_t(c.r[hi]) << 32) | c.r[lo];
    c.cyc += mul_cycles(m, Signed) + 1 + (A ? 1 : 0);
    if (S) {
      c.cpsr = (c.cpsr & ~(kN | kZ)) | (uint32_t(res >> 32) & kN) | (res == 0 ? kZ : 0);
    }
    if (lo != 15) c.r[lo] = uint32_t(res);
    if (hi != 15) c.r[hi] = uint32_t(res >> 32);
  }

  template <bool B>
  static void swp(Impl& c, uint32_t i) {
    const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15, rm = i & 15;
    const uint32_t addr = c.r[rn], src = c.r[rm];
    uint32_t v;
    if (B) {
      v = c.load<uint8_t>(addr, false);
      c.store<uint8_t>(addr, src, false);
    } else {
      v = c.load_word(addr);
      c.store<uint32_t>(addr & ~3u, src, false);
    }
    c.cyc += 1;
    if (rd != 15 && !c.aborted) c.r[rd] = v;
  }

  static void bx(Impl& c, uint32_t i) {
    const uint32_t v = c.r[i & 15];
    if (v & 1) {
      c.write_cpsr(c.cpsr | kT);
      c.take_branch(v & ~1u);
    } else {
      c.write_cpsr(c.cpsr & ~kT);
      c.take_branch(v & ~3u);
    }
  }

  // LDR/STR word and byte. I: register offset.
  template <bool I, bool P, bool U, bool B, bool W, bool L>
  static void sdt(Impl& c, uint32_t i) {
    const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15;
    uint32_t off;
    if (I) {
      uint32_t sc = c.carry();
      off = shift_imm(c.r[i & 15], (i >> 5) & 3, (i >> 7) & 31, sc);
    } else {
      off = i & 0xFFF;
    }
    const uint32_t base = c.r[rn];
    const uint32_t moved = U ? base + off : base - off;
    const uint32_t addr = P ? moved : base;
    const bool wb = (!P || W) && rn != 15;
    if (L) {
      const uint32_t v = B ? c.load<uint8_t>(addr, false) : c.load_word(addr);
      c.cyc += 1;
      if (wb) c.r[rn] = moved;
      if (c.aborted) return;
      if (rd == 15)
        c.take_branch(v & ~3u);
      else
        c.r[rd] = v;
    } else {
      c.prefetch_n();
      const uint32_t v = c.r[rd] + (rd == 15 ? 4 : 0);
      if (B)
        c.store<uint8_t>(addr, v, false);
      else
        c.store<uint32_t>(addr & ~3u, v, false);
      if (wb) c.r[rn] = moved;
    }
  }

  // LDRH/STRH/LDRSB/LDRSH. I: immediate offset.
  template <bool P, bool U, bool I, bool W, bool L>
  static void hdt(Impl& c, uint32_t i) {
    const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15, sh = (i >> 5) & 3;
    const uint32_t off = I ? (((i >> 4) & 0xF0) | (i & 0xF)) : c.r[i & 15];
    const uint32_t base = c.r[rn];
    const uint32_t moved = U ? base + off : base - off;
    const uint32_t addr = P ? moved : base;
    const bool wb = (!P || W) && rn != 15;
    if (L) {
      uint32_t v;
      if (sh == 1)
        v = c.load_half(addr);
      else if (sh == 2)
        v = uint32_t(int32_t(int8_t(c.load<uint8_t>(addr, false))));
      else
        v = c.load_shalf(addr);
      c.cyc += 1;
      if (wb) c.r[rn] = moved;
      if (c.aborted) return;
      if (rd == 15)
        c.take_branch(v & ~3u);
      else
        c.r[rd] = v;
    } else {
      c.prefetch_n();
      c.store<uint16_t>(addr & ~1u, c.r[rd] + (rd == 15 ? 4 : 0), false);
      if (wb) c.r[rn] = moved;
    }
  }

  // LDM/STM. An empty list transfers the PC and moves the base by 64 bytes, as
  // the ARM7TDMI does. STM with the base in the list stores the original base
  // when it is the first register, the written-back one otherwise; LDM with
  // the base in the list keeps the loaded value.
  template <bool P, bool U, bool S, bool W, bool L>
  static void block(Impl& c, uint32_t i) {
    const unsigned rn = (i >> 16) & 15;
    uint32_t list = i & 0xFFFF;
    unsigned n = unsigned(std::popcount(list));
    uint32_t span = n * 4;
    if (list == 0) {
      list = 0x8000;
      n = 1;
      span = 64;
    }
    const uint32_t base = c.r[rn];
    uint32_t addr = U ? base + (P ? 4 : 0) : base - span + (P ? 0 : 4);
    const uint32_t wbv = U ? base + span : base - span;
    if (!L) {
      c.prefetch_n();
      bool first = true;
      for (unsigned k = 0; k < 16; ++k) {
        if (!(list & (1u << k))) continue;
        uint32_t v = S ? c.user_reg(k) : c.r[k];
        if (k == 15) v = c.r[15] + 4;
        c.store<uint32_t>(addr & ~3u, v, !first);
        addr += 4;
        if (first && W && rn != 15) c.r[rn] = wbv;
        first = false;
      }
      return;
    }
    const bool user = S && !(list & 0x8000);
    if (W && rn != 15) c.r[rn] = wbv;
    bool first = true;
    uint32_t pcv = 0;
    for (unsigned k = 0; k < 16; ++k) {
      if (!(list & (1u << k))) continue;
      const uint32_t v = c.load<uint32_t>(addr & ~3u, !first);
      addr += 4;
      first = false;
      if (c.aborted) continue;
      if (k == 15)
        pcv = v;
      else if (user)
        c.set_user_reg(k, v);
      else
        c.r[k] = v;
    }
    c.cyc += 1;
    if ((list & 0x8000) && !c.aborted) {
      if (S && c.has_spsr()) c.write_cpsr(c.spsr_bank[bank_of(c.cpsr)]);
      c.take_branch(pcv & (c.is_thumb() ? ~1u : ~3u));
    }
  }

  template <bool Link>
  static void b(Impl& c, uint32_t i) {
    const uint32_t off = uint32_t(int32_t(i << 8) >> 6);
    if (Link) c.r[14] = c.cur + 4;
    c.take_branch(c.r[15] + off);
  }
  static void swi(Impl& c, uint32_t) { c.enter(Exception::Swi, c.cur + 4); }
  static void und(Impl& c, uint32_t) { c.undefined(); }

  static ArmFn decode_arm(unsigned idx) {
    const uint32_t hi = idx >> 4, lo = idx & 0xF;  // bits 27:20, 7:4
    const uint32_t op = (hi >> 1) & 0xF;
    const bool s = hi & 1;
    switch (hi >> 5) {
      case 0: {
        if (lo == 0x9) {
          if ((hi & 0xFC) == 0x00) return mul_fn(hi);
          if ((hi & 0xF8) == 0x08) return mull_fn(hi);
          if (hi == 0x10) return swp<false>;
          if (hi == 0x14) return swp<true>;
          return und;
        }
        if ((lo & 0x9) == 0x9) {  // bit 7 and bit 4: halfword transfers
          const unsigned sh = (lo >> 1) & 3;
          const bool l = hi & 1;
          if (!l && sh != 1) return und;  // doubleword forms do not exist in ARMv4
          return hdt_fn(hi);
        }
        if (op >= 8 && op <= 11 && !s) {
          if (lo == 0 && (hi == 0x10 || hi == 0x14)) return hi == 0x10 ? mrs<false> : mrs<true>;
          if (lo == 0 && (hi == 0x12 || hi == 0x16)) return hi == 0x12 ? msr<false, false> : msr<true, false>;
          if (lo == 1 && hi == 0x12) return bx;
          return und;
        }
        return dp_fn(op, s, (lo & 1) ? 2 : 1);
      }
      case 1:
        if (op >= 8 && op <= 11 && !s) {
          if (hi == 0x32) return msr<false, true>;
          if (hi == 0x36) return msr<true, true>;
          return und;
        }
        return dp_fn(op, s, 0);
      case 2:
        return sdt_fn(false, hi);
      case 3:
        if (lo & 1) return und;
        return sdt_fn(true, hi);
      case 4:
        return block_fn(hi);
      case 5:
        return (hi & 0x10) ? b<true> : b<false>;
      case 6:
        return und;  // LDC/STC
      default:
        return (hi & 0x10) ? swi : und;  // SWI; CDP/MCR/MRC
    }
  }

  template <size_t... K>
  static ArmFn dp_pick(unsigned key, std::index_sequence<K...>) {
    constexpr ArmFn fns[] = {&dp<(K >> 3) & 15, ((K >> 2) & 1) != 0, int(K & 3)>...};
    return fns[key];
  }
  static ArmFn dp_fn(unsigned op, bool s, int kind) {
    return dp_pick((op << 3) | (unsigned(s) << 2) | unsigned(kind), std::make_index_sequence<128>{});
  }
  static ArmFn mul_fn(uint32_t hi) {
    constexpr ArmFn f[] = {mul<false, false>, mul<false, true>, mul<true, false>, mul<true, true>};
    return f[hi & 3];
  }
  static ArmFn mull_fn(uint32_t hi) {
    constexpr ArmFn f[] = {mull<false, false, false>, mull<false, false, true>, mull<false, true, false>,
                           mull<false, true, true>,   mull<true, false, false>, mull<true, false, true>,
                           mull<true, true, false>,   mull<true, true, true>};
    return f[hi & 7];  // bit 22 signed, 21 accumulate, 20 S
  }
  template <size_t... K>
  static ArmFn sdt_pick(unsigned key, std::index_sequence<K...>) {
    constexpr ArmFn fns[] = {&sdt<((K >> 5) & 1) != 0, ((K >> 4) & 1) != 0, ((K >> 3) & 1) != 0,
                                  ((K >> 2) & 1) != 0, ((K >> 1) & 1) != 0, (K & 1) != 0>...};
    return fns[key];
  }
  static ArmFn sdt_fn(bool reg, uint32_t hi) {  // hi bits 4:0 = P U B W L
    return sdt_pick((unsigned(reg) << 5) | (hi & 0x1F), std::make_index_sequence<64>{});
  }
  template <size_t... K>
  static ArmFn hdt_pick(unsigned key, std::index_sequence<K...>) {
    constexpr ArmFn fns[] = {&hdt<((K >> 4) & 1) != 0, ((K >> 3) & 1) != 0, ((K >> 2) & 1) != 0,
                                  ((K >> 1) & 1) != 0, (K & 1) != 0>...};
    return fns[key];
  }
  static ArmFn hdt_fn(uint32_t hi) { return hdt_pick(hi & 0x1F, std::make_index_sequence<32>{}); }
  template <size_t... K>
  static ArmFn block_pick(unsigned key, std::index_sequence<K...>) {
    constexpr ArmFn fns[] = {&block<((K >> 4) & 1) != 0, ((K >> 3) & 1) != 0, ((K >> 2) & 1) != 0,
                                    ((K >> 1) & 1) != 0, (K & 1) != 0>...};
    return fns[key];
  }
  static ArmFn block_fn(uint32_t hi) { return block_pick(hi & 0x1F, std::make_index_sequence<32>{}); }

  // ---- Thumb handlers ------------------------------------------------------------------
  static void t_shift(Impl& c, uint32_t i) {  // LSL/LSR/ASR Rd, Rs, #imm
    const unsigned rd = i & 7, rs = (i >> 3) & 7;
    uint32_t sc = c.carry();
    const uint32_t res = shift_imm(c.r[rs], (i >> 11) & 3, (i >> 6) & 31, sc);
    c.set_nzc(res, sc);
    c.r[rd] = res;
  }
  static void t_addsub(Impl& c, uint32_t i) {
    const unsigned rd = i & 7, rs = (i >> 3) & 7, rn = (i >> 6) & 7;
    const uint32_t b = (i & (1u << 10)) ? rn : c.r[rn];
    c.r[rd] = (i & (1u << 9)) ? c.alu<0x2, true>(c.r[rs], b, 0, 0) : c.alu<0x4, true>(c.r[rs], b, 0, 0);
  }
  static void t_imm(Impl& c, uint32_t i) {  // MOV/CMP/ADD/SUB Rd, #imm8
    const unsigned rd = (i >> 8) & 7;
    const uint32_t imm = i & 0xFF;
    switch ((i >> 11) & 3) {
      case 0:
        c.r[rd] = imm;
        c.set_nz(imm);
        break;
      case 1:
        c.alu<0xA, true>(c.r[rd], imm, 0, 0);
        break;
      case 2:
        c.r[rd] = c.alu<0x4, true>(c.r[rd], imm, 0, 0);
        break;
      default:
        c.r[rd] = c.alu<0x2, true>(c.r[rd], imm, 0, 0);
        break;
    }
  }
  static void t_alu(Impl& c, uint32_t i) {
    const unsigned rd = i & 7, rs = (i >> 3) & 7;
    const uint32_t a = c.r[rd], b = c.r[rs], cin = c.carry();
    switch ((i >> 6) & 15) {
      case 0x0:
        c.r[rd] = c.alu<0x0, true>(a, b, cin, cin);
        break;
      case 0x1:
        c.r[rd] = c.alu<0x1, true>(a, b, cin, cin);
        break;
      case 0x2:
      case 0x3:
      case 0x4:
      case 0x7: {
        static constexpr unsigned kType[8] = {0, 0, 0, 1, 2, 0, 0, 3};
        uint32_t sc = cin;
        const uint32_t res = shift_reg(a, kType[(i >> 6) & 7], b & 0xFF, sc);
        c.set_nzc(res, sc);
        c.r[rd] = res;
        c.cyc += 1;
        break;
      }
      case 0x5:
        c.r[rd] = c.alu<0x5, true>(a, b, cin, cin);
        break;
      case 0x6:
        c.r[rd] = c.alu<0x6, true>(a, b, cin, cin);
        break;
      case 0x8:
        c.alu<0x8, true>(a, b, cin, cin);
        break;
      case 0x9:
        c.r[rd] = c.alu<0x3, true>(b, 0, cin, cin);
        break;  // NEG: 0 - Rs
      case 0xA:
        c.alu<0xA, true>(a, b, cin, cin);
        break;
      case 0xB:
        c.alu<0xB, true>(a, b, cin, cin);
        break;
      case 0xC:
        c.r[rd] = c.alu<0xC, true>(a, b, cin, cin);
        break;
      case 0xD: {
        const uint32_t res = a * b;
        c.cyc += mul_cycles(a, true);  // MUL Rd, Rs multiplies by Rd
        c.set_nz(res);
        c.r[rd] = res;
        break;
      }
      case 0xE:
        c.r[rd] = c.alu<0xE, true>(a, b, cin, cin);
        break;
      default:
        c.r[rd] = c.alu<0xF, true>(a, b, cin, cin);
        break;
    }
  }
  static void t_hireg(Impl& c, uint32_t i) {
    const unsigned rd = (i & 7) | ((i >> 4) & 8), rs = (i >> 3) & 15;
    const uint32_t b = c.r[rs];
    switch ((i >> 8) & 3) {
      case 0: {
        const uint32_t res = c.r[rd] + b;
        if (rd == 15)
          c.take_branch(res & ~1u);
        else
          c.r[rd] = res;
        break;
      }
      case 1:
        c.alu<0xA, true>(c.r[rd], b, 0, 0);
        break;
      case 2:
        if (rd == 15)
          c.take_branch(b & ~1u);
        else
          c.r[rd] = b;
        break;
      default:
        if (b & 1) {
          c.take_branch(b & ~1u);
        } else {
          c.write_cpsr(c.cpsr & ~kT);
          c.take_branch(b & ~3u);
        }
        break;
    }
  }
  static void t_ldr_pc(Impl& c, uint32_t i) {
    const uint32_t addr = (c.r[15] & ~3u) + (i & 0xFF) * 4;
    const uint32_t v = c.load<uint32_t>(addr, false);
    c.cyc += 1;
    if (!c.aborted) c.r[(i >> 8) & 7] = v;
  }
  // Thumb loads and stores by kind: 0 STR, 1 STRH, 2 STRB, 3 LDRSB, 4 LDR, 5 LDRH, 6 LDRB, 7 LDRSH.
  void t_transfer(unsigned kind, uint32_t addr, unsigned rd) {
    if (kind < 3) {
      prefetch_n();
      if (kind == 0)
        store<uint32_t>(addr & ~3u, r[rd], false);
      else if (kind == 1)
        store<uint16_t>(addr & ~1u, r[rd], false);
      else
        store<uint8_t>(addr, r[rd], false);
      return;
    }
    uint32_t v;
    switch (kind) {
      case 3:
        v = uint32_t(int32_t(int8_t(load<uint8_t>(addr, false))));
        break;
      case 4:
        v = load_word(addr);
        break;
      case 5:
        v = load_half(addr);
        break;
      case 6:
        v = load<uint8_t>(addr, false);
        break;
      default:
        v = load_shalf(addr);
        break;
    }
    cyc += 1;
    if (!aborted) r[rd] = v;
  }
  static void t_ldst_reg(Impl& c, uint32_t i) {
    c.t_transfer((i >> 9) & 7, c.r[(i >> 3) & 7] + c.r[(i >> 6) & 7], i & 7);
  }
  static void t_ldst_imm(Impl& c, uint32_t i) {
    const bool byte = i & (1u << 12), l = i & (1u << 11);
    const uint32_t off = ((i >> 6) & 31) * (byte ? 1 : 4);
    c.t_transfer(byte ? (l ? 6 : 2) : (l ? 4 : 0), c.r[(i >> 3) & 7] + off, i & 7);
  }
  static void t_ldst_half(Impl& c, uint32_t i) {
    c.t_transfer((i & (1u << 11)) ? 5 : 1, c.r[(i >> 3) & 7] + ((i >> 6) & 31) * 2, i & 7);
  }
  static void t_ldst_sp(Impl& c, uint32_t i) {
    c.t_transfer((i & (1u << 11)) ? 4 : 0, c.r[13] + (i & 0xFF) * 4, (i >> 8) & 7);
  }
  static void t_addr(Impl& c, uint32_t i) {
    const uint32_t base = (i & (1u << 11)) ? c.r[13] : (c.r[15] & ~3u);
    c.r[(i >> 8) & 7] = base + (i & 0xFF) * 4;
  }
  static void t_sp(Impl& c, uint32_t i) {
    if ((i & 0xFF00) != 0xB000) return c.undefined();
    const uint32_t off = (i & 0x7F) * 4;
    c.r[13] = (i & 0x80) ? c.r[13] - off : c.r[13] + off;
  }
  static void t_pushpop(Impl& c, uint32_t i) {
    const bool l = i & (1u << 11), extra = i & (1u << 8);
    const uint32_t list = (i & 0xFF) | (extra ? (l ? 0x8000u : 0x4000u) : 0);
    const unsigned n = unsigned(std::popcount(list));
    if (n == 0) return;
    if (!l) {
      uint32_t addr = c.r[13] - 4 * n;
      c.r[13] = addr;
      c.prefetch_n();
      bool first = true;
      for (unsigned k = 0; k < 16; ++k) {
        if (!(list & (1u << k))) continue;
        c.store<uint32_t>(addr & ~3u, c.r[k], !first);
        first = false;
        addr += 4;
      }
      return;
    }
    uint32_t addr = c.r[13];
    c.r[13] = addr + 4 * n;
    bool first = true;
    uint32_t pcv = 0;
    for (unsigned k = 0; k < 16; ++k) {
      if (!(list & (1u << k))) continue;
      const uint32_t v = c.load<uint32_t>(addr & ~3u, !first);
      first = false;
      addr += 4;
      if (c.aborted) continue;
      if (k == 15)
        pcv = v;
      else
        c.r[k] = v;
    }
    c.cyc += 1;
    if ((list & 0x8000) && !c.aborted) c.take_branch(pcv & ~1u);
  }
  static void t_block(Impl& c, uint32_t i) {
    const unsigned rb = (i >> 8) & 7;
    const uint32_t insn = (i & (1u << 11)) ? 0xE8B00000u : 0xE8A00000u;  // LDMIA/STMIA rb!, {list}
    const uint32_t list = i & 0xFF;
    if (list == 0) {
      // As the ARM7TDMI: the PC is transferred and the base moves by 64.
      const uint32_t base = c.r[rb];
      if (i & (1u << 11)) {
        const uint32_t v = c.load<uint32_t>(base & ~3u, false);
        c.cyc += 1;
        c.r[rb] = base + 64;
        if (!c.aborted) c.take_branch(v & ~1u);
      } else {
        c.prefetch_n();
        c.store<uint32_t>(base & ~3u, c.r[15] + 2, false);
        c.r[rb] = base + 64;
      }
      return;
    }
    if ((i & (1u << 11)) && (list & (1u << rb))) {
      block<false, true, false, false, true>(c, (insn & ~(1u << 21)) | (rb << 16) | list);  // no write-back
      return;
    }
    if (i & (1u << 11))
      block<false, true, false, true, true>(c, insn | (rb << 16) | list);
    else
      block<false, true, false, true, false>(c, insn | (rb << 16) | list);
  }
  static void t_bcond(Impl& c, uint32_t i) {
    const unsigned cond = (i >> 8) & 15;
    if (cond == 15) return c.enter(Exception::Swi, c.cur + 2);
    if (cond == 14) return c.undefined();
    if ((kCond[cond] >> (c.cpsr >> 28)) & 1) c.take_branch(c.r[15] + uint32_t(int32_t(int8_t(i & 0xFF)) * 2));
  }
  static void t_b(Impl& c, uint32_t i) { c.take_branch(c.r[15] + (uint32_t(int32_t(i << 21) >> 20))); }
  static void t_bl_hi(Impl& c, uint32_t i) { c.r[14] = c.r[15] + (uint32_t(int32_t(i << 21) >> 9)); }
  static void t_bl_lo(Impl& c, uint32_t i) {
    const uint32_t target = c.r[14] + (i & 0x7FF) * 2;
    c.r[14] = (c.cur + 2) | 1;
    c.take_branch(target & ~1u);
  }

  static ThumbFn decode_thumb(unsigned idx) {
    const uint32_t i = idx << 6;
    if ((i & 0xF800) == 0x1800) return t_addsub;
    if ((i & 0xE000) == 0x0000) return t_shift;
    if ((i & 0xE000) == 0x2000) return t_imm;
    if ((i & 0xFC00) == 0x4000) return t_alu;
    if ((i & 0xFC00) == 0x4400) return t_hireg;
    if ((i & 0xF800) == 0x4800) return t_ldr_pc;
    if ((i & 0xF000) == 0x5000) return t_ldst_reg;
    if ((i & 0xE000) == 0x6000) return t_ldst_imm;
    if ((i & 0xF000) == 0x8000) return t_ldst_half;
    if ((i & 0xF000) == 0x9000) return t_ldst_sp;
    if ((i & 0xF000) == 0xA000) return t_addr;
    if ((i & 0xF600) == 0xB400) return t_pushpop;
    if ((i & 0xF000) == 0xB000) return t_sp;
    if ((i & 0xF000) == 0xC000) return t_block;
    if ((i & 0xF000) == 0xD000) return t_bcond;
    if ((i & 0xF800) == 0xE000) return t_b;
    if ((i & 0xF800) == 0xF000) return t_bl_hi;
    if ((i & 0xF800) == 0xF800) return t_bl_lo;
    return [](Impl& c, uint32_t) { c.undefined(); };  // 0xE800: not in ARMv4T
  }

  static void build_tables() {
    for (unsigned k = 0; k < 4096; ++k) arm_table[k] = decode_arm(k);
    for (unsigned k = 0; k < 1024; ++k) thumb_table[k] = decode_thumb(k);
  }
};

std::array<Cpu::Impl::ArmFn, 4096> Cpu::Impl::arm_table;
std::array<Cpu::Impl::ThumbFn, 1024> Cpu::Impl::thumb_table;

// ---- Public interface ------------------------------------------------------------------

Cpu::Cpu(Bus& bus)
    : impl_(std::make_unique<Impl>(*this, bus)),
      bus_(bus),
      cycles_(&impl_->cyc),
      instructions_(&impl_->icount) {
  reset(true);
}
Cpu::~Cpu() = default;

void Cpu::reset(bool clear_counters) {
  Impl& c = *impl_;
  c.write_cpsr(0xD3);
  c.pc = 0;
  c.cur = 0;
  c.aborted = false;
  c.snap.valid = false;
  c.attn.fetch_and(~uint32_t(kAttnStop | kAttnAbort | kAttnState), std::memory_order_relaxed);
  c.code_page = ~0u;
  if (clear_counters) {
    c.cyc = 0;
    c.icount = 0;
  }
}

StopReason Cpu::run(uint64_t until_cycle) { return impl_->run(until_cycle); }
StopReason Cpu::step() { return impl_->step(); }

void Cpu::set_irq_line(bool asserted) {
  impl_->irq_line = asserted;
  impl_->update_lines();
}
void Cpu::set_fiq_line(bool asserted) {
  impl_->fiq_line = asserted;
  impl_->update_lines();
}

// Between instructions, `pc` is the next instruction; the one last executed is
// `cur`. Each exception's return address follows the architecture's table.
void Cpu::raise_exception(Exception e) {
  Impl& c = *impl_;
  const bool t = c.is_thumb();
  switch (e) {
    case Exception::Reset:
      reset(false);
      return;
    case Exception::Undefined:
    case Exception::Swi:
      c.enter(e, c.pc);
      return;  // the next instruction (instruction + 4, or + 2 in Thumb)
    case Exception::PrefetchAbort:
      c.enter(e, c.pc + 4);
      return;
    case Exception::DataAbort:
      c.enter(e, c.cur + 8);
      return;
    case Exception::Irq:
    case Exception::Fiq:
      c.enter(e, c.pc + 4);
      return;
  }
  (void)t;
}

void Cpu::raise_data_abort() {
  Impl& c = *impl_;
  c.aborted = true;
  c.abort_pc = c.cur;
  c.attn.fetch_or(kAttnAbort, std::memory_order_relaxed);
}

void Cpu::request_stop() {
  impl_->stop_reason = StopReason::Requested;
  impl_->attn.fetch_or(kAttnStop, std::memory_order_relaxed);
}

uint32_t Cpu::reg(unsigned n) const { return n >= 15 ? impl_->pc : impl_->r[n]; }
void Cpu::set_reg(unsigned n, uint32_t v) {
  if (n >= 15) {
    impl_->pc = v;
    impl_->snap.valid = false;
  } else {
    impl_->r[n] = v;
  }
}

uint32_t Cpu::banked_reg(unsigned n, uint32_t mode) const {
  const Impl& c = *impl_;
  const int want = bank_of(mode), have = bank_of(c.cpsr);
  if (n < 8 || n >= 15 || want < 0) return reg(n);
  if (n <= 12) {
    if ((want == 1) == (have == 1)) return c.r[n];
    return want == 1 ? c.fiq_hi[n - 8] : c.usr_hi[n - 8];
  }
  return want == have ? c.r[n] : c.sp_lr[want][n - 13];
}
void Cpu::set_banked_reg(unsigned n, uint32_t mode, uint32_t v) {
  Impl& c = *impl_;
  const int want = bank_of(mode), have = bank_of(c.cpsr);
  if (n < 8 || n >= 15 || want < 0) return set_reg(n, v);
  if (n <= 12) {
    if ((want == 1) == (have == 1))
      c.r[n] = v;
    else
      (want == 1 ? c.fiq_hi : c.usr_hi)[n - 8] = v;
    return;
  }
  if (want == have)
    c.r[n] = v;
  else
    c.sp_lr[want][n - 13] = v;
}

uint32_t Cpu::cpsr() const { return impl_->cpsr; }
void Cpu::set_cpsr(uint32_t v) { impl_->write_cpsr(v); }
uint32_t Cpu::spsr() const { return impl_->get_spsr(); }
void Cpu::set_spsr(uint32_t v) {
  if (impl_->has_spsr()) impl_->spsr_bank[bank_of(impl_->cpsr)] = v & kPsrMask;
}
bool Cpu::thumb() const { return impl_->is_thumb(); }

void Cpu::add_breakpoint(uint32_t addr) {
  impl_->breakpoints.insert(addr);
  impl_->update_hooks_attn();
}
void Cpu::remove_breakpoint(uint32_t addr) {
  impl_->breakpoints.erase(addr);
  impl_->update_hooks_attn();
}
void Cpu::clear_breakpoints() {
  impl_->breakpoints.clear();
  impl_->update_hooks_attn();
}

void Cpu::add_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  impl_->watches.push_back({addr, len, kind});
  impl_->fast_read = impl_->fast_write = 0;
}
void Cpu::remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  auto& w = impl_->watches;
  w.erase(
      std::remove_if(w.begin(), w.end(),
                     [&](const Impl::Watch& x) { return x.addr == addr && x.len == len && x.kind == kind; }),
      w.end());
  if (w.empty()) {
    impl_->fast_read = Bus::kPageRead;
    impl_->fast_write = Bus::kPageWrite;
  }
}

void Cpu::add_entry_hook(uint32_t addr, std::function<void(Cpu&)> fn) {
  impl_->entry_hooks.emplace(addr, std::move(fn));
  impl_->update_hooks_attn();
}
void Cpu::clear_entry_hooks() {
  impl_->entry_hooks.clear();
  impl_->update_hooks_attn();
}

}  // namespace emu
