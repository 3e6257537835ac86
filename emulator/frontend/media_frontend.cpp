// Front-end options and scenario commands of the sound, LCD and touch features.
#include "frontend/registry.h"

namespace emu {

void register_media_frontend(FrontendRegistry&) {}

}  // namespace emu
