#include "core/fastforward.h"

namespace emu {

uint64_t fast_forward_iterations(Machine&, uint64_t, uint64_t) { return 0; }

}  // namespace emu
