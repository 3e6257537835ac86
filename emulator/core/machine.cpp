/*
 * Wires the core, memories, peripherals and board parts together and runs them on virtual time
 * counted in core cycles. run_until alternates between due scheduler events and a slice of core
 * execution that ends at the next event; callbacks needing attention sooner set a flag and ask the
 * core to stop, and the loop acts on the flag. The loaders keep what they read, so that
 * place_image can write it again after each reset. UART0's bytes pass through console_byte, which
 * records them and looks for the fatal report that ends the run. Faults are counted, traced and,
 * in strict mode, turned into the end of the run.
 */
#include "core/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "board/leds.h"
#include "board/segs.h"
#include "core/fastforward.h"
#include "peripherals/clock.h"
#include "peripherals/gpio.h"
#include "peripherals/intc.h"
#include "peripherals/memctl.h"
#include "peripherals/sysctl.h"
#include "peripherals/uart.h"
#include "peripherals/watchdog.h"

namespace emu {

extern const unsigned char bootrom_image[];
extern const std::size_t bootrom_image_size;

namespace {

// Memory timing (wait states per access, nonsequential/sequential). The board's
// flash and SDRAM timings are whatever the memory controller is set to; these
// fixed figures stand for the usual settings. SDRAM with the cache off:
// kSdramWaitsCacheOff (core/bus.h), or --sdram-waits N,S.
constexpr WaitStates kRomWaits{2, 2};
constexpr WaitStates kSfrWaits{1, 1};
constexpr WaitStates kSramWaits{0, 0};

// After the fatal-error report the board keeps running this long, so the trace
// records the blinking display and LEDs.
constexpr double kFatalGraceSeconds = 1.0;

// With 8, the ninth access to an address is the first one left out of the trace.
constexpr unsigned kUnmappedTracesPerAddress = 8;

const char kFatalHead[] = "\n\n*** ERROR FATAL: ";
const char kFatalAddr[] = "\n*** DIRECCION: 0x";

std::string hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// "8,2" gives 8 nonsequential and 2 sequential wait states; "8" (no comma) and "65,1" (above 64)
// give nullopt.
std::optional<WaitStates> Machine::parse_waits(std::string_view s) {
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto n = parse_u32(s.substr(0, comma)), q = parse_u32(s.substr(comma + 1));
  if (!n || !q || *n > 64 || *q > 64) return std::nullopt;
  return WaitStates{*n, *q};
}

Machine::Machine(const MachineConfig& cfg)
    : cfg_(cfg),
      cpu_(std::make_unique<Cpu>(bus_)),
      sched_(cpu_->cycle_counter()),
      rom_(kRomSize, 0),
      ram_(kRamSize, 0),
      sram_(kSramSize, 0) {
  strict_ = cfg_.has("strict");

  std::memcpy(rom_.data(), bootrom_image, std::min<size_t>(bootrom_image_size, rom_.size()));
  bus_.map_memory(kRomBase, kRomSize, rom_.data(), false, "rom", kRomWaits);
  WaitStates ram_waits = kSdramWaitsCacheOff;
  // A value that parse_waits rejects leaves the default timing in place.
  if (auto w = parse_waits(cfg_.get("sdram-waits", ""))) ram_waits = *w;
  bus_.map_memory(kRamBase, kRamSize, ram_.data(), true, "sdram", ram_waits);
  bus_.map_memory(kSramBase, kSramSize, sram_.data(), true, "sram", kSramWaits);
  bus_.set_unmapped_handler([this](uint32_t a, unsigned size, bool write, uint32_t v) {
    return unmapped_access(a, size, write, v);
  });

  // A device access during a slice may schedule an event that falls due before the slice's planned
  // end. The end is pulled in and the core stopped, so the event is not run late. Between slices
  // nothing is needed, because run_until asks for next_time() afresh.
  sched_.on_schedule = [this](uint64_t when) {
    if (in_slice_ && when < slice_end_) {
      slice_end_ = when;
      cpu_->request_stop();
    }
  };

  // Must exist before any device is built, since mclk(), seconds() and set_mclk() read the last
  // epoch. Its rate of 0 means "not yet known", and mclk() then asks the clock model.
  epochs_.push_back(MclkEpoch{0, 0.0, 0});
  // Here and below, a raw pointer is kept before the unique_ptr is moved into its list. It stays
  // valid because the move does not relocate the object and the lists only grow.
  auto intc = std::make_unique<Intc>(*this, cpu_.get());
  intc_ = intc.get();
  add_device(std::move(intc));
  auto clock = std::make_unique<ClockPower>(*this, kCrystalHz, [this](uint32_t hz) { set_mclk(hz); });
  clock_ = clock.get();
  // The stop returns control to run_until, which tests clock_->idle() and lets time pass without
  // executing instructions.
  clock_->set_idle_hook([this] { cpu_->request_stop(); });
  add_device(std::move(clock));
  auto wdt = std::make_unique<Watchdog>(*this);
  wdt_ = wdt.get();
  add_device(std::move(wdt));
  auto gpio = std::make_unique<Gpio>(*this);
  gpio_ = gpio.get();
  add_device(std::move(gpio));
  auto uart = std::make_unique<Uart>(*this, 0, Uart::kBase0);
  uart0_ = uart.get();
  uart0_->set_sink([this](uint8_t b) { console_byte(b); });
  add_device(std::move(uart));
  add_device(std::make_unique<SysCfg>(*this));
  add_device(std::make_unique<SbusCon>(*this));
  add_device(std::make_unique<MemCtl>(*this));
  // Segs and Leds take the GPIO model by reference, so it has to be created first.
  auto segs = std::make_unique<Segs>(*this, *gpio_);
  segs_ = segs.get();
  add_device(std::move(segs));
  auto leds = std::make_unique<Leds>(*this, *gpio_);
  leds_ = leds.get();
  add_part(std::move(leds));

  cpu_->irq_vector = [this] { return intc_->acknowledge_irq(); };
  if (!cfg_.has("no-skip"))
    cpu_->on_idle = [this](uint64_t ic, uint64_t ii) {
      // A core parked at one of the boot monitor's traps is recognised here by its PC, before its
      // iterations are skipped.
      if (cpu_->pc() == kRomTrapUnhandled || cpu_->pc() == kRomTrapReturned) note_rom_trap();
      return fast_forward_iterations(*this, ic, ii);
    };

  attach_time_devices(*this);
  attach_media_devices(*this);
}

Machine::~Machine() = default;

// ---- Time ------------------------------------------------------------------------------

uint64_t Machine::now() const { return cpu_->cycles(); }

uint32_t Machine::mclk() const { return epochs_.back().hz ? epochs_.back().hz : clock_->mclk(); }

// Each epoch holds the cycle and the second at which its rate began. With 8 MHz from cycle 0 and
// 64 MHz from cycle 8000000 (1.0 s), cycle 40000000 gives 1.0 + 32000000 / 64000000 = 1.5 s.
double Machine::seconds(uint64_t cycle) const {
  // The epoch the cycle falls in (nearly always the last).
  auto it = std::upper_bound(epochs_.begin(), epochs_.end(), cycle,
                             [](uint64_t c, const MclkEpoch& e) { return c < e.cycle; });
  // upper_bound yields the first epoch that starts after the cycle, so the one before it applies.
  const MclkEpoch& e = it == epochs_.begin() ? epochs_.front() : *(it - 1);
  uint32_t hz = e.hz ? e.hz : mclk();
  return e.seconds + double(int64_t(cycle - e.cycle)) / hz;
}

uint64_t Machine::cycles_for_seconds(double s) const {
  // Written as a negation so that NaN gives 0 as well.
  if (!(s > 0)) return 0;
  // Adding 0.5 rounds to the nearest cycle. The present MCLK is used, so a later clock change does
  // not adjust a count already handed out.
  double c = s * mclk() + 0.5;
  return c >= 9e18 ? Scheduler::kNever / 2 : uint64_t(c);  // beyond any run: "for ever"
}

void Machine::set_mclk(uint32_t hz) {
  uint32_t old = epochs_.back().hz;
  if (old == hz) return;
  // The first known rate applies back to cycle 0, so it fills in the initial epoch; no event is
  // traced and no listener is called.
  if (old == 0) {
    epochs_.back().hz = hz;  // the power-on clock
    return;
  }
  // The time has to be computed while the old rate is still in force. It becomes the new epoch's
  // starting second, so virtual time does not jump at the change.
  uint64_t c = now();
  double s = seconds(c);
  // A second change in the same cycle replaces the rate in place, so no two epochs start at the
  // same cycle.
  if (epochs_.back().cycle == c)
    epochs_.back().hz = hz;
  else
    epochs_.push_back(MclkEpoch{c, s, hz});
  trace_event("mclk", {{"hz", hz}});
  for (auto& fn : mclk_listeners_) fn(old, hz);
}

void Machine::add_mclk_listener(std::function<void(uint32_t, uint32_t)> fn) {
  mclk_listeners_.push_back(std::move(fn));
}

void Machine::trace_event(std::string_view ev, std::initializer_list<Trace::Field> fields) {
  trace_.event(now_seconds(), ev, fields);
}

// ---- Interrupts and reports -----------------------------------------------------------------

void Machine::irq_pulse(unsigned bit) { intc_->request(bit); }
void Machine::irq_level(unsigned bit, bool active) { intc_->set_level(bit, active); }

// The instruction making a bus access: during an instruction the core's PC
// already names the next one.
uint32_t Machine::access_pc() const { return cpu_->pc() - (cpu_->thumb() ? 2 : 4); }

// Only the first violation is kept. The flag makes ended() true, and the stop request brings the
// core back to the loop that checks it.
void Machine::violation(const std::string& what) {
  if (!strict_ || strict_hit_) return;
  strict_hit_ = true;
  strict_msg_ = what;
  cpu_->request_stop();
}

// Counts and traces every occurrence, unlike unimplemented(), which reports a given device and
// text once.
void Machine::guest_error(std::string_view dev, std::string_view what) {
  std::string d = std::string(dev) + ": " + std::string(what) + " (pc " + hex32(access_pc()) + ")";
  if (guest_errors_.count++ == 0) guest_errors_.first = d;
  trace_event("guest_error", {{"dev", dev}, {"what", what}, {"pc", access_pc()}});
  violation("guest error: " + d);
}

void Machine::unimplemented(std::string_view dev, std::string_view what) {
  std::string key = std::string(dev) + ": " + std::string(what);
  // Repeats return here, so the counter holds the number of distinct features and not the number
  // of uses.
  if (std::find(unimpl_keys_.begin(), unimpl_keys_.end(), key) != unimpl_keys_.end()) return;
  unimpl_keys_.push_back(key);
  if (unimpl_.count++ == 0) unimpl_.first = key;
  trace_event("unimplemented", {{"dev", dev}, {"what", what}});
  violation("unimplemented: " + key);
}

// Sorts the access into one of two counters, special-function registers apart from everything
// else, and returns 0 as the value a read sees.
uint32_t Machine::unmapped_access(uint32_t addr, unsigned size, bool write, uint32_t value) {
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

// Only notes the request. The caller may be a model in the middle of a bus access, so the reset
// itself waits until run_until is between slices.
void Machine::request_reset(std::string_view why) {
  reset_requested_ = true;
  reset_reason_ = std::string(why);
  cpu_->request_stop();
}

void Machine::note_rom_trap() {
  // The first trap is the one reported; later calls change nothing.
  if (!rom_trap_.empty()) return;
  char b[200];
  if (cpu_->pc() == kRomTrapReturned) {
    std::snprintf(b, sizeof b, "the program returned from main");
  } else {
    // Indexed by the CPSR mode number less 0x10: mode 0x13 gives index 3, "SVC". Modes with an
    // empty name, and those outside the table, print as "?".
    static const char* const kModes[] = {"USR", "FIQ", "IRQ", "SVC", "", "", "", "ABT", "", "", "", "UND"};
    uint32_t mode = cpu_->cpsr() & 0x1f;
    const char* name = mode >= 0x10 && mode <= 0x1b ? kModes[mode - 0x10] : "";
    std::snprintf(b, sizeof b,
                  "an exception or interrupt with no handler installed (%s mode, link register 0x%08x)",
                  *name ? name : "?", cpu_->reg(14));
  }
  rom_trap_ = std::string("the core idles in the boot ROM: ") + b;
  trace_event("rom_trap", {{"why", b}});
}

std::vector<std::string> Machine::summary() const {
  std::vector<std::string> out;
  if (!rom_trap_.empty()) out.push_back(rom_trap_);
  auto line = [&](const char* what, const Counter& c) {
    if (c.count) out.push_back(std::to_string(c.count) + " " + what + " (first: " + c.first + ")");
  };
  line("unmapped accesses", unmapped_);
  line("accesses to unmodelled registers", unmodelled_);
  line("guest errors", guest_errors_);
  line("unimplemented features used", unimpl_);
  if (cfg_.has("stack-report"))
    out.push_back("IRQ stack peak: " + std::to_string(irq_stack_peak()) + " bytes of " +
                  std::to_string(kIrqStackTop - kIrqStackLow));
  return out;
}

// ---- Devices -----------------------------------------------------------------------------

Peripheral& Machine::add_device(std::unique_ptr<Peripheral> dev) {
  // The bus holds a plain pointer to the device, so the object must live on in `devices_` for as
  // long as it is mapped.
  bus_.map_mmio(dev->base(), dev->size(), dev.get(), dev->name(), kSfrWaits);
  devices_.push_back(std::move(dev));
  return *devices_.back();
}

void Machine::add_part(std::unique_ptr<BoardPart> part) { parts_.push_back(std::move(part)); }

// ---- Console ------------------------------------------------------------------------------

void Machine::console_byte(uint8_t b) {
  // `console_` keeps all output, since the fatal search works on offsets into it; `console_line_`
  // holds only the text not yet traced.
  console_ += char(b);
  console_line_ += char(b);
  for (auto& fn : console_sinks_) fn(b);
  // The idle test also gets text without a line end, such as a prompt, into the trace.
  if (b == '\n' || uart0_->tx_idle()) flush_console_trace();
  check_fatal_complete();
}

void Machine::flush_console_trace() {
  if (console_line_.empty()) return;
  trace_event("console", {{"text", console_line_}});
  console_line_.clear();
}

// The fatal-error report is complete once its address has at least one digit
// and the transmitter has fallen silent after it.
void Machine::check_fatal_complete() {
  if (fatal_) return;
  if (fatal_addr_pos_ == std::string::npos) {
    size_t head = console_.find(kFatalHead, fatal_scan_);
    if (head == std::string::npos) {
      // The next search starts one marker length before the end, so a marker still arriving byte
      // by byte is found without searching older output again. sizeof counts the terminating NUL,
      // hence the - 1.
      if (console_.size() >= sizeof kFatalHead) fatal_scan_ = console_.size() - (sizeof kFatalHead - 1);
      return;
    }
    size_t addr = console_.find(kFatalAddr, head + sizeof kFatalHead - 1);
    // The head's position is not stored yet. `fatal_scan_` has not moved past it, so the next
    // byte's call finds it again.
    if (addr == std::string::npos) return;
    fatal_head_pos_ = head;
    fatal_addr_pos_ = addr + sizeof kFatalAddr - 1;
  }
  size_t end = fatal_addr_pos_;
  while (end < console_.size() && is_hex(console_[end])) ++end;
  if (end == fatal_addr_pos_ || !uart0_->tx_idle()) return;
  size_t msg = fatal_head_pos_ + sizeof kFatalHead - 1;
  // The message runs from the end of the first marker to the start of the second;
  // `fatal_addr_pos_` points just past the second, so its length is taken off.
  fatal_msg_ = console_.substr(msg, fatal_addr_pos_ - (sizeof kFatalAddr - 1) - msg);
  fatal_addr_ = console_.substr(fatal_addr_pos_, end - fatal_addr_pos_);
  fatal_ = true;
  fatal_stop_cycle_ = now() + cycles_for_seconds(kFatalGraceSeconds);
  flush_console_trace();
  trace_event("fatal", {{"message", fatal_msg_}, {"address", fatal_addr_}});
}

// ---- Loading ------------------------------------------------------------------------------

bool Machine::load_elf(const std::string& path, std::string* err) {
  ElfImage img;
  if (!read_elf_file(path, &img, err)) return false;
  for (const ElfSegment& s : img.segments) {
    uint8_t* p = bus_.host_ptr(s.vaddr, s.memsz);
    // Refuses ROM even if the bus has host memory there. The subtraction is unsigned, so one
    // comparison covers both ends of the range: 0x0c000000 is not below 0x00200000 and passes.
    if (!p || s.vaddr - kRomBase < kRomSize) {
      char b[160];
      std::snprintf(b, sizeof b, "%s: segment at 0x%08x (%u bytes) lies outside SDRAM and SRAM", path.c_str(),
                    s.vaddr, s.memsz);
      *err = b;
      return false;
    }
  }
  // Replaced only after each segment has passed, so a refused file leaves the previous program
  // loaded. place_image relies on this check and uses host_ptr's result untested.
  image_ = std::move(img);
  elf_path_ = path;
  auto main_sym = image_.symbol("main");
  entry_ = main_sym ? *main_sym : image_.entry;
  place_image();
  return true;
}

bool Machine::load_file(const std::string& path, uint32_t addr, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || !bus_.host_ptr(addr, uint32_t(bytes.size())) || addr - kRomBase < kRomSize) {
    char b[200];
    std::snprintf(b, sizeof b, "%s (%zu bytes) does not fit in memory at 0x%08x", path.c_str(), bytes.size(),
                  addr);
    *err = bytes.empty() ? path + " is empty" : std::string(b);
    return false;
  }
  // The bytes are kept, not just the path, so a reset restores the same data even if the file has
  // changed since.
  loads_.push_back(Load{path, addr, std::move(bytes)});
  place_image();
  return true;
}

// Later writes win where ranges overlap: stack paint first, then loaded files in the order they
// were added, then the ELF segments. Memory outside these ranges is left as it is.
void Machine::place_image() {
  std::memset(ram_.data() + (kIrqStackLow - kRamBase), kStackPaint, kIrqStackTop - kIrqStackLow);
  uint32_t e = entry_;
  std::memcpy(rom_.data() + kEntryWord, &e, 4);
  bus_.notify_external_write(kEntryWord, 4);
  for (const Load& l : loads_) {
    std::memcpy(bus_.host_ptr(l.addr, uint32_t(l.bytes.size())), l.bytes.data(), l.bytes.size());
    bus_.notify_external_write(l.addr, uint32_t(l.bytes.size()));
  }
  for (const ElfSegment& s : image_.segments) {
    uint8_t* p = bus_.host_ptr(s.vaddr, s.memsz);
    std::memcpy(p, s.data.data(), s.data.size());
    // The ELF format leaves .bss out of the file. Zeroing it here matters on a reset too, when the
    // earlier run may have written there.
    std::memset(p + s.data.size(), 0, s.memsz - s.data.size());
    bus_.notify_external_write(s.vaddr, s.memsz);
  }
}

// The stack grows down, so the scan goes up from its low end and the first byte without paint
// marks the deepest use. Of 65536 bytes, a first change at offset 65436 gives a peak of 100. A
// stored byte that happens to equal the paint looks unused.
uint32_t Machine::irq_stack_peak() const {
  const uint8_t* low = ram_.data() + (kIrqStackLow - kRamBase);
  for (uint32_t i = 0; i < kIrqStackTop - kIrqStackLow; ++i)
    if (low[i] != kStackPaint) return kIrqStackTop - kIrqStackLow - i;
  return 0;
}

bool Machine::poke32(uint32_t addr, uint32_t value) {
  // ROM is kept off the direct memory path; such an address goes on to the device search below.
  if (addr - kRomBase >= kRomSize) {
    if (uint8_t* p = bus_.host_ptr(addr, 4)) {
      std::memcpy(p, &value, 4);
      bus_.notify_external_write(addr, 4);
      return true;
    }
  }
  for (const Bus::Region& r : bus_.regions())
    if (r.dev && addr - r.base < r.size) {
      // The model's own write handler runs, so the poke has the register's side effects and not
      // just a changed value.
      r.dev->mmio_write(addr, value, 4);
      return true;
    }
  return false;
}

// ---- Running ------------------------------------------------------------------------------

void Machine::reset() {
  // Models, parts, core and loaded images start again; the counters, console text and any fatal or
  // strict state carry over.
  for (auto& d : devices_) d->reset();
  for (auto& p : parts_) p->reset();
  cpu_->reset(false);
  place_image();
}

bool Machine::ended() const { return stopped_ || strict_hit_ || (fatal_ && now() >= fatal_stop_cycle_); }

bool Machine::run_until(uint64_t limit) {
  for (;;) {
    // Due events go first, because they may request a reset, end the run or raise an interrupt,
    // all of which are tested below.
    sched_.run_due(now());
    if (reset_requested_) {
      reset_requested_ = false;
      trace_event("reset", {{"why", reset_reason_}});
      reset();
      continue;
    }
    if (ended()) break;
    // After a fatal report the run goes no further than the end of the grace period, even when the
    // limit is later.
    uint64_t target = fatal_ ? std::min(limit, fatal_stop_cycle_) : limit;
    if (now() >= target) break;
    uint64_t stop_at = std::min(target, sched_.next_time());
    if (clock_->idle()) {
      if (intc_->irq_line() || intc_->fiq_line()) {
        clock_->wake();
      } else {
        // With no interrupt pending, time jumps to the next point of interest. At cycle 1000, with
        // an event at 5000 and a limit of 9000, 4000 cycles are added and the next pass runs the
        // event, which may raise the line that wakes the core.
        cpu_->add_idle_cycles(stop_at - now());
        continue;
      }
    }
    // Set before the core runs, since the scheduling callback and slice_end() both read it during
    // the slice.
    slice_end_ = stop_at;
    in_slice_ = true;
    StopReason why = cpu_->run(stop_at);
    if ((why == StopReason::Breakpoint || why == StopReason::Watchpoint) && on_debug_stop) on_debug_stop(why);
    // Back to kNever with the flag cleared, so that events scheduled between slices do not ask the
    // core to stop.
    slice_end_ = Scheduler::kNever;
    in_slice_ = false;
  }
  // Run once per run_until call, however many core slices the loop needed.
  for (auto& h : slice_hooks_) h();
  return !ended();
}

void Machine::run_exit_hooks() {
  // Pending console text is traced before the hooks run, and the trace is flushed after them so
  // that events they add are written too.
  flush_console_trace();
  for (auto& h : exit_hooks_) h();
  // Clearing the list keeps a second call from running the hooks again.
  exit_hooks_.clear();
  trace_.flush();
}

}  // namespace emu
