// A machine context for the board models' tests: the shared test context
// (context_fixture.h) with a real interrupt controller behind
// irq_pulse/irq_level (no core attached), and a record of resets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context_fixture.h"
#include "peripherals/intc.h"

namespace emu::test {

class BoardContext : public TestContext {
 public:
  void irq_pulse(unsigned bit) override { intc.request(bit); }
  void irq_level(unsigned bit, bool active) override { intc.set_level(bit, active); }
  void request_reset(std::string_view why) override { resets.push_back(std::string(why)); }

  // Register access through a model's MMIO interface, by absolute address.
  static uint32_t rd(MmioDevice& d, uint32_t addr) { return d.mmio_read(addr, 4); }
  static void wr(MmioDevice& d, uint32_t addr, uint32_t v) { d.mmio_write(addr, v, 4); }

  Intc intc{*this, nullptr};
  std::vector<std::string> resets;
};

// Register addresses (S3C44B0X).
inline constexpr uint32_t INTCON = 0x01e00000, INTPND = 0x01e00004, INTMOD = 0x01e00008, INTMSK = 0x01e0000c,
                          I_PSLV = 0x01e00010, I_PMST = 0x01e00014, I_CSLV = 0x01e00018, I_CMST = 0x01e0001c,
                          I_ISPR = 0x01e00020, I_ISPC = 0x01e00024, F_ISPR = 0x01e00038, F_ISPC = 0x01e0003c;

}  // namespace emu::test
