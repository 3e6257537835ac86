/*
 * Scans the board's console output for the firmware's fatal report and, once it is whole, asks the
 * board to stop after a grace period. A console sink calls check() on every byte; it finds the
 * header, then the address label, then waits for the digits to end, keeping its offsets between
 * calls.
 */
#include "frontend/fatal.h"

#include "board/s3cev40.h"
#include "peripherals/uart.h"

namespace emu {

namespace {

const char kFatalHead[] = "\n\n*** ERROR FATAL: ";
const char kFatalAddr[] = "\n*** DIRECCION: 0x";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

FatalReportWatch::FatalReportWatch(Board& b) : b_(b) {
  b_.add_console_sink([this](uint8_t) { check(); });
}

void FatalReportWatch::check() {
  if (fatal_) return;
  const std::string& console = b_.console();
  if (addr_pos_ == std::string::npos) {
    size_t head = console.find(kFatalHead, scan_);
    if (head == std::string::npos) {
      // Backs up by the header's 19 characters, so a header that is only partly sent is found at a
      // later call.
      if (console.size() >= sizeof kFatalHead) scan_ = console.size() - (sizeof kFatalHead - 1);
      return;
    }
    size_t addr = console.find(kFatalAddr, head + sizeof kFatalHead - 1);
    if (addr == std::string::npos) return;
    head_pos_ = head;
    addr_pos_ = addr + sizeof kFatalAddr - 1;
  }
  size_t end = addr_pos_;
  while (end < console.size() && is_hex(console[end])) ++end;
  if (end == addr_pos_ || !b_.uart0().tx_idle()) return;
  size_t msg = head_pos_ + sizeof kFatalHead - 1;
  msg_ = console.substr(msg, addr_pos_ - (sizeof kFatalAddr - 1) - msg);
  addr_ = console.substr(addr_pos_, end - addr_pos_);
  fatal_ = true;
  b_.stop_at(b_.now() + b_.cycles_for_seconds(kGraceSeconds));
  b_.flush_console_trace();
  b_.trace_event("fatal", {{"message", msg_}, {"address", addr_}});
}

}  // namespace emu
