// Board risks: things the firmware does that the models accept but the real
// chip or codec may not, because the documentation leaves the behaviour
// undefined, reads two ways, or puts it at a limit. A model that sees one
// calls Context::board_risk with its kind and what it saw; the board counts,
// traces and summarises them, and can end the run at the first one
// (--board-risks=fail) unless its kind is allowed.
//
// Each kind has a stable name (the one the command line, the trace and the
// summary use) and the reading of the documentation it guards against.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace emu {

enum class BoardRisk {
  GpioFunctionRead,  // PDATx read while a pin wired to the board is in a function mode
  RtcWriteDisabled,  // an RTC register written with RTCCON's RTCEN clear
  RtcReadDisabled,   // an RTC register read with RTCEN clear
  CodecNoClock,      // an L3 byte while the codec has no system clock
  L3Timing,          // an L3 bus phase shorter than the codec's minimum
  L3NoHalt,          // a data byte after another with no halt between them
  UartBaud,          // a UART rate more than 1.5 % off the nearest standard rate
  PllLimits,         // a PLL setting at or outside its documented limits
  PllLockTime,       // the PLL reprogrammed with a lock time under 280 us
};

struct BoardRiskInfo {
  BoardRisk risk;
  const char* name;     // e.g. "l3-timing"
  const char* reading;  // what it guards against, one sentence
};

// Every kind, in the order above.
std::span<const BoardRiskInfo> board_risks();
const BoardRiskInfo& board_risk_info(BoardRisk risk);
std::optional<BoardRisk> board_risk_named(std::string_view name);
// "gpio-function-read, rtc-write-disabled, ...", for messages and help.
std::string board_risk_names();

}  // namespace emu
