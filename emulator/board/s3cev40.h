// The S3CEV40 board: the ARMv4T core on a bus with the board's memory map, the
// on-chip peripheral models, the off-chip parts, the scheduler of virtual time
// and the run's trace. This is the one place that builds every model and part
// and wires their pins and lines:
//   UART0 -> the console (every byte sent, traced by line)
//   clock and power -> MCLK (virtual time follows it), IDLE halts the core
//   RTC <- MCLK changes (the crystal keeps its own time)
//   IIS transmit and receive DMA requests -> BDMA0 (request source IIS)
//   IIS transmit frames -> codec -> the codec's output listeners
//   ports A/B (PA9, PB4, PB5) -> the codec's L3 decoder
//   IIS prescaler and PE8 (CODECLK) -> the codec's system clock
//   port E pins 4..7 -> the touch panel's drive pattern; panel -> PG2 and the ADC
//   port B (PB9, PB10) -> LEDs; nGCS1 bank -> seven-segment latch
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
// counted, traced and summarised, and end the run under `strict`.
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

#include "board/part.h"
#include "board/touchpanel.h"
#include "core/bus.h"
#include "core/cpu.h"
#include "core/elf.h"
#include "core/scheduler.h"
#include "core/trace.h"
#include "peripherals/device.h"
#include "peripherals/rtc.h"

namespace emu {

class Adc;
class Bdma;
class ClockPower;
class Gpio;
class Iis;
class Intc;
class Lcdc;
class Leds;
class Segs;
class Timers;
class Uart;
class Uda1341ts;
class Watchdog;

// How the board is built for one run: typed values, filled and checked by the
// front end from its options before the board exists.
struct BoardSettings {
  // End the run at the first unmapped access, access to an unmodelled
  // register, guest error or use of an unimplemented feature.
  bool strict = false;
  // Jump over idle loops to just before the next event (off: execute them).
  bool skip_idle = true;
  // Wait states of every SDRAM access.
  WaitStates sdram_waits = kSdramWaitsCacheOff;
  // The RTC's power-up date; the default, a Saturday, keeps runs repeatable.
  RtcDateTime rtc_date{0, 1, 1, 7, 0, 0, 0};
  TouchPanelConfig touch;
  // A pause in the IIS transmit stream longer than this ends a transmission
  // (the model's own 50 ms when unset).
  std::optional<double> iis_gap_seconds;
  // Interleaved stereo samples the IIS receiver takes, then silence.
  std::vector<int16_t> iis_input;
  // Board risks (peripherals/board_risk.h) are always counted, traced and
  // summarised; with `fail_on_risk` the first one whose kind is not in
  // `risks_allowed` ends the run.
  bool fail_on_risk = false;
  std::vector<BoardRisk> risks_allowed;
};

class Board : public Context {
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
  // Where the boot monitor waits when no program was loaded (the empty board).
  static constexpr uint32_t kRomNoProgram = 0x0000010c;

  explicit Board(const BoardSettings& settings = {});
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // ---- Context ---------------------------------------------------------------------
  Scheduler& scheduler() override { return sched_; }
  Bus& bus() override { return bus_; }
  uint64_t now() const override;
  uint32_t mclk() const override;
  double seconds(uint64_t cycle) const override;
  uint64_t cycles_for_seconds(double s) const override;
  void irq_pulse(unsigned bit) override;
  void irq_level(unsigned bit, bool active) override;
  void guest_error(std::string_view dev, std::string_view what) override;
  void unimplemented(std::string_view dev, std::string_view what) override;
  void board_risk(std::string_view dev, BoardRisk risk, std::string_view what) override;
  void request_reset(std::string_view why) override;
  void trace_event(std::string_view ev, std::initializer_list<Trace::Field> fields = {}) override;

  Cpu& cpu() { return *cpu_; }
  const BoardSettings& settings() const { return settings_; }
  double now_seconds() const { return seconds(now()); }
  Trace& trace() { return trace_; }

  // ---- Models and parts --------------------------------------------------------------
  Intc& intc() { return *intc_; }
  ClockPower& clock() { return *clock_; }
  Watchdog& watchdog() { return *wdt_; }
  Gpio& gpio() { return *gpio_; }
  Uart& uart0() { return *uart0_; }
  Rtc& rtc() { return *rtc_; }
  Timers& timers() { return *timers_; }
  Adc& adc() { return *adc_; }
  Iis& iis() { return *iis_; }
  Bdma& bdma0() { return *bdma0_; }
  Bdma& bdma1() { return *bdma1_; }
  Lcdc& lcdc() { return *lcdc_; }
  Segs& segs() { return *segs_; }
  Leds& leds() { return *leds_; }
  Uda1341ts& codec() { return *codec_; }
  TouchPanel& touch() { return *touch_; }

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

  // ---- Save states -------------------------------------------------------------------
  // The whole board as bytes, taken between run slices: the core, the memory,
  // the scheduler's events, every model and part (each its own section, in
  // the order they are built), the console output so far and the counters.
  // The images are not in it: a state is restored onto a board built with the
  // same settings and loaded with the same image and data images, which the
  // state's fingerprints check.
  // (Not const: the core's other modes' SPSRs are read by switching to them.)
  std::vector<uint8_t> save_state();
  // False with *err naming what does not fit (and the board then unusable:
  // build a new one).
  bool restore_state(const std::vector<uint8_t>& state, std::string* err);
  // The same as files: a header (what the file is, the format's version and
  // the build that wrote it; another build refuses the file) and the bytes.
  bool save_state_file(const std::string& path, std::string* err);
  bool restore_state_file(const std::string& path, std::string* err);
  static constexpr uint32_t kStateFormat = 1;

  // ---- Running -----------------------------------------------------------------------
  // Power-on reset: every model's and part's reset(), the core reset (PC = 0),
  // the loads repeated. Virtual time keeps running.
  void reset();

  // Runs the core up to `cycle` (events run as they fall due). False when the run
  // must end: a `strict` violation, an unhandled exception, stop(), or the cycle
  // set by stop_at().
  bool run_until(uint64_t cycle);
  bool run_for_seconds(double s) { return run_until(now() + cycles_for_seconds(s)); }
  void stop() { stopped_ = true; }  // ends the run (the scenario's quit)
  // Ends the run once the core reaches `cycle` (the front end's grace period
  // after the firmware's fatal-error report). The earliest such cycle holds.
  void stop_at(uint64_t cycle) { stop_cycle_ = std::min(stop_cycle_, cycle); }
  // The cycle the core is running up to in the current run_until slice (the
  // run's limit or the next event, the sooner), kNever between slices. The idle
  // fast-forward never skips past it.
  uint64_t slice_end() const { return slice_end_; }

  // Called when the core stops at a breakpoint or watchpoint (the debugger
  // serves GDB from here; the run carries on when it returns).
  std::function<void(StopReason)> on_debug_stop;
  // The end of the run: the last console line goes to the trace, the trace
  // file is flushed.
  void finish();

  // ---- Faults and counters -----------------------------------------------------------
  bool strict_violation() const { return strict_hit_; }
  // The core reached the boot ROM's trap for an exception or interrupt that
  // came before the program installed its handler: a fault that ends the run
  // (with the idle fast-forward, when the core idles there; without it, at
  // the end of the run slice). rom_trap() says which and from where.
  bool unhandled_exception() const { return unhandled_exception_; }
  const std::string& rom_trap() const { return rom_trap_; }
  const std::string& strict_message() const { return strict_msg_; }
  // A board risk not allowed ended the run (fail_on_risk), and which.
  bool risk_failure() const { return risk_hit_; }
  const std::string& risk_message() const { return risk_msg_; }

  struct Counter {
    uint64_t count = 0;
    std::string first;  // description of the first occurrence
  };
  const Counter& unmapped() const { return unmapped_; }
  const Counter& unmodelled() const { return unmodelled_; }
  const Counter& guest_errors() const { return guest_errors_; }
  const Counter& unimplemented_features() const { return unimpl_; }
  const Counter& risk_counter(BoardRisk risk) const { return risks_[size_t(risk)]; }
  // Bytes of the IRQ stack ever written since the last load or reset: from its
  // top down to the lowest byte that no longer holds the paint.
  uint32_t irq_stack_peak() const;

  // One line per non-zero counter and kind of board risk (and the boot ROM
  // trap the core idles in), for the summary on stderr at exit.
  std::vector<std::string> summary() const;

  // Console output: every byte UART0 has transmitted, in order. Front ends add
  // sinks for the bytes as they leave the line.
  const std::string& console() const { return console_; }
  void add_console_sink(std::function<void(uint8_t)> fn) { console_sinks_.push_back(std::move(fn)); }
  // Ends the console trace event being gathered (a line, or a burst that left
  // the transmitter idle) now.
  void flush_console_trace();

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

  template <class T, class... Args>
  T* add_device(Args&&... args);
  template <class T, class... Args>
  T* add_part(Args&&... args);
  void build_time_models();
  void build_media_models();

  void set_mclk(uint32_t hz);
  uint64_t skip_idle_iterations(uint64_t iter_cycles);
  bool playback_window(const PlaybackLoop& loop, Cpu::PlaybackWindow& w);
  void console_byte(uint8_t b);
  bool ended() const;
  void violation(const std::string& what);
  uint32_t access_pc() const;
  void note_rom_trap();
  uint32_t unmapped_access(uint32_t addr, unsigned size, bool write, uint32_t value);
  void place_image();
  std::string settings_fingerprint() const;
  uint64_t image_digest() const;

  BoardSettings settings_;
  Bus bus_;
  std::unique_ptr<Cpu> cpu_;
  Scheduler sched_;
  Trace trace_;
  std::vector<uint8_t> rom_, ram_, sram_;
  // Reset in this order: the on-chip models, then the parts.
  std::vector<std::unique_ptr<Peripheral>> devices_;
  std::vector<std::unique_ptr<BoardPart>> parts_;
  Intc* intc_ = nullptr;
  ClockPower* clock_ = nullptr;
  Watchdog* wdt_ = nullptr;
  Gpio* gpio_ = nullptr;
  Uart* uart0_ = nullptr;
  Rtc* rtc_ = nullptr;
  Timers* timers_ = nullptr;
  Adc* adc_ = nullptr;
  Iis* iis_ = nullptr;
  Bdma* bdma0_ = nullptr;
  Bdma* bdma1_ = nullptr;
  Lcdc* lcdc_ = nullptr;
  Segs* segs_ = nullptr;
  Leds* leds_ = nullptr;
  Uda1341ts* codec_ = nullptr;
  TouchPanel* touch_ = nullptr;

  std::vector<MclkEpoch> epochs_;
  std::vector<std::function<void(uint8_t)>> console_sinks_;

  ElfImage image_;
  std::string elf_path_;
  uint32_t entry_ = 0;
  std::vector<Load> loads_;

  std::string console_;
  std::string console_line_;  // the console trace event being gathered
  bool strict_hit_ = false, stopped_ = false, unhandled_exception_ = false;
  uint64_t stop_cycle_ = Scheduler::kNever;
  std::string strict_msg_;
  Counter unmapped_, unmodelled_, guest_errors_, unimpl_;
  std::vector<Counter> risks_;  // by BoardRisk
  bool risk_hit_ = false;
  std::string risk_msg_;
  std::string rom_trap_;  // why the core idles in the boot ROM, once it has
  std::map<uint32_t, unsigned> unmapped_seen_;
  std::vector<std::string> unimpl_keys_;
  uint64_t slice_end_ = Scheduler::kNever;   // the core is running up to this cycle
  uint64_t run_target_ = Scheduler::kNever;  // the end of the run_until in progress
  bool in_slice_ = false;
  bool reset_requested_ = false;
  std::string reset_reason_;
};

// The pin-level wiring of two parts, used by the board and by the parts' own
// tests on a bare port model.
// The codec follows the L3 pins: data PA9, mode PB4, clock PB5.
void connect_l3(Gpio& gpio, Uda1341ts& codec);
// The panel follows the drive pattern on PE4..PE7 and drives PG2.
void connect_touch(Gpio& gpio, TouchPanel& tp);

}  // namespace emu
