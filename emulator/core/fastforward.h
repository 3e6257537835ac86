// Idle fast-forward arithmetic: how many iterations of an idle loop to skip so
// that the core arrives just before the next scheduled event, as it would have
// by executing them. The board applies it from the core's idle-loop detector
// (Cpu::on_idle).
#pragma once

#include <cstdint>

namespace emu {

// The most whole iterations of `iter_cycles` that keep the core, now at cycle
// `now`, strictly before cycle `horizon` (the next event or the end of the run
// slice, the sooner). 0 when the horizon is never.
uint64_t idle_iterations_before(uint64_t now, uint64_t horizon, uint64_t iter_cycles);

}  // namespace emu
