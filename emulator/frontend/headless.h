// The headless front end: command line, console on stdout/stdin or files,
// scenario scripts, trace, exit status.
//   0 the run finished (the script ran to its end, quit, or --for elapsed)
//   1 an expectation failed (stderr names the script line and what was seen)
//   2 bad arguments, file or script line
//   3 the firmware faulted (its fatal-error report, or a --strict violation)
#pragma once

#include <string>

#include "frontend/registry.h"

namespace emu {

enum ExitStatus { kExitOk = 0, kExitExpectation = 1, kExitUsage = 2, kExitFault = 3 };

// The whole program: parses the options registered in `reg`, runs, returns the
// exit status.
int headless_main(int argc, char** argv, const FrontendRegistry& reg);

}  // namespace emu
