// Idle fast-forward policy: how many iterations of an idle loop to skip so that
// the core arrives just before the next scheduled event, as it would have by
// executing them.
#pragma once

#include <cstdint>

namespace emu {

class Machine;

// Called from the core's idle-loop detector (Cpu::on_idle). Returns the number
// of whole iterations to skip; 0 when skipping is off or nothing is scheduled.
uint64_t fast_forward_iterations(Machine& m, uint64_t iter_cycles, uint64_t iter_instructions);

}  // namespace emu
