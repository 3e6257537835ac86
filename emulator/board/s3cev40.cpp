/*
 * Builds the emulated board from the core, the bus, the scheduler, the on-chip devices and the
 * board parts, and runs it. The constructor wires them together with callbacks, through which
 * interrupts, DMA requests, pin changes and idle loops pass from one model to another. The run
 * loop fires the events that are due, then lets the core execute up to the next one, and starts
 * over. Reports on the guest's behaviour go to counters and the trace, and some set flags that end
 * the run. The core's cycle count is the one time base, turned into seconds through a list of
 * clock epochs. Save states write all this as named sections, read back in the same order.
 */
#include "board/s3cev40.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "board/leds.h"
#include "board/segs.h"
#include "board/uda1341ts.h"
#include "core/fastforward.h"
#include "core/file.h"
#include "core/state.h"
#include "core/version.h"
#include "peripherals/adc.h"
#include "peripherals/bdma.h"
#include "peripherals/clock.h"
#include "peripherals/gpio.h"
#include "peripherals/iis.h"
#include "peripherals/intc.h"
#include "peripherals/lcdc.h"
#include "peripherals/memctl.h"
#include "peripherals/sysctl.h"
#include "peripherals/timers.h"
#include "peripherals/uart.h"
#include "peripherals/watchdog.h"

namespace emu {

extern const unsigned char bootrom_image[];
extern const std::size_t bootrom_image_size;

namespace {

// Memory timing (wait states per access, nonsequential/sequential). The board's
// flash and SDRAM timings are whatever the memory controller is set to; these
// fixed figures stand for the usual settings. SDRAM with the cache off:
// kSdramWaitsCacheOff (core/bus.h) unless the settings say otherwise.
constexpr WaitStates kRomWaits{2, 2};
constexpr WaitStates kSfrWaits{1, 1};
constexpr WaitStates kSramWaits{0, 0};

constexpr unsigned kUnmappedTracesPerAddress = 8;
// Each kind of board risk is traced its first few times; the count is exact.
constexpr unsigned kRiskTracesPerKind = 8;

std::string hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

}  // namespace

// Maps the device's registers on the bus and hands the object to devices_, which owns it. The
// order of calls is also the order of the device sections in a save state, so moving a call
// changes the state's layout.
template <class T, class... Args>
T* Board::add_device(Args&&... args) {
  auto dev = std::make_unique<T>(std::forward<Args>(args)...);
  // Taken before the move below, which leaves dev null. The object itself does not move when the
  // vector grows, so the pointer stays good as long as the board keeps the device.
  T* p = dev.get();
  bus_.map_mmio(p->base(), p->size(), p, p->name(), kSfrWaits);
  devices_.push_back(std::move(dev));
  return p;
}

// Ownership is as in add_device, but nothing is mapped on the bus: a part is reached only through
// the pins and callbacks wired to it.
template <class T, class... Args>
T* Board::add_part(Args&&... args) {
  auto part = std::make_unique<T>(std::forward<Args>(args)...);
  T* p = part.get();
  parts_.push_back(std::move(part));
  return p;
}

// Idle fast-forward: whole iterations up to just before the next event or the
// end of the slice (core/fastforward.cpp says why that is exact).
uint64_t Board::skip_idle_iterations(uint64_t iter_cycles) {
  // slice_end_ is read afresh because on_schedule may have pulled it in since the slice began.
  uint64_t horizon = std::min(sched_.next_time(), slice_end_);
  return idle_iterations_before(now(), horizon, iter_cycles);
}

// The firmware's polled playback loop, run frame by frame by the core: only
// the IIS transmitter's frames (its status word IISFCON read for the transmit
// count in bits 7:4, its samples stored to IISFIF), only while its frame
// events run and nothing else is due before the horizon (another event, the
// end of the run), and never under --no-skip.
bool Board::playback_window(const PlaybackLoop& loop, Cpu::PlaybackWindow& w) {
  if (!settings_.skip_idle || !in_slice_ || unhandled_exception_ || reset_requested_ || ended()) return false;
  // The loop must poll exactly the IIS status register and store to exactly its FIFO; any other
  // address, shift or mask leaves the loop to ordinary execution.
  if (loop.base + loop.status_offset != Iis::kFcon || loop.base + loop.fifo_offset != Iis::kFifo ||
      loop.shift != 4 || loop.mask != 0xF)
    return false;
  Iis::TxFrames f;
  if (!iis_->tx_frames(&f)) return false;
  w.due = f.due;
  w.period = f.period;
  w.level = f.level;
  w.last_ran = f.last_ran;
  // The horizon is measured from run_target_, not slice_end_: a slice ends at the next event,
  // which may well be the transmitter's own frame event. Leaving that event out lets many frames
  // go by in one window.
  w.horizon = std::min(run_target_, sched_.next_time_excluding(f.event));
  return true;
}

// The scheduler is given the core's own cycle counter, so events and instructions share one clock.
// The memory vectors get their full size here and must not be resized later, as the bus is handed
// pointers into them.
Board::Board(const BoardSettings& settings)
    : settings_(settings),
      cpu_(std::make_unique<Cpu>(bus_)),
      sched_(cpu_->cycle_counter()),
      rom_(kRomSize, 0),
      ram_(kRamSize, 0),
      sram_(kSramSize, 0),
      risks_(board_risks().size()) {
  // A boot image shorter than the ROM leaves the rest zero; a longer one is cut at the ROM's end.
  std::memcpy(rom_.data(), bootrom_image, std::min<size_t>(bootrom_image_size, rom_.size()));
  // The ROM alone is mapped as not writable. A guest write to it ends up in unmapped_access, which
  // reports it as a write to ROM.
  bus_.map_memory(kRomBase, kRomSize, rom_.data(), false, "rom", kRomWaits);
  bus_.map_memory(kRamBase, kRamSize, ram_.data(), true, "sdram", settings_.sdram_waits);
  bus_.map_memory(kSramBase, kSramSize, sram_.data(), true, "sram", kSramWaits);
  bus_.set_unmapped_handler([this](uint32_t a, unsigned size, bool write, uint32_t v) {
    return unmapped_access(a, size, write, v);
  });

  // Shortens the running slice when something is scheduled inside it. If the slice runs to cycle
  // 1000 and a register write at 400 plans an event for 600, slice_end_ becomes 600 and the core
  // is asked to stop; run_until then starts a new slice that ends at 600. Without this the core
  // would run past the event.
  sched_.on_schedule = [this](uint64_t when) {
    if (in_slice_ && when < slice_end_) {
      slice_end_ = when;
      cpu_->request_stop();
    }
  };

  // An hz of 0 means the frequency is not recorded yet. Until set_mclk fills it in, mclk() asks
  // the clock block instead.
  epochs_.push_back(MclkEpoch{0, 0.0, 0});
  // The order of this list is the order of every reset.
  intc_ = add_device<Intc>(*this, cpu_.get());
  clock_ = add_device<ClockPower>(*this, kCrystalHz, [this](uint32_t hz) { set_mclk(hz); });
  // Going idle stops the core, so that run_until sees clock_->idle() and passes the time without
  // executing instructions.
  clock_->set_idle_hook([this] { cpu_->request_stop(); });
  wdt_ = add_device<Watchdog>(*this);
  gpio_ = add_device<Gpio>(*this);
  uart0_ = add_device<Uart>(*this, 0, Uart::kBase0);
  uart0_->set_sink([this](uint8_t b) { console_byte(b); });
  add_device<SysCfg>(*this);
  add_device<SbusCon>(*this);
  add_device<MemCtl>(*this);
  // Segs and Leds are handed *gpio_, so the GPIO block has to be built before them.
  segs_ = add_device<Segs>(*this, *gpio_);
  leds_ = add_part<Leds>(*this, *gpio_);

  cpu_->irq_vector = [this] { return intc_->acknowledge_irq(); };
  // The idle detector also finds the core arriving in a boot-ROM trap, at the
  // same instruction with or without skipping.
  cpu_->on_idle = [this](uint64_t ic, uint64_t) -> uint64_t {
    if (cpu_->pc() == kRomTrapUnhandled || cpu_->pc() == kRomTrapReturned) note_rom_trap();
    // Returning 0 skips nothing and leaves the core to execute the loop. This is also the answer
    // after an unhandled exception, so that time does not leap ahead in a run that is about to
    // end.
    return settings_.skip_idle && !unhandled_exception_ ? skip_idle_iterations(ic) : 0;
  };
  cpu_->on_playback = [this](const PlaybackLoop& loop, Cpu::PlaybackWindow& w) {
    return playback_window(loop, w);
  };
  // Looks at the last frame of the batch, so f.n must be at least 1.
  cpu_->on_playback_frames = [this](const Cpu::PlaybackFrames& f, uint32_t* status) {
    return iis_->play_polled(f.n, f.samples, f.frame(f.n - 1).event_runs, status);
  };

  // The time models come first because build_media_models hooks the touch panel to adc_.
  build_time_models();
  build_media_models();
}

// The time-keeping blocks: RTC (its crystal re-planned at every MCLK change),
// PWM timers, ADC.
void Board::build_time_models() {
  rtc_ = add_device<Rtc>(*this);
  rtc_->set_time(settings_.rtc_date);
  timers_ = add_device<Timers>(*this);
  adc_ = add_device<Adc>(*this);
}

// The sound and display blocks and the parts they drive: IIS with its DMA on
// BDMA0, the LCD controller, the codec, the touch panel.
void Board::build_media_models() {
  iis_ = add_device<Iis>(*this);
  bdma0_ = add_device<Bdma>(*this, 0);
  bdma1_ = add_device<Bdma>(*this, 1);
  lcdc_ = add_device<Lcdc>(*this);
  codec_ = add_part<Uda1341ts>(*this);
  touch_ = add_part<TouchPanel>(*this, settings_.touch);

  // The lambdas below capture these by reference and outlive this function. That holds because the
  // references name the devices and parts themselves, which the board owns, and not local copies.
  Iis& iis = *iis_;
  Bdma& bdma0 = *bdma0_;
  Uda1341ts& codec = *codec_;
  // Transmit and receive both raise the same BDMA0 request. The callback after them works the
  // other way round: enabling the channel makes the IIS look at its DMA needs again.
  iis.tx_dma_request = [&bdma0] { return bdma0.request(Bdma::kIis); };
  iis.rx_dma_request = [&bdma0] { return bdma0.request(Bdma::kIis); };
  bdma0.on_enable = [&iis] { iis.service_dma(); };
  iis.add_frame_run_listener(
      [&codec](const int16_t* lr, uint64_t n, Iis::FrameKind) { codec.play_frames(lr, n); });
  // The model's frame clock is MCLK at the firmware's 64 MHz.
  if (settings_.iis_gap_seconds) iis.set_idle_gap_cycles(uint64_t(*settings_.iis_gap_seconds * 64e6));
  if (!settings_.iis_input.empty()) iis.set_rx_input(settings_.iis_input);

  connect_l3(*gpio_, codec);
  // The codec's system clock is CODECLK: the IIS prescaler's output on PE8.
  Gpio& gpio = *gpio_;
  // The IIS side is checked before the pin, so when both are wrong the report names the IIS.
  codec.system_clock_missing = [&iis, &gpio]() -> std::string {
    if (!iis.clock_running()) return "IISCON's interface or prescaler enable is clear";
    if (gpio.pin_function('E', 8) != 2) return "PE8 is not CODECLK";
    return "";
  };
  connect_touch(*gpio_, *touch_);
  TouchPanel* tp = touch_;
  adc_->source = [tp](unsigned ch) { return tp->sample(ch); };
}

// Passes all three L3 lines, PA9, PB4 and PB5, whichever of the two ports changed, so the codec
// gets their levels as one set. Changes on other ports are ignored.
void connect_l3(Gpio& gpio, Uda1341ts& codec) {
  gpio.add_listener([&gpio, &codec](char port) {
    if (port == 'A' || port == 'B')
      codec.l3_pins(gpio.pin_level('A', 9), gpio.pin_level('B', 4), gpio.pin_level('B', 5));
  });
}

// Wires the panel both ways: the levels of PE4 to PE7 tell it how it is driven, and its pen line
// comes back as the input PG2.
void connect_touch(Gpio& gpio, TouchPanel& tp) {
  gpio.add_listener([&gpio, &tp](char port) {
    if (port != 'E') return;
    // Each pin keeps its own bit position, so the mask uses bits 4 to 7: with PE5 and PE7 high it
    // is 0x20 + 0x80 = 0xA0.
    uint8_t drive = 0;
    for (unsigned pin = 4; pin < 8; pin++)
      if (gpio.pin_level('E', pin)) drive |= uint8_t(1u << pin);
    tp.set_drive(drive);
  });
  gpio.connect_input('G', 2);
  tp.pen_line = [&gpio](bool level) { gpio.set_input('G', 2, level); };
}

Board::~Board() = default;

// ---- Time ------------------------------------------------------------------------------

uint64_t Board::now() const { return cpu_->cycles(); }

uint32_t Board::mclk() const { return epochs_.back().hz ? epochs_.back().hz : clock_->mclk(); }

// Adds to the epoch's starting time the cycles since then at that epoch's frequency. With 8 MHz
// from cycle 0 and 64 MHz from cycle 8,000,000 (1.0 s), cycle 40,000,000 is 1.0 + 32,000,000 /
// 64,000,000 = 1.5 s.
double Board::seconds(uint64_t cycle) const {
  // The epoch the cycle falls in (nearly always the last).
  auto it = std::upper_bound(epochs_.begin(), epochs_.end(), cycle,
                             [](uint64_t c, const MclkEpoch& e) { return c < e.cycle; });
  // upper_bound finds the first epoch that starts after the cycle, so the one before it holds the
  // cycle. A cycle equal to an epoch's start belongs to that epoch.
  const MclkEpoch& e = it == epochs_.begin() ? epochs_.front() : *(it - 1);
  uint32_t hz = e.hz ? e.hz : mclk();
  return e.seconds + double(int64_t(cycle - e.cycle)) / hz;
}

// Converts at the present MCLK and rounds to the nearest cycle: 0.001 s at 64 MHz is 64,000. The
// result is not adjusted when the clock changes later, so whoever planned an event with it has to
// plan again.
uint64_t Board::cycles_for_seconds(double s) const {
  // Written as a negation so that NaN gives 0 as well as zero and negative times.
  if (!(s > 0)) return 0;
  double c = s * mclk() + 0.5;
  return c >= 9e18 ? Scheduler::kNever / 2 : uint64_t(c);  // beyond any run: "for ever"
}

// Opens a new epoch at the present cycle, so that times already passed keep the frequency they ran
// at. Setting the same frequency again does nothing.
void Board::set_mclk(uint32_t hz) {
  uint32_t old = epochs_.back().hz;
  if (old == hz) return;
  if (old == 0) {
    epochs_.back().hz = hz;  // the power-on clock
    return;
  }
  uint64_t c = now();
  // Worked out before the list changes, so the time up to now is counted at the old frequency.
  double s = seconds(c);
  // A second change in the same cycle overwrites the first, which keeps the epochs' starting
  // cycles distinct and in rising order for the search in seconds().
  if (epochs_.back().cycle == c)
    epochs_.back().hz = hz;
  else
    epochs_.push_back(MclkEpoch{c, s, hz});
  trace_event("mclk", {{"hz", hz}});
  // The clock block is built before the RTC, so rtc_ may not be set yet when its callback leads
  // here.
  if (rtc_) rtc_->replan();  // the RTC's crystal does not follow MCLK
}

void Board::trace_event(std::string_view ev, std::initializer_list<Trace::Field> fields) {
  trace_.event(now_seconds(), ev, fields);
}

// ---- Interrupts and reports -----------------------------------------------------------------

void Board::irq_pulse(unsigned bit) { intc_->request(bit); }
void Board::irq_level(unsigned bit, bool active) { intc_->set_level(bit, active); }

// The instruction making a bus access: during an instruction the core's PC
// already names the next one.
uint32_t Board::access_pc() const { return cpu_->pc() - (cpu_->thumb() ? 2 : 4); }

// Ends the run under the strict setting. Only the first violation is kept; strict_hit_ stays set
// through a board reset, and ended() reports it once the core has stopped.
void Board::violation(const std::string& what) {
  if (!settings_.strict || strict_hit_) return;
  strict_hit_ = true;
  strict_msg_ = what;
  cpu_->request_stop();
}

void Board::guest_error(std::string_view dev, std::string_view what) {
  std::string d = std::string(dev) + ": " + std::string(what) + " (pc " + hex32(access_pc()) + ")";
  if (guest_errors_.count++ == 0) guest_errors_.first = d;
  trace_event("guest_error", {{"dev", dev}, {"what", what}, {"pc", access_pc()}});
  violation("guest error: " + d);
}

// Counts each pairing of device and feature once, so the counter gives the number of different
// features met and not how often they were used. Repeats return before the trace and the strict
// check.
void Board::unimplemented(std::string_view dev, std::string_view what) {
  std::string key = std::string(dev) + ": " + std::string(what);
  if (std::find(unimpl_keys_.begin(), unimpl_keys_.end(), key) != unimpl_keys_.end()) return;
  unimpl_keys_.push_back(key);
  if (unimpl_.count++ == 0) unimpl_.first = key;
  trace_event("unimplemented", {{"dev", dev}, {"what", what}});
  violation("unimplemented: " + key);
}

// An allowed risk is still counted and traced; being allowed only keeps it from ending the run
// under fail_on_risk.
void Board::board_risk(std::string_view dev, BoardRisk risk, std::string_view what) {
  const BoardRiskInfo& info = board_risk_info(risk);
  const bool allowed = std::find(settings_.risks_allowed.begin(), settings_.risks_allowed.end(), risk) !=
                       settings_.risks_allowed.end();
  // The risk's enum value is the index, so the values must run from 0 without gaps up to the size
  // of the board_risks() table, which sets the size of risks_.
  Counter& c = risks_[size_t(risk)];
  std::string d = std::string(dev) + ": " + std::string(what) + " (pc " + hex32(access_pc()) + ")";
  if (c.count++ == 0) c.first = d;
  if (c.count <= kRiskTracesPerKind)
    trace_event(
        "board_risk",
        {{"risk", info.name}, {"dev", dev}, {"what", what}, {"pc", access_pc()}, {"allowed", allowed}});
  if (!settings_.fail_on_risk || allowed || risk_hit_) return;
  risk_hit_ = true;
  risk_msg_ = std::string("board risk ") + info.name + ": " + d;
  cpu_->request_stop();
}

// The bus's answer where nothing is mapped: a read gives 0 and a write is dropped. Addresses in
// the register range are counted apart from the rest, since they point to a device that has no
// model.
uint32_t Board::unmapped_access(uint32_t addr, unsigned size, bool write, uint32_t value) {
  const char* kind;
  Counter* counter;
  if (addr >= kSfrBase && addr < kSfrEnd) {
    kind = "unmodelled register";
    counter = &unmodelled_;
  } else if (write && addr - kRomBase < kRomSize) {
    kind = "write to ROM";
    counter = &unmapped_;
  } else {
    kind = "unmapped";
    counter = &unmapped_;
  }
  char desc[128];
  std::snprintf(desc, sizeof desc, "%s %s%u 0x%08x at pc 0x%08x", kind, write ? "write" : "read", size * 8,
                addr, access_pc());
  if (counter->count++ == 0) counter->first = desc;
  // Each address is traced the first few times only: a polling loop on an
  // unmodelled register would otherwise flood the trace. The count is exact.
  if (++unmapped_seen_[addr] > kUnmappedTracesPerAddress) {
    violation(desc);
    return 0;
  }
  trace_event("unmapped", {{"kind", kind},
                           {"addr", addr},
                           {"size", size},
                           {"write", write},
                           {"value", value},
                           {"pc", access_pc()}});
  violation(desc);
  return 0;
}

// Only leaves a note and stops the core. The reset itself waits for run_until, because this can be
// called in the middle of an instruction or a device's own method, whose state must not change
// underneath it.
void Board::request_reset(std::string_view why) {
  reset_requested_ = true;
  reset_reason_ = std::string(why);
  cpu_->request_stop();
}

// Called each time the idle detector finds the core in a trap, so it has to bear repetition. A
// return from main is only reported and the run goes on, while an unhandled exception also ends it
// through ended().
void Board::note_rom_trap() {
  if (cpu_->pc() == kRomTrapUnhandled && !unhandled_exception_) {
    // Nothing can come of it: the exception's handler was never installed.
    unhandled_exception_ = true;
    cpu_->request_stop();
  }
  // Keeps the first report. The exception flag is set above this test, so an exception that
  // follows a return from main still ends the run.
  if (!rom_trap_.empty()) return;
  char b[200];
  if (cpu_->pc() == kRomTrapReturned) {
    std::snprintf(b, sizeof b, "the program returned from main");
  } else {
    // The mode the exception entered names it.
    struct Kind {
      uint32_t mode;
      const char *name, *what;
    };
    static constexpr Kind kKinds[] = {
        {kModeUnd, "UND", "an undefined instruction"}, {kModeSvc, "SVC", "a software interrupt (SWI)"},
        {kModeAbt, "ABT", "a prefetch or data abort"}, {kModeIrq, "IRQ", "an interrupt (IRQ)"},
        {kModeFiq, "FIQ", "a fast interrupt (FIQ)"},
    };
    const Kind* k = nullptr;
    // The low five bits of the CPSR are the mode. Should none of the five match, k stays null and
    // the message falls back to general words.
    for (const Kind& c : kKinds)
      if ((cpu_->cpsr() & 0x1f) == c.mode) k = &c;
    std::snprintf(b, sizeof b,
                  "an exception or interrupt with no handler installed: %s (%s mode, link register 0x%08x)",
                  k ? k->what : "an exception", k ? k->name : "?", cpu_->reg(14));
  }
  rom_trap_ = std::string("the core idles in the boot ROM: ") + b;
  trace_event("rom_trap", {{"why", b}});
}

// Lists only what happened: counters at zero give no line, so a run without reports returns an
// empty list.
std::vector<std::string> Board::summary() const {
  std::vector<std::string> out;
  if (!rom_trap_.empty()) out.push_back(rom_trap_);
  auto line = [&](const char* what, const Counter& c) {
    if (c.count) out.push_back(std::to_string(c.count) + " " + what + " (first: " + c.first + ")");
  };
  line("unmapped accesses", unmapped_);
  line("accesses to unmodelled registers", unmodelled_);
  line("guest errors", guest_errors_);
  line("unimplemented features used", unimpl_);
  for (const BoardRiskInfo& info : board_risks()) {
    const Counter& c = risks_[size_t(info.risk)];
    if (!c.count) continue;
    bool allowed = std::find(settings_.risks_allowed.begin(), settings_.risks_allowed.end(), info.risk) !=
                   settings_.risks_allowed.end();
    out.push_back(std::string("board risk ") + info.name + (allowed ? " (allowed)" : "") + ": " +
                  std::to_string(c.count) + (c.count == 1 ? " time" : " times") + " (first: " + c.first +
                  ")");
  }
  return out;
}

// ---- Console ------------------------------------------------------------------------------

void Board::console_byte(uint8_t b) {
  // console_ keeps the whole output, console_line_ only what has not been traced yet.
  console_ += char(b);
  console_line_ += char(b);
  for (auto& fn : console_sinks_) fn(b);
  // The idle transmitter counts as an end of line too, so a prompt without a newline reaches the
  // trace.
  if (b == '\n' || uart0_->tx_idle()) flush_console_trace();
}

void Board::flush_console_trace() {
  if (console_line_.empty()) return;
  trace_event("console", {{"text", console_line_}});
  console_line_.clear();
}

// ---- Loading ------------------------------------------------------------------------------

bool Board::load_elf(const std::string& path, std::string* err) {
  ElfImage img;
  if (!read_elf_file(path, &img, err)) return false;
  for (const ElfSegment& s : img.segments) {
    // Every segment is checked before anything is kept, so a refused file leaves the image loaded
    // earlier in place. The ROM needs its own test because it is mapped memory too.
    uint8_t* p = bus_.host_ptr(s.vaddr, s.memsz);
    if (!p || s.vaddr - kRomBase < kRomSize) {
      char b[160];
      std::snprintf(b, sizeof b, "%s: segment at 0x%08x (%u bytes) lies outside SDRAM and SRAM", path.c_str(),
                    s.vaddr, s.memsz);
      *err = b;
      return false;
    }
  }
  image_ = std::move(img);
  elf_path_ = path;
  auto main_sym = image_.symbol("main");
  // The boot ROM's entry word gets the address of main if the image has that symbol, and the ELF
  // entry point otherwise.
  entry_ = main_sym ? *main_sym : image_.entry;
  place_image();
  return true;
}

bool Board::load_file(const std::string& path, uint32_t addr, std::string* err) {
  // The room from ADDR to the end of the SDRAM or the SRAM bounds what is read.
  uint64_t room = 0;
  // The subtraction is unsigned: an address below the base wraps to a huge number and fails the
  // same test as one past the end. An address 0x100 bytes before the end leaves a room of 0x100.
  if (addr - kRamBase < kRamSize) room = kRamBase + uint64_t(kRamSize) - addr;
  if (addr - kSramBase < kSramSize) room = kSramBase + uint64_t(kSramSize) - addr;
  char where[64];
  std::snprintf(where, sizeof where, "0x%08x", addr);
  if (room == 0) {
    *err = path + ": no SDRAM or SRAM at " + where;
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!read_file_bounded(path, room, std::string("the room from ") + where + " to the end of its memory",
                         &bytes, err))
    return false;
  if (bytes.empty()) {
    *err = path + " is empty";
    return false;
  }
  // The bytes are kept, not just copied to memory, because each reset places them again.
  loads_.push_back(Load{path, addr, std::move(bytes)});
  place_image();
  return true;
}

// Puts the images back in memory, after a load and at every reset. The order decides overlaps: ELF
// segments are written after the data images and win over them. Memory that none of these steps
// covers keeps its contents.
void Board::place_image() {
  // Fills the IRQ stack with a known byte, so that irq_stack_peak can see later how far down it
  // was used.
  std::memset(ram_.data() + (kIrqStackLow - kRamBase), kStackPaint, kIrqStackTop - kIrqStackLow);
  uint32_t e = entry_;
  // kEntryWord serves as an offset into rom_ here and as a bus address in the next line, which
  // needs the ROM to start at address 0.
  std::memcpy(rom_.data() + kEntryWord, &e, 4);
  bus_.notify_external_write(kEntryWord, 4);
  for (const Load& l : loads_) {
    std::memcpy(bus_.host_ptr(l.addr, uint32_t(l.bytes.size())), l.bytes.data(), l.bytes.size());
    // These copies bypass the bus, which must be told so that code already decoded from the old
    // contents is dropped.
    bus_.notify_external_write(l.addr, uint32_t(l.bytes.size()));
  }
  for (const ElfSegment& s : image_.segments) {
    uint8_t* p = bus_.host_ptr(s.vaddr, s.memsz);
    std::memcpy(p, s.data.data(), s.data.size());
    // The part of a segment without file data is zeroed: 0x300 bytes in memory with 0x200 in the
    // file get 0x100 zeros. The file part must not be larger than memsz, or the difference would
    // wrap.
    std::memset(p + s.data.size(), 0, s.memsz - s.data.size());
    bus_.notify_external_write(s.vaddr, s.memsz);
  }
}

// Scans up from the lowest address, since the stack grows down; the first byte that lost its paint
// marks the deepest use. In a stack of 0x100 bytes, a first change at offset 0xC0 gives 0x40.
// Pushed bytes that equal the paint cannot be told from unused ones, and each reset starts the
// measure again.
uint32_t Board::irq_stack_peak() const {
  const uint8_t* low = ram_.data() + (kIrqStackLow - kRamBase);
  for (uint32_t i = 0; i < kIrqStackTop - kIrqStackLow; ++i)
    if (low[i] != kStackPaint) return kIrqStackTop - kIrqStackLow - i;
  return 0;
}

// Writes a word from outside the program. Memory is changed directly, while a device gets a
// register write with its usual effects. ROM addresses and unmapped ones return false.
bool Board::poke32(uint32_t addr, uint32_t value) {
  if (addr - kRomBase >= kRomSize) {
    if (uint8_t* p = bus_.host_ptr(addr, 4)) {
      std::memcpy(p, &value, 4);
      bus_.notify_external_write(addr, 4);
      return true;
    }
  }
  for (const Bus::Region& r : bus_.regions())
    if (r.dev && addr - r.base < r.size) {
      r.dev->mmio_write(addr, value, 4);
      return true;
    }
  return false;
}

// ---- Running ------------------------------------------------------------------------------

void Board::reset() {
  // Devices and parts reset in the order they were built, then the core. The images go in last,
  // over whatever the program made of them.
  for (auto& d : devices_) d->reset();
  for (auto& p : parts_) p->reset();
  cpu_->reset(false);
  place_image();
}

bool Board::ended() const {
  return stopped_ || strict_hit_ || risk_hit_ || unhandled_exception_ || now() >= stop_cycle_;
}

// Returns true if the limit was reached with the board still able to go on, and false if the run
// has ended. A limit already passed still fires the events that are due.
bool Board::run_until(uint64_t limit) {
  for (;;) {
    sched_.run_due(now());
    // Looked at after the events, since one of them may ask for a reset. The continue then goes
    // through the due events again before anything executes.
    if (reset_requested_) {
      reset_requested_ = false;
      trace_event("reset", {{"why", reset_reason_}});
      reset();
      continue;
    }
    if (ended()) break;
    uint64_t target = std::min(limit, stop_cycle_);
    if (now() >= target) break;
    uint64_t stop_at = std::min(target, sched_.next_time());
    // An idle core executes nothing: time jumps to the next event or the target. At cycle 1,000
    // with an event at 5,000 and a target of 20,000, 4,000 idle cycles are added; the next pass
    // fires the event, and an interrupt it raises wakes the clock. The difference cannot wrap, as
    // due events have run and the target lies ahead.
    if (clock_->idle()) {
      if (intc_->irq_line() || intc_->fiq_line()) {
        clock_->wake();
      } else {
        cpu_->add_idle_cycles(stop_at - now());
        continue;
      }
    }
    // Set before the core starts, because the scheduler, idle and playback callbacks read these
    // three while it runs.
    slice_end_ = stop_at;
    run_target_ = target;
    in_slice_ = true;
    StopReason why = cpu_->run(stop_at);
    if ((why == StopReason::Breakpoint || why == StopReason::Watchpoint) && on_debug_stop) on_debug_stop(why);
    // Outside a slice, on_schedule must not stop the core: run_until asks for the next event time
    // anyway.
    slice_end_ = Scheduler::kNever;
    in_slice_ = false;
  }
  return !ended();
}

// ---- Save states ----------------------------------------------------------------------------

namespace {

constexpr char kStateMagic[] = "S3CEV40 STATE\n";
constexpr size_t kStateMagicSize = sizeof kStateMagic - 1;
// A state is the memory and a little more; anything much larger is no state.
constexpr uint64_t kMaxStateFileBytes = 64u << 20;

// The banks of the core's modes: r8-r14 of each, and the SPSR of each but USR.
constexpr uint32_t kBankModes[] = {kModeUsr, kModeFiq, kModeIrq, kModeSvc, kModeAbt, kModeUnd};

void save_counter(StateWriter& w, const Board::Counter& c) {
  w.u64(c.count);
  w.str(c.first);
}
void load_counter(StateReader& r, Board::Counter& c) {
  c.count = r.u64();
  c.first = r.str();
}

}  // namespace

// What shapes the board's behaviour beyond its state: a state taken under
// other settings would not go on as it did. (--rtc only sets the power-up
// date, and the idle skip changes nothing the firmware sees.)
std::string Board::settings_fingerprint() const {
  char b[256];
  const TouchPanelConfig& t = settings_.touch;
  // States are compared by this text, so a setting that changes what the guest sees has to be
  // added here. The input samples are represented by their size in bytes, two per sample, and a
  // hash.
  std::snprintf(b, sizeof b,
                "--sdram-waits %u,%u --touch-x %u,%u --touch-y %u,%u --touch-noise %u --iis-gap %s --iis-in "
                "%zu bytes (%016llx)",
                settings_.sdram_waits.n, settings_.sdram_waits.s, unsigned(t.x_at_left),
                unsigned(t.x_at_right), unsigned(t.y_at_bottom), unsigned(t.y_at_top), unsigned(t.noise),
                settings_.iis_gap_seconds ? std::to_string(*settings_.iis_gap_seconds).c_str() : "default",
                settings_.iis_input.size() * 2,
                static_cast<unsigned long long>(
                    fnv1a64(settings_.iis_input.data(), settings_.iis_input.size() * sizeof(int16_t))));
  return b;
}

// The image and the data images a state was taken with (the memory holds
// them, but a reset places them again).
uint64_t Board::image_digest() const {
  // Each hash continues from the last, so the order of segments and data images counts as well as
  // their contents. File names are left out: the same bytes loaded from another path still match.
  uint64_t h = fnv1a64(&entry_, sizeof entry_);
  for (const ElfSegment& seg : image_.segments) {
    h = fnv1a64(&seg.vaddr, 4, h);
    h = fnv1a64(&seg.memsz, 4, h);
    h = fnv1a64(seg.data.data(), seg.data.size(), h);
  }
  for (const Load& l : loads_) {
    h = fnv1a64(&l.addr, 4, h);
    h = fnv1a64(l.bytes.data(), l.bytes.size(), h);
  }
  return h;
}

// Not const, because reading the SPSRs switches the core's mode for a moment. Every field written
// here must be read by restore_state at the same place and with the same width.
std::vector<uint8_t> Board::save_state() {
  StateWriter w;
  w.begin("board");
  w.str(settings_fingerprint());
  w.u64(image_digest());
  w.u64(epochs_.size());
  for (const MclkEpoch& e : epochs_) {
    w.u64(e.cycle);
    w.f64(e.seconds);
    w.u32(e.hz);
  }
  w.str(console_);
  w.str(console_line_);
  for (const Counter* c : {&unmapped_, &unmodelled_, &guest_errors_, &unimpl_}) save_counter(w, *c);
  for (const Counter& c : risks_) save_counter(w, c);
  w.boolean(risk_hit_);
  w.str(risk_msg_);
  w.u64(unmapped_seen_.size());
  for (const auto& [addr, n] : unmapped_seen_) {
    w.u32(addr);
    w.u32(n);
  }
  w.u64(unimpl_keys_.size());
  for (const std::string& k : unimpl_keys_) w.str(k);
  w.str(rom_trap_);
  w.boolean(unhandled_exception_);
  w.boolean(strict_hit_);
  w.str(strict_msg_);
  w.boolean(reset_requested_);
  w.str(reset_reason_);
  w.end();

  w.begin("cpu");
  Cpu& c = *cpu_;
  const uint32_t cpsr = c.cpsr();
  w.u32(cpsr);
  for (unsigned n = 0; n < 16; ++n) w.u32(c.reg(n));
  for (uint32_t mode : kBankModes)
    for (unsigned n = 8; n < 15; ++n) w.u32(c.banked_reg(n, mode));
  // Each mode's SPSR is seen from that mode; the live mode is put back.
  for (uint32_t mode : kBankModes) {
    if (mode == kModeUsr) continue;
    c.set_cpsr((cpsr & ~0x1fu) | mode);
    w.u32(c.spsr());
  }
  c.set_cpsr(cpsr);
  w.u64(c.cycles());
  w.u64(c.instructions());
  w.end();

  // The ROM is left out: its contents come from the boot image and the entry word, and the digest
  // covers the latter.
  w.begin("memory");
  w.bytes(ram_.data(), ram_.size());
  w.bytes(sram_.data(), sram_.size());
  w.end();

  w.begin("scheduler");
  sched_.save(w);
  w.end();

  for (const auto& d : devices_) {
    w.begin(d->name());
    d->save(w);
    w.end();
  }
  for (const auto& p : parts_) {
    w.begin(p->name());
    p->save(w);
    w.end();
  }
  return w.data();
}

// The settings and the image are checked before anything is overwritten, so a mismatch leaves the
// board as it was. After that, fields are replaced as they are read, and a read error shows in
// r.ok() at the end.
bool Board::restore_state(const std::vector<uint8_t>& state, std::string* err) {
  StateReader r(state.data(), state.size());
  r.begin("board");
  std::string settings = r.str();
  uint64_t digest = r.u64();
  if (r.ok() && settings != settings_fingerprint()) {
    *err = "the state was saved with other board settings (" + settings + "); this run has " +
           settings_fingerprint();
    return false;
  }
  if (r.ok() && digest != image_digest()) {
    *err = "the state was saved from another image or other data images (--load, the assets) than this run's";
    return false;
  }
  epochs_.clear();
  // Testing r.ok() in the loop stops it at the first failed read, so a wrong count cannot keep it
  // going.
  for (uint64_t i = 0, n = r.u64(); i < n && r.ok(); ++i) {
    MclkEpoch e;
    e.cycle = r.u64();
    e.seconds = r.f64();
    e.hz = r.u32();
    epochs_.push_back(e);
  }
  // mclk() and seconds() take the last epoch without asking whether there is one, so the list must
  // never be empty.
  if (r.ok() && epochs_.empty()) r.fail("has no clock history");
  console_ = r.str();
  console_line_ = r.str();
  for (Counter* c : {&unmapped_, &unmodelled_, &guest_errors_, &unimpl_}) load_counter(r, *c);
  for (Counter& c : risks_) load_counter(r, c);
  risk_hit_ = r.boolean();
  risk_msg_ = r.str();
  unmapped_seen_.clear();
  for (uint64_t i = 0, n = r.u64(); i < n && r.ok(); ++i) {
    uint32_t addr = r.u32();
    unmapped_seen_[addr] = r.u32();
  }
  unimpl_keys_.clear();
  for (uint64_t i = 0, n = r.u64(); i < n && r.ok(); ++i) unimpl_keys_.push_back(r.str());
  rom_trap_ = r.str();
  unhandled_exception_ = r.boolean();
  strict_hit_ = r.boolean();
  strict_msg_ = r.str();
  reset_requested_ = r.boolean();
  reset_reason_ = r.str();
  r.end();

  r.begin("cpu");
  Cpu& c = *cpu_;
  // Rows follow kBankModes, with r8 in column 0 and r14 in column 6. USR, the first row, has no
  // SPSR, so spsr[0] stays 0 and the SPSR loops start at 1.
  uint32_t cpsr = r.u32(), regs[16], banked[6][7], spsr[6] = {};
  for (uint32_t& v : regs) v = r.u32();
  for (auto& bank : banked)
    for (uint32_t& v : bank) v = r.u32();
  for (unsigned m = 1; m < 6; ++m) spsr[m] = r.u32();
  uint64_t cycles = r.u64(), instructions = r.u64();
  r.end();
  if (r.ok()) {
    // The mode is switched to reach each SPSR, then the saved CPSR is put back before the general
    // registers, because the live mode decides which bank set_reg writes to.
    for (unsigned m = 1; m < 6; ++m) {
      c.set_cpsr((cpsr & ~0x1fu) | kBankModes[m]);
      c.set_spsr(spsr[m]);
    }
    c.set_cpsr(cpsr);
    for (unsigned m = 0; m < 6; ++m)
      for (unsigned n = 8; n < 15; ++n) c.set_banked_reg(n, kBankModes[m], banked[m][n - 8]);
    for (unsigned n = 0; n < 16; ++n) c.set_reg(n, regs[n]);
    c.set_counters(cycles, instructions);
  }

  r.begin("memory");
  r.bytes(ram_.data(), ram_.size());
  r.bytes(sram_.data(), sram_.size());
  r.end();
  // Code decoded from the memory before is gone with it.
  bus_.notify_external_write(kRamBase, kRamSize);
  bus_.notify_external_write(kSramBase, kSramSize);

  // The events are loaded before their owners, so that each device and part can take up its own
  // while it loads. Any event still without an owner after that makes the restore fail below.
  r.begin("scheduler");
  sched_.load(r);
  r.end();

  for (const auto& d : devices_) {
    r.begin(d->name());
    d->load(r);
    r.end();
  }
  for (const auto& p : parts_) {
    r.begin(p->name());
    p->load(r);
    r.end();
  }
  if (r.ok() && !r.at_end()) r.fail("holds a section this build has no part for: " + r.next_section());
  if (r.ok()) {
    std::vector<std::string> lost = sched_.unbound();
    if (!lost.empty()) r.fail("has an event no part of this build takes up: " + lost.front());
  }
  if (!r.ok()) {
    *err = r.error();
    return false;
  }
  // The stop request and the stop cycle belong to the run and not to the state, so a restored
  // board starts without either; a caller who wants a stop sets it afterwards.
  stopped_ = false;
  stop_cycle_ = Scheduler::kNever;
  return true;
}

bool Board::save_state_file(const std::string& path, std::string* err) {
  std::vector<uint8_t> payload = save_state();
  StateWriter h;
  // The header after the magic: format, build id, payload size, payload hash. restore_state_file
  // reads it in this order and works out its length from it.
  h.u32(kStateFormat);
  h.str(kBuildId);
  h.u64(payload.size());
  h.u64(fnv1a64(payload.data(), payload.size()));
  // Written beside the file and renamed over it, so a failed save leaves an
  // earlier state whole.
  std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    *err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(kStateMagic, 1, kStateMagicSize, f) == kStateMagicSize &&
            std::fwrite(h.data().data(), 1, h.data().size(), f) == h.data().size() &&
            std::fwrite(payload.data(), 1, payload.size(), f) == payload.size();
  // fclose comes first in the expression so that it runs even after a failed write. Its own result
  // counts too, since buffered data may fail to reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    *err = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool Board::restore_state_file(const std::string& path, std::string* err) {
  std::vector<uint8_t> file;
  if (!read_file_bounded(path, kMaxStateFileBytes, "no save state is that large", &file, err)) return false;
  if (file.size() < kStateMagicSize || std::memcmp(file.data(), kStateMagic, kStateMagicSize) != 0) {
    *err = path + " is not a save state of s3cev40";
    return false;
  }
  StateReader h(file.data() + kStateMagicSize, file.size() - kStateMagicSize);
  uint32_t format = h.u32();
  // An error is reported here only if the field could be read; a header cut short falls through to
  // the check for damage.
  if (h.ok() && format != kStateFormat) {
    *err = path + " is a save state of format " + std::to_string(format) + "; this build reads format " +
           std::to_string(kStateFormat);
    return false;
  }
  std::string build = h.str();
  if (h.ok() && build != kBuildId) {
    *err = path + " was saved by another build of s3cev40 (build " + build + "; this is build " + kBuildId +
           "): restore it with the build that saved it";
    return false;
  }
  uint64_t size = h.u64(), sum = h.u64();
  // The magic, 4 bytes of format, the build id with its 8-byte length, and two 8-byte numbers: a
  // 12-character id gives 14 + 4 + 8 + 12 + 16 = 54. The size test below comes before the hash,
  // which therefore never reads past the file.
  size_t header = kStateMagicSize + 4 + 8 + build.size() + 16;
  if (!h.ok() || size != file.size() - std::min(file.size(), header) ||
      fnv1a64(file.data() + header, size) != sum) {
    *err = path + " is damaged (cut short or altered)";
    return false;
  }
  std::vector<uint8_t> payload(file.begin() + long(header), file.end());
  if (!restore_state(payload, err)) {
    *err = path + ": " + *err;
    return false;
  }
  return true;
}

void Board::finish() {
  // Text not yet ended by a newline has to become a trace event before the trace is flushed.
  flush_console_trace();
  trace_.flush();
}

}  // namespace emu
