// The front-end groups of the WebAssembly build: the console and scenario,
// time, and sound, display and touch groups, as in the native program. The
// debugging group (the GDB stub's sockets, the SDL window) has no place in a
// browser: its options are not offered, so no run asks for the window.
#include "frontend/debug.h"
#include "frontend/registry.h"

namespace emu {

void register_all_frontends(FrontendRegistry& r) {
  register_board_frontend(r);
  register_time_frontend(r);
  register_media_frontend(r);
}

std::string run_window_frontend(Board&, const RunSettings&) { return "this build has no window"; }

}  // namespace emu
