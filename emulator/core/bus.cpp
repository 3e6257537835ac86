/*
 * Routes guest accesses by address to host memory, to a device or to the unmapped handler. Mapping
 * a region records it and rebuilds the entries of the 64 KiB pages it touches. The read and write
 * calls look at the page entry first and go straight to host memory when its flags allow it, else
 * to slow_read or slow_write, which search the regions. A code mark takes the write fast path away
 * from its page, so that stores there reach the code check in slow_write.
 */
#include "core/bus.h"

#include <cstring>

namespace emu {

namespace {

// A region ends at the top of the address space at the latest: a size that
// would wrap is cut there, so no lookup can match below the base.
uint32_t clamp_size(uint32_t base, uint32_t size) {
  const uint64_t room = (uint64_t{1} << 32) - base;
  // Base 0xFFFFF000 leaves room for 0x1000 bytes, so a size of 0x2000 is cut to that. At base 0
  // the room is 2^32, more than a 32-bit size can hold, so the cast loses nothing.
  return size > room ? uint32_t(room) : size;
}

}  // namespace

void Bus::map_memory(uint32_t base, uint32_t size, uint8_t* host, bool writable, const std::string& name,
                     WaitStates ws) {
  size = clamp_size(base, size);
  regions_.push_back(Region{base, size, host, nullptr, writable, ws, name});
  // Must follow the push: the rebuild scans regions_ to find what touches each page.
  rebuild_pages(base, size);
}

void Bus::map_mmio(uint32_t base, uint32_t size, MmioDevice* dev, const std::string& name, WaitStates ws) {
  size = clamp_size(base, size);
  regions_.push_back(Region{base, size, nullptr, dev, false, ws, name});
  rebuild_pages(base, size);
}

void Bus::set_unmapped_handler(UnmappedHandler h) { unmapped_ = std::move(h); }

// The first region mapped at an address wins, so a later overlapping mapping
// cannot silently shadow an earlier one.
const Bus::Region* Bus::find(uint32_t addr) const {
  // kNoRegion has the kSeveral bit set too, so it is ruled out before that bit is tested. The
  // range tests subtract unsigned: an address below the base wraps to a large offset and fails, so
  // one comparison checks both ends.
  const uint32_t only = pages_[addr >> kPageShift].only;
  if (only != kNoRegion && !(only & kSeveral)) {
    const Region& r = regions_[only];
    return addr - r.base < r.size ? &r : nullptr;
  }
  if (only != kNoRegion) {
    for (const uint32_t k : several_[only & ~kSeveral])
      if (addr - regions_[k].base < regions_[k].size) return &regions_[k];
    return nullptr;
  }
  for (const Region& r : regions_)
    if (addr - r.base < r.size) return &r;
  return nullptr;
}

// Recomputes the pages a new region touches; the others cannot change.
void Bus::rebuild_pages(uint32_t base, uint32_t size) {
  ++map_generation_;
  if (size == 0) return;
  const uint64_t page_size = uint64_t{1} << kPageShift;
  // The end is summed in 64 bits because a region may reach the top of the address space. Base
  // 0x0C000000 with size 0x800000 gives pages 0x0C00 to 0x0C7F.
  const size_t first = base >> kPageShift, last = size_t((uint64_t(base) + size - 1) >> kPageShift);
  for (size_t i = first; i <= last; ++i) {
    const uint64_t lo = uint64_t(i) << kPageShift, hi = lo + page_size;
    const Region* only = nullptr;
    bool touched = false, whole = false, mixed = false;
    for (const Region& r : regions_) {
      const uint64_t rlo = r.base, rhi = uint64_t(r.base) + r.size;
      if (rhi <= lo || rlo >= hi) continue;
      // A second region makes the page mixed even if the two do not overlap; `only` and `whole`
      // then describe just the last one and are not used.
      if (touched) mixed = true;
      touched = true;
      only = &r;
      whole = rlo <= lo && rhi >= hi;
    }
    Page p{};
    if (touched && !mixed) {
      p.only = uint32_t(only - regions_.data());
    } else if (mixed) {
      std::vector<uint32_t> list;
      for (size_t k = 0; k < regions_.size(); ++k) {
        const uint64_t rlo = regions_[k].base, rhi = rlo + regions_[k].size;
        if (rhi > lo && rlo < hi) list.push_back(uint32_t(k));
      }
      // A page that already has a list keeps its slot in several_ and only the contents are
      // replaced.
      const uint32_t old = pages_[i].only;
      if (old != kNoRegion && (old & kSeveral)) {
        several_[old & ~kSeveral] = std::move(list);
        p.only = old;
      } else {
        p.only = kSeveral | uint32_t(several_.size());
        several_.push_back(std::move(list));
      }
    }
    if (!touched) {
      p.flags = kPageWaits;  // unmapped: no wait states
    } else if (!mixed && whole) {
      // Direct access needs one memory region over the whole page. A shared or partly covered page
      // keeps neither read, write nor wait flags, so its accesses take the region search.
      p.flags = kPageWaits;
      p.wn = uint8_t(only->ws.n);
      p.ws = uint8_t(only->ws.s);
      if (only->host) {
        p.host = reinterpret_cast<uintptr_t>(only->host) - uintptr_t(only->base);
        p.flags |= kPageRead;
        if (only->writable) p.flags |= kPageWrite;
      }
    }
    // The entry was built afresh, so the code flag is restored from the marks; without it, stores
    // into decoded code would take the fast path unnoticed.
    if (code_chunks_[i]) p.flags |= kPageCode;
    pages_[i] = p;
  }
}

void Bus::mark_code(uint32_t addr) {
  // Each page has 64 chunks, one per bit: 0x0C008400 sets bit 33 of page 0x0C00.
  code_chunks_[addr >> kPageShift] |= uint64_t{1} << ((addr >> kCodeChunkShift) & 63);
  pages_[addr >> kPageShift].flags |= kPageCode;
}

void Bus::unmark_code(uint32_t addr) {
  uint64_t& bits = code_chunks_[addr >> kPageShift];
  bits &= ~(uint64_t{1} << ((addr >> kCodeChunkShift) & 63));
  // Other chunks of the page may still hold code, so the flag goes only with the last bit.
  if (!bits) pages_[addr >> kPageShift].flags &= uint8_t(~kPageCode);
}

void Bus::clear_code() {
  for (size_t i = 0; i < code_chunks_.size(); ++i)
    if (code_chunks_[i]) {
      code_chunks_[i] = 0;
      pages_[i].flags &= uint8_t(~kPageCode);
    }
}

uint32_t Bus::slow_read(uint32_t addr, unsigned size) {
  const Region* r = find(addr);
  // The whole access must fit: 4 bytes at offset 0xFE of a 0x100-byte region go to the unmapped
  // handler.
  if (r && addr - r->base + size <= r->size) {
    if (r->host) {
      uint32_t v = 0;
      std::memcpy(&v, r->host + (addr - r->base), size);
      return v;
    }
    // This path does not ask the device how long the value holds, so the read counts as one with
    // no known limit.
    if (r->dev->mmio_time_dependent(addr)) ++td_reads_;
    return r->dev->mmio_read(addr, size);
  }
  return unmapped_ ? unmapped_(addr, size, false, 0) : 0;
}

// Writes to read-only memory go to the unmapped handler: the machine reports
// them like any other access that nothing answers.
void Bus::slow_write(uint32_t addr, uint32_t v, unsigned size) {
  ++stores_;
  const Region* r = find(addr);
  if (r && addr - r->base + size <= r->size) {
    if (r->host && r->writable) {
      std::memcpy(r->host + (addr - r->base), &v, size);
      // Called after the copy, so the callback finds the new bytes in memory.
      if (on_code_write) code_store(addr, size);
      return;
    }
    if (r->dev) {
      r->dev->mmio_write(addr, v, size);
      return;
    }
  }
  if (unmapped_) unmapped_(addr, size, true, v);
}

uint32_t Bus::read32(uint32_t addr) {
  // Only the page of the first byte is checked, so the caller must pass an aligned address; an
  // aligned word cannot cross a page.
  const Page& p = pages_[addr >> kPageShift];
  if (p.flags & kPageRead) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(p.host + addr), 4);
    return v;
  }
  return slow_read(addr, 4);
}

uint16_t Bus::read16(uint32_t addr) {
  const Page& p = pages_[addr >> kPageShift];
  if (p.flags & kPageRead) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(p.host + addr), 2);
    return v;
  }
  return uint16_t(slow_read(addr, 2));
}

uint8_t Bus::read8(uint32_t addr) {
  const Page& p = pages_[addr >> kPageShift];
  if (p.flags & kPageRead) return *reinterpret_cast<const uint8_t*>(p.host + addr);
  return uint8_t(slow_read(addr, 1));
}

void Bus::write32(uint32_t addr, uint32_t v) {
  const Page& p = pages_[addr >> kPageShift];
  // The test fails for a writable page that holds code, which sends the store to slow_write. Each
  // path counts its own store, so none is counted twice.
  if ((p.flags & (kPageWrite | kPageCode)) == kPageWrite) {
    ++stores_;
    std::memcpy(reinterpret_cast<void*>(p.host + addr), &v, 4);
    return;
  }
  slow_write(addr, v, 4);
}

void Bus::write16(uint32_t addr, uint16_t v) {
  const Page& p = pages_[addr >> kPageShift];
  if ((p.flags & (kPageWrite | kPageCode)) == kPageWrite) {
    ++stores_;
    std::memcpy(reinterpret_cast<void*>(p.host + addr), &v, 2);
    return;
  }
  slow_write(addr, v, 2);
}

void Bus::write8(uint32_t addr, uint8_t v) {
  const Page& p = pages_[addr >> kPageShift];
  if ((p.flags & (kPageWrite | kPageCode)) == kPageWrite) {
    ++stores_;
    *reinterpret_cast<uint8_t*>(p.host + addr) = v;
    return;
  }
  slow_write(addr, v, 1);
}

uint8_t* Bus::host_ptr(uint32_t addr, uint32_t len) {
  const Region* r = find(addr);
  if (!r || !r->host) return nullptr;
  // Summed in 64 bits so that a large len cannot wrap and pass the test.
  if (uint64_t(addr - r->base) + len > r->size) return nullptr;
  return r->host + (addr - r->base);
}

void Bus::notify_external_write(uint32_t addr, uint32_t len) {
  if (!on_code_write || len == 0) return;
  const uint64_t last = uint64_t(addr) + len - 1;
  // Starts at the chunk holding addr: 0x20 bytes at 0x0C0003F0 test the chunks at 0x0C000000 and
  // 0x0C000400. The first marked chunk reports the whole range once. The 64-bit counter lets the
  // loop end at the top of memory.
  for (uint64_t a = addr & ~((1u << kCodeChunkShift) - 1); a <= last && a <= 0xFFFFFFFFu;
       a += 1u << kCodeChunkShift)
    if (is_code(uint32_t(a))) {
      on_code_write(addr, len);
      return;
    }
}

WaitStates Bus::wait_states(uint32_t addr) const {
  const Page& p = pages_[addr >> kPageShift];
  if (p.flags & kPageWaits) return WaitStates{p.wn, p.ws};
  const Region* r = find(addr);
  return r ? r->ws : WaitStates{};
}

}  // namespace emu
