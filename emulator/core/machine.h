// The S3CEV40 board: the ARMv4T core on a bus with the board's memory map, the
// on-chip peripheral models, the off-chip board parts, the scheduler of virtual
// time and the run's trace.
//
// Memory map:
//   0x00000000-0x001fffff  ROM (our boot monitor, read-only to the core)
//   0x01c00000-0x01ffffff  special-function registers (one model per block;
//                          registers of blocks without a model are counted and
//                          traced as unmodelled)
//   0x02140000             seven-segment latch (nGCS1 bank)
//   0x0c000000-0x0c7fffff  SDRAM (8 MiB)
//   0x10000000-0x10001fff  internal SRAM / cache area (plain memory)
// Any other address is unmapped: reads give 0, writes are dropped; both are
// counted, traced and summarised, and end the run under --strict.
//
// Virtual time is the core's cycle count at MCLK; seconds() follows MCLK
// changes (the PLL is reprogrammed by the firmware at start-up).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/elf.h"
#include "core/scheduler.h"
#include "core/trace.h"
#include "frontend/registry.h"
#include "peripherals/device.h"

namespace emu {

class Intc;
class ClockPower;
class Watchdog;
class Gpio;
class Uart;
class SysCtl;
class MemCtl;
class Segs;
class Leds;

// A board part that is not a bus device (codec, touch panel, LEDs, an output
// writer): owned by the machine and reset with it.
class BoardPart {
 public:
  virtual ~BoardPart() = default;
  virtual void reset() {}
};

// Attach points of the other model groups, called by the constructor once the
// machine's own models exist (peripherals/time_devices.cpp, board/media_devices.cpp).
void attach_time_devices(Machine& m);
void attach_media_devices(Machine& m);

class Machine : public Context {
 public:
  static constexpr uint32_t kRomBase = 0x00000000, kRomSize = 0x00200000;
  static constexpr uint32_t kRamBase = 0x0c000000, kRamSize = 0x00800000;
  static constexpr uint32_t kSramBase = 0x10000000, kSramSize = 0x2000;
  static constexpr uint32_t kSfrBase = 0x01c00000, kSfrEnd = 0x02000000;
  static constexpr uint32_t kSegsAddress = 0x02140000;
  static constexpr uint32_t kCrystalHz = 8000000;
  // The boot monitor reads the program's entry address from this ROM word
  // (written by the loader; see emulator/bootrom/bootrom.S).
  static constexpr uint32_t kEntryWord = 0x00000100;
  // The IRQ stack the boot monitor sets up (emulator/bootrom/bootrom.S). The
  // loader paints it, so its high-water mark can be read at any time.
  static constexpr uint32_t kIrqStackLow = 0x0c7ef300, kIrqStackTop = 0x0c7ff300;
  static constexpr uint8_t kStackPaint = 0x5a;
  // The boot monitor's traps: an exception or interrupt before the program
  // installed its handler, and a return from the program.
  static constexpr uint32_t kRomTrapUnhandled = 0x00000104;
  static constexpr uint32_t kRomTrapReturned = 0x00000108;

  explicit Machine(const MachineConfig& cfg);
  // "N,S": wait states of a region (--sdram-waits); nullopt when malformed.
  static std::optional<WaitStates> parse_waits(std::string_view s);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- Context ---------------------------------------------------------------------
  Scheduler& scheduler() override { return sched_; }
  Trace& trace() override { return trace_; }
  Bus& bus() override { return bus_; }
  uint64_t now() const override;
  uint32_t mclk() const override;
  double seconds(uint64_t cycle) const override;
  uint64_t cycles_for_seconds(double s) const override;
  void irq_pulse(unsigned bit) override;
  void irq_level(unsigned bit, bool active) override;
  void guest_error(std::string_view dev, std::string_view what) override;
  void unimplemented(std::string_view dev, std::string_view what) override;
  void request_reset(std::string_view why) override;

  Cpu& cpu() { return *cpu_; }
  const MachineConfig& config() const { return cfg_; }
  double now_seconds() const { return seconds(now()); }
  // A trace event stamped with the current virtual time.
  void trace_event(std::string_view ev, std::initializer_list<Trace::Field> fields = {});

  // ---- Devices and parts -------------------------------------------------------------
  // Maps the device on the bus at its base and size, and resets it with the board.
  Peripheral& add_device(std::unique_ptr<Peripheral> dev);
  void add_part(std::unique_ptr<BoardPart> part);
  template <class T>
  T* find() {
    for (auto& d : devices_)
      if (auto* p = dynamic_cast<T*>(d.get())) return p;
    for (auto& b : parts_)
      if (auto* p = dynamic_cast<T*>(b.get())) return p;
    return nullptr;
  }

  Intc& intc() { return *intc_; }
  ClockPower& clock() { return *clock_; }
  Watchdog& watchdog() { return *wdt_; }
  Gpio& gpio() { return *gpio_; }
  Uart& uart0() { return *uart0_; }
  Segs& segs() { return *segs_; }
  Leds& leds() { return *leds_; }

  // MCLK changes (PLLCON, CLKSLOW): the clock model calls this; listeners (models
  // clocked by something other than MCLK, such as the RTC crystal) re-plan their
  // events. Called after the change.
  void set_mclk(uint32_t hz);
  void add_mclk_listener(std::function<void(uint32_t old_hz, uint32_t new_hz)> fn);

  // ---- Loading -----------------------------------------------------------------------
  // The ELF program: PT_LOAD segments placed, memory beyond each segment's file
  // size zeroed, entry at the symbol `main` (the ELF entry when there is none).
  // False with a message in *err when the file cannot be used. Loads are
  // repeated on every reset, as the boot monitor would load the image again.
  bool load_elf(const std::string& path, std::string* err);
  bool load_file(const std::string& path, uint32_t addr, std::string* err);
  const ElfImage& image() const { return image_; }
  uint32_t entry() const { return entry_; }

  // A 32-bit store from outside the core (the scenario's poke); false when the
  // address is neither memory nor a device.
  bool poke32(uint32_t addr, uint32_t value);

  // ---- Running -----------------------------------------------------------------------
  // Power-on reset: every model's and part's reset(), the core reset (PC = 0),
  // the loads repeated. Virtual time keeps running.
  void reset();

  // Runs the core up to `cycle` (events run as they fall due). False when the run
  // must end: the firmware's fatal-error report has been printed (after a grace
  // period so the blinking display is recorded), a --strict violation, or stop().
  bool run_until(uint64_t cycle);
  bool run_for_seconds(double s) { return run_until(now() + cycles_for_seconds(s)); }
  void stop() { stopped_ = true; }  // ends the run (the scenario's quit)
  // The cycle the core is running up to in the current run_until slice (the
  // run's limit or the next event, the sooner), kNever between slices. The idle
  // fast-forward never skips past it.
  uint64_t slice_end() const { return slice_end_; }

  // Called after every run_until slice (a debugger or window polls here).
  void add_slice_hook(std::function<void()> fn) { slice_hooks_.push_back(std::move(fn)); }
  // Called when the core stops at a breakpoint or watchpoint (the debugger
  // serves GDB from here; the run carries on when it returns).
  std::function<void(StopReason)> on_debug_stop;
  // Called once by the front end when the run ends (writers finish their files).
  void add_exit_hook(std::function<void()> fn) { exit_hooks_.push_back(std::move(fn)); }
  void run_exit_hooks();

  // ---- Faults and counters -----------------------------------------------------------
  // The firmware printed "\n\n*** ERROR FATAL: <msg>\n*** DIRECCION: 0x<hex>".
  bool fatal() const { return fatal_; }
  const std::string& fatal_message() const { return fatal_msg_; }   // e.g. "ejecutando isr_SWI_dummy"
  const std::string& fatal_address() const { return fatal_addr_; }  // hex digits
  bool strict_violation() const { return strict_hit_; }
  const std::string& strict_message() const { return strict_msg_; }

  struct Counter {
    uint64_t count = 0;
    std::string first;  // description of the first occurrence
  };
  const Counter& unmapped() const { return unmapped_; }
  const Counter& unmodelled() const { return unmodelled_; }
  const Counter& guest_errors() const { return guest_errors_; }
  const Counter& unimplemented_features() const { return unimpl_; }
  // Bytes of the IRQ stack ever written since the last load or reset: from its
  // top down to the lowest byte that no longer holds the paint.
  uint32_t irq_stack_peak() const;

  // One line per non-zero counter, for the summary on stderr at exit (and the
  // IRQ stack's high-water mark with --stack-report).
  std::vector<std::string> summary() const;

  // Console output: every byte UART0 has transmitted, in order. Front ends add
  // sinks for the bytes as they leave the line.
  const std::string& console() const { return console_; }
  void add_console_sink(std::function<void(uint8_t)> fn) { console_sinks_.push_back(std::move(fn)); }
  // Where the console output not yet matched by the scenario begins.
  size_t& console_cursor() { return console_cursor_; }

 private:
  struct MclkEpoch {
    uint64_t cycle;
    double seconds;
    uint32_t hz;
  };
  struct Load {
    std::string path;
    uint32_t addr;
    std::vector<uint8_t> bytes;
  };

  void console_byte(uint8_t b);
  void flush_console_trace();
  void check_fatal_complete();
  bool ended() const;
  void violation(const std::string& what);
  uint32_t access_pc() const;
  void note_rom_trap();
  uint32_t unmapped_access(uint32_t addr, unsigned size, bool write, uint32_t value);
  void place_image();

  MachineConfig cfg_;
  Bus bus_;
  std::unique_ptr<Cpu> cpu_;
  Scheduler sched_;
  Trace trace_;
  std::vector<uint8_t> rom_, ram_, sram_;
  std::vector<std::unique_ptr<Peripheral>> devices_;
  std::vector<std::unique_ptr<BoardPart>> parts_;
  Intc* intc_ = nullptr;
  ClockPower* clock_ = nullptr;
  Watchdog* wdt_ = nullptr;
  Gpio* gpio_ = nullptr;
  Uart* uart0_ = nullptr;
  Segs* segs_ = nullptr;
  Leds* leds_ = nullptr;

  std::vector<MclkEpoch> epochs_;
  std::vector<std::function<void(uint32_t, uint32_t)>> mclk_listeners_;
  std::vector<std::function<void()>> slice_hooks_, exit_hooks_;
  std::vector<std::function<void(uint8_t)>> console_sinks_;

  ElfImage image_;
  std::string elf_path_;
  uint32_t entry_ = 0;
  std::vector<Load> loads_;

  std::string console_;
  size_t console_cursor_ = 0;
  std::string console_line_;  // the console trace event being gathered
  size_t fatal_scan_ = 0;     // console_ offset where the report search resumes
  size_t fatal_head_pos_ = 0;
  size_t fatal_addr_pos_ = std::string::npos;
  bool fatal_ = false;
  uint64_t fatal_stop_cycle_ = 0;
  std::string fatal_msg_, fatal_addr_;
  bool strict_ = false, strict_hit_ = false, stopped_ = false;
  std::string strict_msg_;
  Counter unmapped_, unmodelled_, guest_errors_, unimpl_;
  std::string rom_trap_;  // why the core idles in the boot ROM, once it has
  std::map<uint32_t, unsigned> unmapped_seen_;
  std::vector<std::string> unimpl_keys_;
  uint64_t slice_end_ = Scheduler::kNever;  // the core is running up to this cycle
  bool in_slice_ = false;
  bool reset_requested_ = false;
  std::string reset_reason_;
};

}  // namespace emu
