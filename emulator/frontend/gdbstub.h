// GDB remote serial protocol stub for the emulated ARM7TDMI.
//
// Listens on 127.0.0.1 only. The machine's run loop calls serve_stop() whenever
// the core stops for the debugger (breakpoint, watchpoint, single step, Ctrl-C,
// --wait-gdb at reset); it blocks, answering packets, until GDB resumes,
// detaches or kills. Between run slices the loop calls poll_interrupt() to see
// a Ctrl-C (0x03) without blocking. Virtual time stands still while stopped,
// since nothing runs.
//
// Registers follow the armv4t target description served through
// qXfer:features:read: r0..r12, sp, lr, pc, then cpsr (17 registers, 32 bits).
// Breakpoints are the core's own (no memory is patched), so they also work in
// ROM and survive reloads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cpu.h"

namespace emu {

class GdbStub {
 public:
  enum class Action { Continue, Step, Detach, Kill };
  enum class Why { Halted, Breakpoint, Watchpoint, Step, Interrupt };

  GdbStub(Cpu& cpu, Bus& bus);
  ~GdbStub();

  // Binds 127.0.0.1:port. False (with error()) when the port is taken.
  bool listen(uint16_t port);
  uint16_t port() const { return port_; }
  // Blocks until GDB connects.
  bool accept_client();
  // Takes a connection that is already waiting; false when none is.
  bool accept_client_nonblocking();
  bool connected() const { return client_ >= 0; }

  // The core has stopped: report why (unless GDB has not asked yet, as at the
  // first connection) and serve packets until GDB resumes.
  Action serve_stop(Why why);
  // Non-blocking: true if GDB sent Ctrl-C since the last call.
  bool poll_interrupt();

  const std::string& error() const { return error_; }

  // Packet framing helpers, exposed for tests.
  static std::string frame(std::string_view payload);
  static uint8_t checksum(std::string_view payload);

 private:
  bool read_packet(std::string& out);  // false when the client went away
  void send_packet(std::string_view payload);
  std::string handle(const std::string& pkt, bool& resume, Action& action);
  std::string stop_reply(Why why) const;
  std::string read_registers() const;
  std::string read_memory(uint32_t addr, uint32_t len) const;
  bool write_memory(uint32_t addr, const std::string& hex);
  std::string features(std::string_view annex, uint32_t off, uint32_t len) const;

  Cpu& cpu_;
  Bus& bus_;
  int listen_fd_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  bool pending_interrupt_ = false;
  bool no_ack_ = false;
  bool awaiting_stop_ = false;
  std::string error_;
  std::string inbuf_;
};

}  // namespace emu
