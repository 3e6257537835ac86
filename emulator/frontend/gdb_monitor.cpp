/*
 * Carries out the text commands a debugger sends through the stub, by acting on the board and
 * describing in a Reply what should happen next. run_monitor_command() splits the line into words
 * and picks the command; the memory commands parse their numbers, check alignment and range, then
 * go through the bus's region table, so memory is reached by its host pointer and device registers
 * by their handlers. The board is not run or held here: Reply::board and wait_seconds carry that
 * request back to the caller.
 */
#include "frontend/gdb_monitor.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "frontend/registry.h"

namespace emu {

namespace {

using Reply = GdbStub::MonitorReply;

// The most units an md* command shows.
constexpr uint64_t kMaxShown = 65536;

constexpr const char* kHelp =
    "reset [run|halt|init]   power-on reset; run (the default) leaves the board running, halt and init "
    "hold it\n"
    "halt                    hold the board for GDB\n"
    "resume [ADDR]           let it run on its own (from ADDR)\n"
    "sleep MS                MS milliseconds of virtual time pass while it runs\n"
    "mww|mwh|mwb [phys] ADDR VALUE [COUNT]   write words, halfwords or bytes\n"
    "mdw|mdh|mdb [phys] ADDR [COUNT]         show them\n"
    "help                    this list\n";

Reply failed(std::string why) {
  Reply r;
  r.output = std::move(why) + "\n";
  r.ok = false;
  return r;
}

// Splits at blanks and tabs; runs of them count as one separator, and an empty or blank line gives
// no words, which run_monitor_command() answers with the help text.
std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) w.emplace_back(s.substr(start, i - start));
  }
  return w;
}

std::string hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

const char* mode_name(uint32_t cpsr) {
  switch (cpsr & 0x1f) {
    case kModeUsr:
      return "User";
    case kModeFiq:
      return "FIQ";
    case kModeIrq:
      return "IRQ";
    case kModeSvc:
      return "Supervisor";
    case kModeAbt:
      return "Abort";
    case kModeUnd:
      return "Undefined";
    case kModeSys:
      return "System";
    default:
      return "unknown";
  }
}

// What answers a whole access of `size` bytes at `addr`.
const Bus::Region* region_of(Bus& bus, uint32_t addr, unsigned size) {
  // An address below the base wraps to a large unsigned difference and so fails the first test.
  // The second sum is 64-bit, so an access that starts inside but crosses the region's end is
  // refused rather than wrapped.
  for (const Bus::Region& r : bus.regions())
    if (addr - r.base < r.size && uint64_t(addr - r.base) + size <= r.size) return &r;
  return nullptr;
}

// An empty string means the access may go ahead. Callers must ask this before read_unit() or
// write_unit(), which use the region without testing it for null. The read-only test covers
// host-backed regions; devices get the write whatever their flag.
std::string access_error(Bus& bus, uint32_t addr, unsigned size, bool write) {
  const Bus::Region* r = region_of(bus, addr, size);
  if (!r) return "nothing answers at " + hex32(addr);
  if (write && r->host && !r->writable) return hex32(addr) + " is in the " + r->name + ", which is read-only";
  return "";
}

uint32_t read_unit(Bus& bus, uint32_t addr, unsigned size) {
  const Bus::Region* r = region_of(bus, addr, size);
  if (r->dev) return r->dev->mmio_read(addr, size);
  // Zeroed first because a byte or halfword fills just the low part of v on a little-endian host.
  uint32_t v = 0;
  std::memcpy(&v, r->host + (addr - r->base), size);
  return v;
}

void write_unit(Bus& bus, uint32_t addr, unsigned size, uint32_t v) {
  const Bus::Region* r = region_of(bus, addr, size);
  if (r->dev) {
    r->dev->mmio_write(addr, v, size);
    return;
  }
  std::memcpy(r->host + (addr - r->base), &v, size);
  // The copy bypasses the bus's own write path, so the bus is told which bytes changed.
  bus.notify_external_write(addr, size);
}

// [phys] ADDR then the numbers after it.
bool parse_numbers(const std::vector<std::string>& w, size_t from, std::vector<uint32_t>* out,
                   std::string* err) {
  if (from < w.size() && w[from] == "phys") ++from;
  for (size_t i = from; i < w.size(); ++i) {
    auto n = parse_u32(w[i]);
    if (!n) {
      *err = w[0] + ": \"" + w[i] + "\" is not a number";
      return false;
    }
    out->push_back(*n);
  }
  return true;
}

unsigned unit_size(char c) { return c == 'w' ? 4 : c == 'h' ? 2 : 1; }

Reply memory_write(Board& b, const std::vector<std::string>& w) {
  const unsigned size = unit_size(w[0][2]);
  std::vector<uint32_t> n;
  std::string err;
  if (!parse_numbers(w, 1, &n, &err)) return failed(err);
  if (n.size() < 2 || n.size() > 3) return failed("usage: " + w[0] + " [phys] ADDR VALUE [COUNT]");
  const uint32_t addr = n[0], value = n[1];
  const uint64_t count = n.size() == 3 ? n[2] : 1;
  if (addr % size) return failed(w[0] + ": " + hex32(addr) + " is not aligned to " + std::to_string(size));
  // For mwb, 0x100 >> 8 is 1, so it is refused; 0xff gives 0 and passes. Words skip the test,
  // since a shift by 32 would be undefined.
  if (size < 4 && value >> (8 * size)) return failed(w[0] + ": " + hex32(value) + " does not fit");
  // The sum is 64-bit: one word at 0xfffffffc ends exactly at 0x100000000 and is allowed, two
  // words are not.
  if (addr + count * size > (uint64_t(1) << 32))
    return failed(w[0] + ": the range runs past the address space");
  Bus& bus = b.bus();
  // A range inside one memory: filled at once.
  const Bus::Region* r =
      count ? region_of(bus, addr, unsigned(std::min<uint64_t>(count * size, 0xffffffffu))) : nullptr;
  // Copies straight into host memory and notifies the bus once for the whole range. Devices,
  // read-only memory and ranges that span regions take the unit-by-unit path below.
  if (r && r->host && r->writable) {
    uint8_t* p = r->host + (addr - r->base);
    for (uint64_t i = 0; i < count; ++i) std::memcpy(p + i * size, &value, size);
    bus.notify_external_write(addr, uint32_t(count * size));
    return {};
  }
  // Units are checked as they are reached, so a failure part way leaves the earlier ones written
  // and the message says how many. A COUNT of zero writes nothing and reports no error.
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t a = uint32_t(addr + i * size);
    if (std::string e = access_error(bus, a, size, true); !e.empty())
      return failed(w[0] + ": " + e + (i ? " (" + std::to_string(i) + " written before it)" : ""));
    write_unit(bus, a, size, value);
  }
  return {};
}

Reply memory_show(Board& b, const std::vector<std::string>& w) {
  const unsigned size = unit_size(w[0][2]);
  std::vector<uint32_t> n;
  std::string err;
  if (!parse_numbers(w, 1, &n, &err)) return failed(err);
  if (n.empty() || n.size() > 2) return failed("usage: " + w[0] + " [phys] ADDR [COUNT]");
  const uint32_t addr = n[0];
  const uint64_t count = n.size() == 2 ? n[1] : 1;
  if (addr % size) return failed(w[0] + ": " + hex32(addr) + " is not aligned to " + std::to_string(size));
  if (count > kMaxShown) return failed(w[0] + ": at most " + std::to_string(kMaxShown) + " at a time");
  if (addr + count * size > (uint64_t(1) << 32))
    return failed(w[0] + ": the range runs past the address space");
  Reply r;
  // A line covers 32 bytes of memory: 8 words, 16 halfwords or 32 single bytes.
  const unsigned per_line = 32 / size;
  Bus& bus = b.bus();
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t a = uint32_t(addr + i * size);
    if (std::string e = access_error(bus, a, size, false); !e.empty()) {
      // Ends a half-filled line first, so values already shown stay in the reply with the error on
      // its own line.
      r.output += (r.output.empty() || r.output.back() == '\n' ? "" : "\n") + e + "\n";
      r.ok = false;
      return r;
    }
    if (i % per_line == 0) r.output += (i ? "\n" : "") + hex32(a) + ":";
    char v[16];
    std::snprintf(v, sizeof v, " %0*x", int(2 * size), read_unit(bus, a, size));
    r.output += v;
  }
  if (count) r.output += "\n";
  return r;
}

std::string halted_text(Board& b) {
  Cpu& c = b.cpu();
  char t[160];
  std::snprintf(t, sizeof t, "target halted in %s state, current mode: %s\ncpsr: 0x%08x pc: 0x%08x\n",
                c.thumb() ? "Thumb" : "ARM", mode_name(c.cpsr()), c.cpsr(), c.pc());
  return t;
}

}  // namespace

Reply run_monitor_command(Board& b, std::string_view command) {
  const std::vector<std::string> w = words_of(command);
  if (w.empty() || w[0] == "help") {
    Reply r;
    r.output = kHelp;
    return r;
  }
  const std::string& cmd = w[0];
  if (cmd == "reset") {
    const std::string how = w.size() > 1 ? w[1] : "run";
    if (w.size() > 2 || (how != "run" && how != "halt" && how != "init"))
      return failed("usage: reset [run|halt|init]");
    b.trace_event("reset", {{"why", "monitor reset " + how + " (GDB)"}});
    b.reset();
    Reply r;
    if (how == "run") {
      r.board = Reply::Board::Run;
    } else {
      r.board = Reply::Board::Hold;
      // Read after the reset, so the text shows the state the board restarts in.
      r.output = halted_text(b);
    }
    return r;
  }
  if (cmd == "halt") {
    if (w.size() > 1) return failed("usage: halt");
    Reply r;
    r.board = Reply::Board::Hold;
    r.output = halted_text(b);
    return r;
  }
  if (cmd == "resume") {
    if (w.size() > 2) return failed("usage: resume [ADDR]");
    if (w.size() == 2) {
      auto a = parse_u32(w[1]);
      if (!a) return failed("resume: \"" + w[1] + "\" is not an address");
      b.cpu().set_pc(*a);
    }
    Reply r;
    r.board = Reply::Board::Run;
    return r;
  }
  if (cmd == "sleep") {
    // A missing, extra or malformed number ends in the same usage error. "sleep 250" gives 0.25 s;
    // the wait itself is left to the caller.
    auto ms = w.size() == 2 ? parse_u32(w[1]) : std::nullopt;
    if (!ms) return failed("usage: sleep MS");
    Reply r;
    r.wait_seconds = *ms / 1000.0;
    return r;
  }
  if (cmd.size() == 3 && cmd[0] == 'm' && (cmd[1] == 'w' || cmd[1] == 'd') &&
      (cmd[2] == 'w' || cmd[2] == 'h' || cmd[2] == 'b'))
    return cmd[1] == 'w' ? memory_write(b, w) : memory_show(b, w);
  return failed("unknown monitor command \"" + cmd + "\" (monitor help lists them)");
}

}  // namespace emu
