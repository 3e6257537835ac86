/*
 * Simulates the firmware's memory-mapped hardware inside a native test program. The port functions
 * are what firmware code calls, the testbus functions are how a test prepares answers and inspects
 * results, and both sides meet in one State object returned by st(). A register access is masked
 * to its width and logged, and hooks let the test react as a device would. Fixed memory addresses
 * take another path, through bus_mem and bus_addr_of, which translate between 32-bit board
 * addresses and host pointers and log nothing.
 */
#include "testbus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace {

struct State {
  std::vector<testbus::Access> log;
  std::map<uint32_t, uint32_t> regs;
  std::map<uint32_t, std::deque<uint32_t>> scripts;
  std::map<uint32_t, std::function<uint32_t()>> read_hooks;
  std::map<uint32_t, std::function<void(uint32_t)>> write_hooks;
  std::map<uint32_t, port::isr_t> vectors;
  // Host memory behind the board's SDRAM (fixed addresses: vector table, images).
  std::unique_ptr<uint8_t[]> sdram;
  // Host objects given a fake board address by addr_of (framebuffer and the like).
  std::map<uint32_t, std::pair<const uint8_t*, uint32_t>> aliases;  // fake base -> (host, len)
  uint32_t next_alias = 0x0c180000;                                 // outside every fixed image
  uint32_t cpsr = 0xd3;
  std::function<void()> relax_hook;
  uint64_t relaxes = 0;
  std::function<void(uint32_t)> spin_hook;
};

// Built on first use, so calls made during static initialisation also find a constructed state.
State& st() {
  static State s;
  return s;
}

constexpr uint32_t kSdramBase = 0x0c000000;
constexpr uint32_t kSdramSize = 0x00800000;

}  // namespace

namespace testbus {

// Frees the SDRAM block and forgets the aliases, so pointers into SDRAM and fake addresses
// obtained earlier must not be used afterwards.
void reset() { st() = State{}; }
// Refers to the live log, which later accesses extend; writes() and accesses_to() return copies.
const std::vector<Access>& log() { return st().log; }
void clear_log() { st().log.clear(); }

std::vector<Access> writes() {
  std::vector<Access> w;
  for (auto& a : st().log)
    if (a.kind == 'W') w.push_back(a);
  return w;
}

std::vector<uint32_t> writes_to(uint32_t addr) {
  std::vector<uint32_t> w;
  for (auto& a : st().log)
    if (a.kind == 'W' && a.addr == addr) w.push_back(a.value);
  return w;
}

std::vector<Access> accesses_to(const std::vector<uint32_t>& addrs) {
  std::vector<Access> r;
  for (auto& a : st().log)
    for (uint32_t x : addrs)
      if (a.addr == x) r.push_back(a);
  return r;
}

// Changes the register without a log entry or a write hook call.
void set(uint32_t addr, uint32_t value) { st().regs[addr] = value; }
uint32_t get(uint32_t addr) {
  auto it = st().regs.find(addr);
  return it == st().regs.end() ? 0 : it->second;
}
void script(uint32_t addr, std::vector<uint32_t> values) {
  // Appends to what is still queued, so successive calls chain their values.
  auto& q = st().scripts[addr];
  for (auto v : values) q.push_back(v);
}
void on_read(uint32_t addr, std::function<uint32_t()> fn) { st().read_hooks[addr] = std::move(fn); }
void on_write(uint32_t addr, std::function<void(uint32_t)> fn) { st().write_hooks[addr] = std::move(fn); }

port::isr_t vector(uint32_t addr) {
  auto it = st().vectors.find(addr);
  return it == st().vectors.end() ? nullptr : it->second;
}

void set_cpsr(uint32_t v) { st().cpsr = v; }
uint32_t cpsr() { return st().cpsr; }
void on_relax(std::function<void()> fn) { st().relax_hook = std::move(fn); }
uint64_t relax_count() { return st().relaxes; }
void on_spin(std::function<void(uint32_t)> fn) { st().spin_hook = std::move(fn); }

}  // namespace testbus

namespace port {

// Size 1 gives 0xff and size 2 gives 0xffff; size 4 is handled apart because shifting a 32-bit
// value by 32 is undefined.
static uint32_t mask_of(unsigned size) { return size >= 4 ? 0xffffffffu : ((1u << (8 * size)) - 1); }

uint32_t bus_read(uint32_t addr, unsigned size) {
  auto& s = st();
  uint32_t v;
  auto sc = s.scripts.find(addr);
  if (sc != s.scripts.end() && !sc->second.empty()) {
    v = sc->second.front();
    sc->second.pop_front();
  } else if (auto h = s.read_hooks.find(addr); h != s.read_hooks.end()) {
    v = h->second();
  } else {
    v = testbus::get(addr);
  }
  v &= mask_of(size);
  // Logged after the hook has run, so accesses the hook itself makes appear before this one.
  s.log.push_back({'R', addr, v, size});
  return v;
}

void bus_write(uint32_t addr, uint32_t value, unsigned size) {
  auto& s = st();
  value &= mask_of(size);
  s.log.push_back({'W', addr, value, size});
  // Stored before the hook runs, so the hook can replace the value with testbus::set, as a
  // self-clearing bit would need.
  s.regs[addr] = value;
  if (auto h = s.write_hooks.find(addr); h != s.write_hooks.end()) h->second(value);
}

void bus_store_vector(uint32_t addr, isr_t f) {
  st().vectors[addr] = f;
  // The log shows value 0; the handler itself is obtained through testbus::vector.
  st().log.push_back({'W', addr, 0, 4});
}
isr_t bus_load_vector(uint32_t addr) { return testbus::vector(addr); }

void* bus_mem(uint32_t addr) {
  auto& s = st();
  // An address handed out by addr_of maps back to its host object.
  auto it = s.aliases.upper_bound(addr);
  // upper_bound gives the first base above addr, so the entry before it is the only candidate.
  if (it != s.aliases.begin()) {
    --it;
    if (addr - it->first < it->second.second)
      return const_cast<uint8_t*>(it->second.first) + (addr - it->first);
  }
  // Unsigned wraparound lets one comparison reject both sides: 0x0bffffff minus the base becomes
  // 0xffffffff.
  if (addr - kSdramBase >= kSdramSize) {
    std::fprintf(stderr, "testbus: fixed address 0x%08x is not SDRAM\n", addr);
    std::abort();
  }
  if (!s.sdram) s.sdram.reset(new uint8_t[kSdramSize]());
  return s.sdram.get() + (addr - kSdramBase);
}

uint32_t bus_addr_of(const void* p) {
  auto& s = st();
  auto* b = static_cast<const uint8_t*>(p);
  if (s.sdram && b >= s.sdram.get() && b < s.sdram.get() + kSdramSize)
    return kSdramBase + uint32_t(b - s.sdram.get());
  for (auto& [fake, host] : s.aliases)
    if (b >= host.first && b < host.first + host.second) return fake + uint32_t(b - host.first);
  // A new host object (e.g. the framebuffer): give it a fake, 4 MiB-bank-safe
  // address. The length is unknown here; reserve 64 KiB.
  uint32_t fake = s.next_alias;
  // The first object gets 0x0c180000 and the next 0x0c190000; a pointer 0x20 bytes into the first
  // yields 0x0c180020.
  s.next_alias += 0x10000;
  s.aliases[fake] = {b, 0x10000};
  return fake;
}

uint32_t read_cpsr() { return st().cpsr; }
// Replaces just the low byte: 0x600000d3 written with 0x13 becomes 0x60000013.
void write_cpsr_c(uint32_t v) { st().cpsr = (st().cpsr & ~0xffu) | (v & 0xffu); }
void relax() {
  auto& s = st();
  ++s.relaxes;
  if (s.relax_hook) s.relax_hook();
}
void spin(uint32_t turns) {
  auto& s = st();
  if (s.spin_hook) s.spin_hook(turns);
}

}  // namespace port
