// Skipping n iterations of an idle loop is exact when the core lands strictly
// before the next thing that can change what the loop reads: the next scheduled
// event, or the end of the slice the board runs (the run's limit, where the
// front end may poke, type or touch). The core then executes the remaining
// iterations itself and meets the event at the same cycle and instruction
// boundary as without skipping, so nothing the firmware observes changes.
#include "core/fastforward.h"

#include "core/scheduler.h"

namespace emu {

uint64_t idle_iterations_before(uint64_t now, uint64_t horizon, uint64_t iter_cycles) {
  if (horizon == Scheduler::kNever || iter_cycles == 0 || horizon <= now) return 0;
  return (horizon - now - 1) / iter_cycles;
}

}  // namespace emu
