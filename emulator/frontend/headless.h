// The headless front end: command line, console on stdout/stdin or files,
// scenario scripts, trace, exit status (the run's steps and the statuses are
// in runner.h; stderr names the script line and what was seen).
#pragma once

#include <string>

#include "frontend/registry.h"
#include "frontend/runner.h"

namespace emu {

// The whole program: parses the options registered in `reg`, runs, returns the
// exit status.
int headless_main(int argc, char** argv, const FrontendRegistry& reg);

}  // namespace emu
