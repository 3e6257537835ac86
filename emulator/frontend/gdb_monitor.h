// The monitor commands GDB's `monitor ...` sends through the stub (qRcmd),
// in the words of OpenOCD, the JTAG server a real S3CEV40 is loaded through,
// so that scripts/board-load.gdb runs unchanged against the emulator:
//   reset [run|halt|init]        power-on reset; run (the default) leaves the
//                                board running on its own, halt and init hold
//                                it at the reset vector
//   halt                         holds the board for GDB
//   resume [ADDR]                lets it run on its own (from ADDR)
//   sleep MS                     MS milliseconds pass, of virtual time while
//                                the board runs
//   mww|mwh|mwb [phys] ADDR VALUE [COUNT]   writes COUNT words, halfwords or
//                                bytes of VALUE from ADDR (memory or registers)
//   mdw|mdh|mdb [phys] ADDR [COUNT]          shows them
//   help                         the list
// Numbers are decimal or 0x hexadecimal. A bad command or an address where
// nothing answers is an error reply, which stops a GDB script there.
#pragma once

#include <string_view>

#include "frontend/gdbstub.h"

namespace emu {

class Board;

GdbStub::MonitorReply run_monitor_command(Board& b, std::string_view command);

}  // namespace emu
