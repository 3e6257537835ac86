// The firmware's fatal-error report, recognised on the console:
// "\n\n*** ERROR FATAL: <message>\n*** DIRECCION: 0x<hex>". The report is
// complete once its address has at least one digit and the transmitter has
// fallen silent after it; then the watch traces "fatal" and lets the board run
// one more second of virtual time, so the trace records the blinking display
// and LEDs, before the run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace emu {

class Board;

class FatalReportWatch {
 public:
  static constexpr double kGraceSeconds = 1.0;

  // Watches every byte the board's console sends from now on.
  explicit FatalReportWatch(Board& b);
  FatalReportWatch(const FatalReportWatch&) = delete;
  FatalReportWatch& operator=(const FatalReportWatch&) = delete;

  bool fatal() const { return fatal_; }
  const std::string& message() const { return msg_; }   // e.g. "ejecutando isr_SWI_dummy"
  const std::string& address() const { return addr_; }  // hex digits

 private:
  void check();

  Board& b_;
  size_t scan_ = 0;  // console offset where the search for the report resumes
  size_t head_pos_ = 0;
  size_t addr_pos_ = std::string::npos;
  bool fatal_ = false;
  std::string msg_, addr_;
};

}  // namespace emu
