// The system bus the ARM core sees: regions of host-backed memory (fast path)
// and MMIO regions served by device callbacks, each with its wait states.
// Accesses that hit no region go to the unmapped handler (counted and traced by
// the machine), never silently ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace emu {

// A device window on the bus. Addresses passed are absolute; size is 1, 2 or 4.
// A device may stop the core or raise a data abort from inside a callback
// through Cpu::request_stop() / Cpu::raise_data_abort().
struct MmioDevice {
  virtual ~MmioDevice() = default;
  virtual uint32_t mmio_read(uint32_t addr, unsigned size) = 0;
  virtual void mmio_write(uint32_t addr, uint32_t value, unsigned size) = 0;
  // True when the value read at addr may change with the passage of virtual
  // time alone, without a scheduled event (a free-running counter such as
  // TCNTO). A polling loop that reads such an address is never fast-forwarded.
  virtual bool mmio_time_dependent(uint32_t /*addr*/) const { return false; }
  // For a time-dependent address, asked right after a read there at cycle
  // `now`: the first cycle at which a read may answer otherwise (with no write
  // and no scheduled event between). `now` (the default) when the device cannot
  // say. A polling loop whose time-dependent reads all say is fast-forwarded up
  // to the soonest of these cycles.
  virtual uint64_t mmio_stable_until(uint32_t /*addr*/, uint64_t now) const { return now; }
};

// Wait states added to every access of a region: nonsequential and sequential.
struct WaitStates {
  unsigned n = 0;
  unsigned s = 0;
};

// Default for the S3CEV40's SDRAM with the S3C44B0X's cache off, so every
// access goes out on the bus. Our choice of plausible figures, not a
// measurement: a nonsequential access pays the row/column latency (1 wait), a
// sequential one in the open row none. A board whose SDRAM is narrower or
// slower can be modelled with --sdram-waits N,S (e.g. 3,1 for a 16-bit part,
// where each word takes a second halfword access).
inline constexpr WaitStates kSdramWaitsCacheOff{1, 0};

class Bus {
 public:
  using UnmappedHandler = std::function<uint32_t(uint32_t addr, unsigned size, bool write, uint32_t value)>;

  // Host memory at [base, base + size). `host` must outlive the bus.
  void map_memory(uint32_t base, uint32_t size, uint8_t* host, bool writable, const std::string& name,
                  WaitStates ws = {});
  void map_mmio(uint32_t base, uint32_t size, MmioDevice* dev, const std::string& name, WaitStates ws = {});
  void set_unmapped_handler(UnmappedHandler h);

  // Data accesses as the core makes them (little-endian; the address is used as
  // given, the core applies ARMv4 alignment rules before calling).
  uint32_t read32(uint32_t addr);
  uint16_t read16(uint32_t addr);
  uint8_t read8(uint32_t addr);
  void write32(uint32_t addr, uint32_t v);
  void write16(uint32_t addr, uint16_t v);
  void write8(uint32_t addr, uint8_t v);

  // Host pointer to len bytes of memory at addr, or nullptr when the range is
  // not wholly inside one memory region. For loaders, DMA, the LCD, the GDB stub.
  uint8_t* host_ptr(uint32_t addr, uint32_t len);

  // Writes that bypass the core (loader, poke, DMA, debugger) must call this so
  // the core drops any decoded instructions of that range.
  void notify_external_write(uint32_t addr, uint32_t len);

  // Code tracking, in chunks of 1 KiB: the core marks the chunks it has decoded
  // instructions from. A write into a marked chunk (a store by the core, a write
  // through this bus, or one told by notify_external_write) calls on_code_write;
  // a write anywhere else costs no more than a flag test.
  static constexpr unsigned kCodeChunkShift = 10;
  void mark_code(uint32_t addr);
  void unmark_code(uint32_t addr);  // the chunk holding addr
  void clear_code();
  bool is_code(uint32_t addr) const {
    return (code_chunks_[addr >> kPageShift] >> ((addr >> kCodeChunkShift) & 63)) & 1;
  }
  // The core's own store path, for pages flagged as holding code.
  void code_store(uint32_t addr, unsigned size) {
    if (is_code(addr) || is_code(addr + size - 1)) on_code_write(addr, size);
  }

  // Wait states of the region addr lies in (0 when unmapped).
  WaitStates wait_states(uint32_t addr) const;

  // Counters the core's fast-forward relies on: stores of any kind, and reads of
  // time-dependent device registers (MmioDevice::mmio_time_dependent) whose
  // device could not say until when their value holds; for the others, the
  // soonest cycle their value may change since the core last asked
  // (take_time_horizon).
  uint64_t store_count() const { return stores_; }
  uint64_t time_dependent_reads() const { return td_reads_; }
  uint64_t take_time_horizon() {
    const uint64_t h = td_horizon_;
    td_horizon_ = UINT64_MAX;
    return h;
  }

  struct Region {
    uint32_t base, size;
    uint8_t* host;    // memory regions
    MmioDevice* dev;  // MMIO regions
    bool writable;
    WaitStates ws;
    std::string name;
  };
  const std::vector<Region>& regions() const { return regions_; }

  // Invalidation callback the core installs (decoded-instruction cache): told
  // every write into a chunk marked as code.
  std::function<void(uint32_t addr, uint32_t len)> on_code_write;

 private:
  // The core's fast path: one entry per 64 KiB page. A page wholly inside one
  // memory region is read (and, if writable, written) straight through `host`
  // (host address minus guest address); every other page takes the region search.
  static constexpr unsigned kPageShift = 16;
  // kPageCode: some chunk of the page is marked as code (code_chunks_).
  enum : uint8_t { kPageRead = 1, kPageWrite = 2, kPageWaits = 4, kPageCode = 8 };
  static constexpr uint32_t kNoRegion = ~0u;
  static constexpr uint32_t kSeveral = 1u << 31;
  struct Page {
    uintptr_t host = 0;
    uint8_t flags = 0;
    uint8_t wn = 0, ws = 0;  // valid when kPageWaits: the page lies in one region (or none)
    // The one region that touches the page, so every address of the page is
    // in it or in no region at all; or, with kSeveral, the index in `several_`
    // of the list of regions that touch it, in mapping order; or kNoRegion.
    uint32_t only = kNoRegion;
  };
  const Region* find(uint32_t addr) const;
  void rebuild_pages(uint32_t base, uint32_t size);
  uint32_t slow_read(uint32_t addr, unsigned size);
  void slow_write(uint32_t addr, uint32_t v, unsigned size);

  std::vector<Region> regions_;
  std::vector<std::vector<uint32_t>> several_;
  std::vector<Page> pages_ =
      std::vector<Page>(size_t{1} << (32 - kPageShift), Page{0, kPageWaits, 0, 0, kNoRegion});
  // One bit per 1 KiB chunk of each page: the chunk holds decoded code.
  std::vector<uint64_t> code_chunks_ = std::vector<uint64_t>(size_t{1} << (32 - kPageShift), 0);
  UnmappedHandler unmapped_;
  uint64_t stores_ = 0;
  uint64_t td_reads_ = 0;
  uint64_t td_horizon_ = UINT64_MAX;
  uint64_t map_generation_ = 0;
  friend class Cpu;
};

}  // namespace emu
