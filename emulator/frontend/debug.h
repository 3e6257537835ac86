// The debugging and interactive front ends: the GDB stub (--gdb, --wait-gdb)
// and the SDL window (--window, --scale).
#pragma once

#include <string>

namespace emu {

class Machine;
struct MachineConfig;

// Starts the GDB stub when --gdb is given: listens on 127.0.0.1 only, and with
// --wait-gdb holds the board at reset until GDB resumes it. Returns an error
// message for a bad port or a port that is taken, "" otherwise.
std::string start_debugger(Machine& m, const MachineConfig& cfg);

// --window: the run happens in the SDL window instead of the headless loop.
bool window_requested(const MachineConfig& cfg);
// Runs the window until it is closed (or --for passes). "" or an error message
// (bad --scale, no display).
std::string run_window_frontend(Machine& m, const MachineConfig& cfg);

}  // namespace emu
