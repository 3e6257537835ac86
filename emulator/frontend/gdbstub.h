// GDB remote serial protocol stub for the emulated ARM7TDMI.
//
// Listens on 127.0.0.1 only. The board is never left waiting on the client:
// while it runs, the debugger calls wants_stop() between run slices, which
// takes whatever the client has sent without blocking, and stops the board for
// a Ctrl-C (0x03) or, from a client that has just connected, its first packet
// (so a client that connects and says nothing does not stop the board). While
// the board is stopped for GDB (breakpoint, watchpoint, single step, Ctrl-C,
// --wait-gdb at reset) serve_stop() answers packets until GDB resumes,
// detaches or kills; it wakes every few milliseconds of wall time to ask
// keep_holding() whether to go on (Ctrl-C or SIGTERM at the emulator's own
// terminal end the run even then). Virtual time stands still while stopped.
//
// A client that goes away, or stops taking replies, is dropped with a message
// on stderr (never SIGPIPE): its breakpoints are removed, the board runs on,
// and the next client may connect.
//
// Monitor commands (GDB's `monitor ...`, the qRcmd packet) go to the monitor
// hook, which the debugger fills with the commands a JTAG server such as
// OpenOCD offers (reset, halt, resume, sleep, memory words). After one that
// leaves the board running on its own (OpenOCD's `reset run`), GDB still
// believes it halted: the board runs between GDB's packets, each packet being
// served as it arrives, until `halt` holds it again or GDB itself resumes it.
// A reply may wait for virtual time to pass with the board running (`sleep`).
//
// Registers follow the armv4t target description served through
// qXfer:features:read: r0..r12, sp, lr, pc, then cpsr (17 registers, 32 bits).
// Breakpoints are the core's own (no memory is patched), so they also work in
// ROM and survive reloads. Packets are handled in handle(), one case per
// packet letter (q and v packets by their name).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/cpu.h"

namespace emu {

class GdbStub {
 public:
  // Abandon: keep_holding() said to stop waiting (the run is to end).
  enum class Action { Continue, Step, Detach, Kill, Abandon };
  enum class Why { Halted, Breakpoint, Watchpoint, Step, Interrupt };

  GdbStub(Cpu& cpu, Bus& bus);
  ~GdbStub();

  // Binds 127.0.0.1:port. False (with error()) when the port is taken.
  bool listen(uint16_t port);
  uint16_t port() const { return port_; }
  // Waits for GDB to connect while keep_holding() allows; false when it did not.
  bool accept_client();
  // Takes a connection that is already waiting; false when none is.
  bool accept_client_nonblocking();
  bool connected() const { return client_ >= 0; }

  // The core has stopped: report why (unless GDB has not asked yet, as at the
  // first connection) and serve packets until GDB resumes.
  Action serve_stop(Why why);
  // Non-blocking, while the board runs: reads what the client sent. True when
  // it asks for the board to stop: a Ctrl-C (*why Interrupt) or the first
  // packet of a client that has just connected (*why Halted).
  bool wants_stop(Why* why);
  // Non-blocking: true if GDB sent Ctrl-C since the last call.
  bool poll_interrupt();

  // Asked every few milliseconds of wall time while the stub waits (for a
  // client, a packet, or a client slow to take a reply); false ends the wait.
  std::function<bool()> keep_holding = [] { return true; };

  // What a monitor command did: text for GDB's console, and what the board
  // does next.
  struct MonitorReply {
    std::string output;  // sent as console output before the reply
    bool ok = true;      // false: an error reply after the output (a GDB script stops there)
    enum class Board { Same, Hold, Run } board = Board::Same;  // held for GDB, or running on its own
    double wait_seconds = 0;  // the reply waits this much virtual time while the board runs
  };
  // The monitor commands; unset, qRcmd is not supported.
  std::function<MonitorReply(std::string_view command)> monitor;
  // A monitor reply waiting for its virtual time (sleep), and sending it.
  bool reply_deferred() const { return !deferred_reply_.empty(); }
  void send_deferred_reply();
  // The board runs while GDB believes it halted (after `monitor reset run`).
  bool running_behind() const { return running_behind_; }
  // Waits up to `ms` of wall time for the client to send something.
  void wait_for_input(int ms);

  const std::string& error() const { return error_; }

  // Packet framing helpers, exposed for tests.
  static std::string frame(std::string_view payload);
  static uint8_t checksum(std::string_view payload);

 private:
  enum class Read { Packet, Lost, Abandon };
  Read read_packet(std::string& out);
  // A complete packet from the front of inbuf_ (acknowledged), if there is one.
  bool take_packet(std::string& out);
  bool receive_available();         // non-blocking; false when the client went away
  bool send_all(std::string_view);  // false when the client went away
  void send_packet(std::string_view payload);
  void drop_client(const std::string& why);
  std::string handle(const std::string& pkt, bool& resume, Action& action);
  std::string stop_reply(Why why) const;
  std::string read_registers() const;
  std::string read_memory(uint32_t addr, uint32_t len) const;
  bool write_memory(uint32_t addr, const std::string& hex);
  std::string features(std::string_view annex, uint32_t off, uint32_t len) const;
  std::string monitor_command(std::string_view hex_command);

  Cpu& cpu_;
  Bus& bus_;
  int listen_fd_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  bool pending_interrupt_ = false;
  bool no_ack_ = false;
  bool awaiting_stop_ = false;
  bool served_ = false;  // the client has been served since it connected
  bool running_behind_ = false;
  bool answered_ = false;       // the packet being handled was answered (or deferred) by its handler
  std::string deferred_reply_;  // a monitor reply waiting for its virtual time
  std::string error_;
  std::string inbuf_;
};

}  // namespace emu
