// Front-end options and scenario commands of the console and scenario features.
#include "frontend/registry.h"

namespace emu {

void register_board_frontend(FrontendRegistry&) {}

}  // namespace emu
