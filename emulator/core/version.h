// Which emulator this is (emulator/core/build_id.cmake writes both at every
// build): kEmulatorVersion is the tree's `git describe` ("unknown" outside
// git), for --version; kBuildId is a digest of the emulator's sources, which a
// save state carries so that another build refuses it.
#pragma once

namespace emu {

extern const char kEmulatorVersion[];
extern const char kBuildId[];

}  // namespace emu
