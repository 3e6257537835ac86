// Ctrl-C (SIGINT) and termination requests (SIGTERM): the handlers only set a
// flag, which every loop that runs or waits looks at (the run's slices, the
// window, the GDB stub while it holds the board or waits for a client), so a
// run ends in order (files completed, the summary printed) wherever it is.
#pragma once

namespace emu {

void install_interrupt_handlers();
bool interrupt_requested();

}  // namespace emu
