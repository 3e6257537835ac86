/*
 * Fills the given registry by calling four registration functions in turn.
 */
#include "frontend/registry.h"

namespace emu {

void register_all_frontends(FrontendRegistry& r) {
  register_board_frontend(r);
  register_time_frontend(r);
  register_media_frontend(r);
  register_debug_frontend(r);
}

}  // namespace emu
