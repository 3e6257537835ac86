// What a peripheral or board model sees of the machine around it, and the base
// of every on-chip peripheral model.
//
// A model opens with a header comment: the block it models, its register
// window, its interrupt lines by datasheet name, what it does not model, and
// the choice made wherever the manual is ambiguous. Its register table
// (regs.h) at the top of its source names every register once, with the
// handlers that give it behaviour; the table drives the bus accesses, their
// checks, reset values, write masking and the names in diagnostics.
//
// Interrupt requests come in two kinds. A pulse source (a timer underflow, the
// end of a conversion) calls irq_pulse once per event. A level source (the
// UART in level mode, the external interrupts, the controller's own nIRQ and
// nFIQ) has one update_irq() that recomputes its lines from its state at the
// end of every path that changes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bus.h"
#include "core/scheduler.h"
#include "core/state.h"
#include "core/trace.h"
#include "peripherals/board_risk.h"

namespace emu {

class Context {
 public:
  virtual ~Context() = default;
  virtual Scheduler& scheduler() = 0;
  virtual Bus& bus() = 0;             // memory as DMA sees it (no core cycles are charged)
  virtual uint64_t now() const = 0;   // current cycle
  virtual uint32_t mclk() const = 0;  // processor clock now, Hz
  // Virtual seconds at a cycle count, and cycles for a duration from now, both
  // following MCLK changes.
  virtual double seconds(uint64_t cycle) const = 0;
  virtual uint64_t cycles_for_seconds(double s) const = 0;
  // Interrupt requests into the controller, by INTPND bit number.
  virtual void irq_pulse(unsigned bit) = 0;               // latch once (edge or pulse source)
  virtual void irq_level(unsigned bit, bool active) = 0;  // re-latches while active
  // Two kinds of log: a guest error (bad offset, write to a read-only
  // register) and an unimplemented feature (reported once per key). Both are
  // counted and traced; --strict ends the run at the first.
  virtual void guest_error(std::string_view dev, std::string_view what) = 0;
  virtual void unimplemented(std::string_view dev, std::string_view what) = 0;
  // The third kind: a board risk (board_risk.h), something the model accepts
  // that the real chip or codec may not. Counted, traced with the firmware's
  // PC and summarised; --board-risks=fail ends the run at the first one not
  // allowed (--strict does not look at them).
  virtual void board_risk(std::string_view dev, BoardRisk risk, std::string_view what) = 0;
  // An event in the trace, stamped with the current virtual time.
  virtual void trace_event(std::string_view ev, std::initializer_list<Trace::Field> fields = {}) = 0;
  virtual void request_reset(std::string_view why) = 0;  // e.g. the watchdog expired
};

class Peripheral : public MmioDevice {
 public:
  Peripheral(Context& ctx, std::string name, uint32_t base, uint32_t size)
      : ctx_(ctx), name_(std::move(name)), base_(base), size_(size) {}
  virtual void reset() = 0;
  // Save states (core/state.h): the model writes everything its behaviour
  // depends on, with the ids of its pending events, and reads it back in the
  // same order, giving each restored event its callback again
  // (Scheduler::rebind). There is no default: a model that does not say what
  // its state is does not compile.
  virtual void save(StateWriter& w) const = 0;
  virtual void load(StateReader& r) = 0;
  const std::string& name() const { return name_; }
  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }

 protected:
  Context& ctx_;

 private:
  std::string name_;
  uint32_t base_, size_;
};

}  // namespace emu
