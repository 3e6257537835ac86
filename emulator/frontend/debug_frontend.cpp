// Front-end options and scenario commands of the GDB stub and window features.
#include "frontend/registry.h"

namespace emu {

void register_debug_frontend(FrontendRegistry&) {}

}  // namespace emu
