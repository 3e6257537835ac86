// Front-end options and scenario commands of the RTC and fast-forward features.
#include "frontend/registry.h"

namespace emu {

void register_time_frontend(FrontendRegistry&) {}

}  // namespace emu
