/*
 * Keeps a constant table that ties each board risk to its name and explanation, and answers
 * lookups by kind, by name or as one joined list. Each function walks that table, so a row added
 * there shows up in all of them. The span, references and strings in the rows have static storage
 * and stay valid for the whole run.
 */
#include "peripherals/board_risk.h"

namespace emu {

namespace {

// Keep the rows in the order of the enum, which board_risks() promises its callers. The names are
// what users type and what the trace prints, so changing one breaks existing command lines.
constexpr BoardRiskInfo kRisks[] = {
    {BoardRisk::GpioFunctionRead, "gpio-function-read",
     "what PDATx reads of a pin in a function mode (PG2 as EINT2) is undefined: the level the model "
     "returns may not be what the chip returns"},
    {BoardRisk::RtcWriteDisabled, "rtc-write-disabled",
     "one reading has RTCCON's RTCEN gate the time and alarm registers only (the model's), another every "
     "RTC register: TICNT, RTCALM or RTCRST written without it would be lost"},
    {BoardRisk::RtcReadDisabled, "rtc-read-disabled",
     "one reading has RTCEN make the RTC registers readable as well as writable: a read without it may not "
     "return the time"},
    {BoardRisk::CodecNoClock, "codec-no-clock",
     "codecs of this family may ignore L3 writes while their system clock (CODECLK from the IIS "
     "prescaler on PE8) is not running"},
    {BoardRisk::L3Timing, "l3-timing",
     "the codec needs 250 ns of L3 clock high and low, 190 ns of data set-up, mode set-up, mode hold and "
     "halt, 30 ns of data hold: a shorter phase may be misread"},
    {BoardRisk::L3NoHalt, "l3-no-halt",
     "the L3 protocol as its drivers use it pulses the mode line low (a halt) between data bytes of one "
     "transfer; whether the codec needs it is not settled, and without it the codec may not see where "
     "a byte ends"},
    {BoardRisk::UartBaud, "uart-baud",
     "the far end's receiver samples in the middle of each bit: a rate more than 1.5 % off the nearest "
     "standard rate halves the usual margin of a 10-bit character"},
    {BoardRisk::PllLimits, "pll-limits",
     "the PLL is specified for 1 MHz <= Fin/p < 2 MHz, 20 MHz < Fpllo < 66 MHz and Fpllo x 2^s < 170 MHz: "
     "at or past a limit it may not lock, or drift"},
    {BoardRisk::PllLockTime, "pll-lock-time",
     "the PLL needs more than about 280 us to lock: a shorter LOCKTIME lets the core run on an unsettled "
     "clock"},
};

}  // namespace

std::span<const BoardRiskInfo> board_risks() { return kRisks; }

// Matches on the risk field instead of indexing, so the result does not depend on row order.
const BoardRiskInfo& board_risk_info(BoardRisk risk) {
  for (const BoardRiskInfo& i : kRisks)
    if (i.risk == risk) return i;
  // A reference has to refer to something: a kind without a row gets the first row's text.
  return kRisks[0];
}

// The whole name must match, case included: "l3-timing" gives L3Timing, while "l3" gives nullopt,
// which the caller has to handle.
std::optional<BoardRisk> board_risk_named(std::string_view name) {
  for (const BoardRiskInfo& i : kRisks)
    if (name == i.name) return i.risk;
  return std::nullopt;
}

std::string board_risk_names() {
  std::string s;
  // The separator goes before each name but the first, so the list has no trailing comma.
  for (const BoardRiskInfo& i : kRisks) s += (s.empty() ? "" : ", ") + std::string(i.name);
  return s;
}

}  // namespace emu
