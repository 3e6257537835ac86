// ARMv4T (ARM7TDMI) core: ARM and Thumb state, the seven modes with banked
// registers and SPSRs, exceptions, S/N/I cycle counting plus bus wait states.
// The core's cycle count is the emulator's clock.
//
// Where the architecture leaves a choice to the implementation, the core does
// what the ARM7TDMI does: STR and STM of the PC store the instruction + 12; a
// word load from an unaligned address rotates the aligned word, LDRH from an
// odd address rotates the halfword by 8, LDRSH from an odd address loads the
// signed byte; LDM/STM with an empty list transfer the PC and move the base by
// 64; STM with the base in the list stores the original base when it is the
// first register, the written-back one otherwise; LDM with the base in the
// list keeps the loaded value. MULS leaves C unchanged. MSR never changes the
// T bit, and a mode field naming no mode leaves the mode as it was. The NV
// condition never executes. Coprocessor instructions (there is no
// coprocessor) and undefined encodings take the undefined exception.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/bus.h"
#include "core/playback_loop.h"

namespace emu {

enum Mode : uint32_t {
  kModeUsr = 0x10,
  kModeFiq = 0x11,
  kModeIrq = 0x12,
  kModeSvc = 0x13,
  kModeAbt = 0x17,
  kModeUnd = 0x1b,
  kModeSys = 0x1f,
};

enum class Exception { Reset, Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };

// Why run() returned.
enum class StopReason {
  Budget,      // the cycle limit was reached
  Requested,   // request_stop() (from a device callback, a hook or another thread)
  Breakpoint,  // about to execute an instruction at a breakpoint address
  Watchpoint,  // a watched address was accessed (the access has completed)
  Step,        // step(): one instruction done
};

class Cpu {
 public:
  explicit Cpu(Bus& bus);
  ~Cpu();

  // Power-on: SVC mode, I = F = 1, ARM state, PC = 0; counters kept unless asked.
  void reset(bool clear_counters = true);

  // Runs until cycles() >= until_cycle, or a stop. IRQ/FIQ lines are sampled
  // between instructions. A breakpoint at the PC run() starts from does not
  // stop it (so a debugger resumes past the breakpoint it stopped at).
  StopReason run(uint64_t until_cycle);
  // Executes exactly one instruction (or takes one pending exception entry).
  StopReason step();

  uint64_t cycles() const { return *cycles_; }
  // The live counter, for the scheduler's clock.
  const uint64_t* cycle_counter() const { return cycles_; }
  uint64_t instructions() const { return *instructions_; }
  // Lets virtual time pass without executing (a halted core, CLKCON IDLE).
  void add_idle_cycles(uint64_t c) { *cycles_ += c; }
  // Virtual time and the instruction count of a save state being restored.
  void set_counters(uint64_t cycles, uint64_t instructions) {
    *cycles_ = cycles;
    *instructions_ = instructions;
  }

  // Interrupt inputs, level-sensitive, as the interrupt controller drives them.
  void set_irq_line(bool asserted);
  void set_fiq_line(bool asserted);
  // Vectored IRQ mode: called on IRQ entry, returns the address to jump to
  // (the source's vector), or 0x18 for the ordinary vector.
  std::function<uint32_t()> irq_vector;

  // Takes an exception now (entry rules of the architecture), e.g. from a device.
  void raise_exception(Exception e);
  // From inside a bus callback: abort the access in progress (data abort on
  // completion of the instruction, as the ARM7TDMI does). An aborted load
  // leaves its destination registers as they were; base write-back happens.
  void raise_data_abort();
  // Stops run() after the current instruction. Safe from callbacks and hooks.
  void request_stop();

  // Registers as the current mode sees them; r15 reads as the address of the
  // next instruction to execute (not pipeline-adjusted).
  uint32_t reg(unsigned n) const;
  void set_reg(unsigned n, uint32_t v);
  // A register of a given mode's bank (r8-r14 of FIQ, r13-r14 of others).
  uint32_t banked_reg(unsigned n, uint32_t mode) const;
  void set_banked_reg(unsigned n, uint32_t mode, uint32_t v);
  uint32_t cpsr() const;
  void set_cpsr(uint32_t v);  // switches banks when the mode changes
  uint32_t spsr() const;      // of the current mode (CPSR in USR/SYS)
  void set_spsr(uint32_t v);
  uint32_t pc() const { return reg(15); }
  void set_pc(uint32_t v) { set_reg(15, v); }
  bool thumb() const;

  // ---- Hooks: no cost when none is set ---------------------------------------------
  void add_breakpoint(uint32_t addr);
  void remove_breakpoint(uint32_t addr);
  void clear_breakpoints();
  enum class WatchKind { Read = 1, Write = 2, Access = 3 };
  void add_watchpoint(uint32_t addr, uint32_t len, WatchKind kind);
  void remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind);
  // The watch hit that stopped run() last.
  struct WatchHit {
    uint32_t addr;
    bool write;
  };
  WatchHit last_watch_hit() const { return watch_hit_; }
  // Called before the instruction at addr executes (function entry tracing).
  void add_entry_hook(uint32_t addr, std::function<void(Cpu&)> fn);
  void clear_entry_hooks();

  // ---- Idle fast-forward --------------------------------------------------------------
  // A loop is idle when one iteration (from a taken backward branch's target
  // back to that branch) leaves every register and the CPSR as they were, stores
  // nothing and reads no time-dependent register: every further iteration is
  // then identical until an event changes what the loop reads. The core then
  // calls on_idle(iteration_cycles, iteration_instructions); the callee returns
  // how many whole iterations to skip (0 for none). The core adds exactly that
  // many iterations' cycles and instructions, so time and counts stay what they
  // would have been without skipping. Whether it is set is read when run()
  // starts.
  std::function<uint64_t(uint64_t iter_cycles, uint64_t iter_instructions)> on_idle;

  // ---- Polled sound playback --------------------------------------------------------------
  // The firmware's playback loop (core/playback_loop.h), met at its head in
  // ARM state: the core runs whole frames of it in one step when the device
  // behind its status word and FIFO says where its frame events fall and that
  // nothing else happens before `horizon`. The core plans every frame (where
  // its event runs, the read that finds room, both stores, the next arrival at
  // the head), hands the frames to the device in one call
  // (on_playback_frames), and leaves registers, flags, counts and cycles as
  // the frames would.
  struct PlaybackWindow {
    uint64_t due = 0;       // the FIFO's next frame event
    uint64_t period = 0;    // cycles from one frame event to the next
    unsigned level = 0;     // what the poll compares with its limit: the entries the FIFO holds
    uint64_t horizon = 0;   // the first cycle anything else may happen at (another event, the run's end)
    uint64_t last_ran = 0;  // the cycle the last frame event ran at
  };
  // False when the device is not one whose frames the core may run so now
  // (or the machine lets it run none: --no-skip).
  std::function<bool(const PlaybackLoop& loop, PlaybackWindow& w)> on_playback;
  // The frames planned from a window: per frame its plan and the two samples
  // it stores (as stored: the writer's shifts applied, the low halfwords; for
  // the call only, as they may be the memory itself).
  struct PlaybackFrames {
    uint64_t n = 0;
    const uint16_t* samples = nullptr;
    // Frame k's event is due at due + k * period; its arrival at the loop
    // head is head(k): the frames [lead, lead + cycles * cycle) repeat one
    // cycle of `cycle` frames, the first arriving at cycle_head, each cycle
    // `span` cycles after the one before, the frames in it at cycle_offsets
    // from its start; every other frame's arrival is in `heads`, in order.
    uint64_t due = 0, period = 0;
    const FrameTiming* timing = nullptr;
    const uint64_t* heads = nullptr;
    static constexpr unsigned kMaxCycle = 64;
    uint64_t lead = 0, cycle = 0, cycles = 0, cycle_head = 0, span = 0;
    uint64_t cycle_offsets[kMaxCycle] = {};
    uint64_t head(uint64_t k) const;
    // The plan of frame k < n.
    PlannedFrame frame(uint64_t k) const;
  };
  // The frames' device side, in order: each frame's event, its status read
  // that finds room, its two stores; the clock stands at the last frame's
  // read. False when the device cannot, with nothing done; else `status` is
  // what that last read returns.
  std::function<bool(const PlaybackFrames& f, uint32_t* status)> on_playback_frames;
  // Frames of the playback loop run in one step so far.
  uint64_t playback_frames() const;

  Bus& bus() { return bus_; }

  // The interpreter (core/cpu_impl.h): for the core's own files only.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  Bus& bus_;
  // The counters live beside the core's hot state.
  uint64_t* cycles_;
  uint64_t* instructions_;
  WatchHit watch_hit_{};
};

}  // namespace emu
