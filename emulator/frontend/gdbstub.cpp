/*
 * Speaks GDB's remote serial protocol over a loopback TCP socket and turns its packets into
 * operations on the core and the bus. Received bytes collect in inbuf_; take_packet() cuts packets
 * out of it, handle() executes one and returns the reply, and frame() wraps that for sending.
 * listen() must succeed before a client can be accepted. wants_stop() tells whether a client needs
 * attention while the core runs; serve_stop() then answers packets until it has reason to hand
 * control back. drop_client() may run inside a send or a receive, so client_ is tested again
 * afterwards.
 */
#include "frontend/gdbstub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu {

namespace {

// Registers are listed in the order used by the g and G packets: r0 to r12, sp, lr, pc, then cpsr
// as number 16. read_registers(), handle() and kNumRegs rely on the same order.
constexpr const char* kTargetXml =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>armv4t</architecture>\n"
    "  <feature name=\"org.gnu.gdb.arm.core\">\n"
    "    <reg name=\"r0\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r1\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r2\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r3\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r4\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r5\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r6\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r7\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r8\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r9\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r10\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r11\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r12\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"lr\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "    <reg name=\"cpsr\" bitsize=\"32\"/>\n"
    "  </feature>\n"
    "</target>\n";

constexpr unsigned kNumRegs = 17;  // r0..r15, cpsr

// How often a wait looks at keep_holding(), in wall milliseconds.
constexpr int kWaitSliceMs = 20;
// A client that takes no byte of a reply for this long is dropped.
constexpr double kSendTimeoutSeconds = 10.0;
// Unanswered input beyond this (a packet far longer than the PacketSize we
// announce, or noise) drops the client.
constexpr size_t kMaxInput = 64u << 10;

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex8(uint8_t b) {
  static const char* d = "0123456789abcdef";
  return {d[b >> 4], d[b & 15]};
}

// A 32-bit register in target byte order (little-endian).
std::string hex_le32(uint32_t v) {
  // 0x12345678 is sent as 78563412, lowest byte first.
  std::string s;
  for (int i = 0; i < 4; ++i) s += hex8(uint8_t(v >> (8 * i)));
  return s;
}

bool parse_hex(std::string_view s, uint32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int h = hexval(c);
    if (h < 0) return false;
    v = v << 4 | uint32_t(h);
  }
  out = v;
  return true;
}

bool parse_le32(std::string_view s, uint32_t& out) {
  if (s.size() != 8) return false;
  uint32_t v = 0;
  // Digit pair i supplies bits 8*i to 8*i+7, the reverse of hex_le32().
  for (int i = 0; i < 4; ++i) {
    int hi = hexval(s[2 * i]), lo = hexval(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    v |= uint32_t(hi << 4 | lo) << (8 * i);
  }
  out = v;
  return true;
}

// "addr,len" → two numbers.
bool parse_addr_len(std::string_view s, uint32_t& addr, uint32_t& len) {
  auto comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  return parse_hex(s.substr(0, comma), addr) && parse_hex(s.substr(comma + 1), len);
}

}  // namespace

GdbStub::GdbStub(Cpu& cpu, Bus& bus) : cpu_(cpu), bus_(bus) {}

GdbStub::~GdbStub() {
  if (client_ >= 0) ::close(client_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Sum of the bytes modulo 256, as the protocol defines it; the payload "g" gives 0x67.
uint8_t GdbStub::checksum(std::string_view payload) {
  uint8_t s = 0;
  for (char c : payload) s = uint8_t(s + uint8_t(c));
  return s;
}

std::string GdbStub::frame(std::string_view payload) {
  std::string f = "$";
  for (char c : payload) {
    // '#', '$', '}' and '*' are escaped in replies.
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      f += '}';
      // '#' (0x23) goes out as '}' followed by 0x03, so a '#' on the wire can be taken as the end
      // of the packet. take_packet() undoes the same XOR.
      f += char(c ^ 0x20);
    } else {
      f += c;
    }
  }
  uint8_t sum = checksum(std::string_view(f).substr(1));  // over the payload as sent, escapes included
  f += '#';
  f += hex8(sum);
  return f;
}

bool GdbStub::listen(uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never other interfaces
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listen_fd_, 1) < 0) {
    error_ = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  // Reads back the bound port, because port 0 asks the system to choose one and port_ must hold
  // the real number.
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  return true;
}

// Blocks until a client connects, waking every kWaitSliceMs so that keep_holding() can end the
// wait. A signal (EINTR) counts as an empty slice.
bool GdbStub::accept_client() {
  if (listen_fd_ < 0) return false;
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, kWaitSliceMs);
    if (r > 0 && (p.revents & POLLIN)) break;
    if (r < 0 && errno != EINTR) {
      error_ = std::string("poll: ") + std::strerror(errno);
      return false;
    }
    if (!keep_holding()) {
      error_ = "stopped waiting for GDB";
      return false;
    }
  }
  client_ = ::accept(listen_fd_, nullptr, nullptr);
  if (client_ < 0) {
    error_ = std::string("accept: ") + std::strerror(errno);
    return false;
  }
  // Replies are often small and GDB waits for them, so letting TCP batch small writes would add
  // delay to the exchange.
  int one = 1;
  ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(client_, F_SETFL, ::fcntl(client_, F_GETFL) | O_NONBLOCK);
  // Protocol state belongs to one connection: a new client starts with acknowledgements on, no
  // stop owed and nothing left of its predecessor's input.
  no_ack_ = false;
  awaiting_stop_ = false;
  served_ = false;
  pending_interrupt_ = false;
  running_behind_ = false;
  deferred_reply_.clear();
  inbuf_.clear();
  return true;
}

bool GdbStub::accept_client_nonblocking() {
  if (listen_fd_ < 0 || client_ >= 0) return false;
  pollfd p{listen_fd_, POLLIN, 0};
  // A zero timeout keeps the running board from stalling; with a connection already pending, the
  // poll inside accept_client() returns at once.
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
  return accept_client();
}

void GdbStub::drop_client(const std::string& why) {
  if (client_ < 0) return;
  ::close(client_);
  client_ = -1;
  inbuf_.clear();
  awaiting_stop_ = false;
  running_behind_ = false;
  deferred_reply_.clear();
  // Nobody is left to report a stop to.
  cpu_.clear_breakpoints();
  std::fprintf(stderr,
               "s3cev40: GDB client lost (%s); the board runs on, the next may connect to 127.0.0.1:%u\n",
               why.c_str(), unsigned(port_));
}

// Drains the socket into inbuf_ without blocking. True means the client is still connected, even
// if nothing arrived; false means there is none or it was just dropped.
bool GdbStub::receive_available() {
  while (client_ >= 0) {
    char buf[4096];
    ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      inbuf_.append(buf, size_t(n));
      if (inbuf_.size() > kMaxInput) {
        drop_client("it sent more than " + std::to_string(kMaxInput) + " bytes without a complete packet");
        return false;
      }
      continue;
    }
    if (n == 0) {
      drop_client("it closed the connection");
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    drop_client(std::strerror(errno));
    return false;
  }
  return false;
}

bool GdbStub::send_all(std::string_view data) {
  using clock = std::chrono::steady_clock;
  // The clock restarts whenever bytes are taken, so a long reply to a slow but moving client does
  // not time out.
  auto since = clock::now();
  size_t off = 0;
  while (off < data.size()) {
    if (client_ < 0) return false;
    ssize_t n = ::send(client_, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += size_t(n);
      since = clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      drop_client(std::strerror(errno));
      return false;
    }
    // The client is slow to take the reply: wait, but not for ever.
    pollfd p{client_, POLLOUT, 0};
    ::poll(&p, 1, kWaitSliceMs);
    if (!keep_holding()) {
      drop_client("the run is ending");
      return false;
    }
    if (std::chrono::duration<double>(clock::now() - since).count() > kSendTimeoutSeconds) {
      drop_client("it took no reply for " + std::to_string(int(kSendTimeoutSeconds)) + " s");
      return false;
    }
  }
  return true;
}

// Reports a Ctrl-C once: the flag may have been set here or earlier by take_packet(), and is
// cleared as it is returned.
bool GdbStub::poll_interrupt() {
  if (client_ < 0 || !receive_available()) return false;
  if (size_t at = inbuf_.find('\x03'); at != std::string::npos) {
    inbuf_.erase(at, 1);
    pending_interrupt_ = true;
  }
  bool r = pending_interrupt_;
  pending_interrupt_ = false;
  return r;
}

bool GdbStub::wants_stop(Why* why) {
  if (poll_interrupt()) {
    *why = Why::Interrupt;
    return true;
  }
  if (client_ < 0) return false;
  // Acknowledgements and noise before a packet are of no use while running.
  size_t start = inbuf_.find('$');
  inbuf_.erase(0, start == std::string::npos ? inbuf_.size() : start);
  // A client that has been served stops the board only with Ctrl-C, unless it
  // left the board running behind its back: then every packet is served.
  if ((served_ && !running_behind_) || inbuf_.empty()) return false;
  size_t hash = inbuf_.find('#');
  if (hash == std::string::npos || hash + 2 >= inbuf_.size()) return false;
  *why = Why::Halted;
  return true;
}

// Takes one packet whose checksum holds out of inbuf_ and leaves its unescaped payload in out.
// False means more input is needed or the acknowledgement could not be sent.
bool GdbStub::take_packet(std::string& out) {
  for (;;) {
    // Drop acks and noise before a packet start.
    size_t start = inbuf_.find('$');
    // A Ctrl-C counts here when it comes before the packet's '$', so a 0x03 inside binary data is
    // left alone. With no '$', start is npos and a 0x03 anywhere qualifies.
    if (inbuf_.find('\x03') < start) {
      pending_interrupt_ = true;
      inbuf_.erase(inbuf_.find('\x03'), 1);
      continue;
    }
    if (start == std::string::npos) {
      inbuf_.clear();
      return false;
    }
    size_t hash = inbuf_.find('#', start);
    // For "$g#67" the '#' is at index 2, and index 4 must exist; an incomplete packet stays
    // buffered for the next call.
    if (hash == std::string::npos || hash + 2 >= inbuf_.size()) return false;
    std::string body = inbuf_.substr(start + 1, hash - start - 1);
    uint32_t want = 0;
    // Checked over the body as received, before unescaping, because the sender summed the escaped
    // bytes.
    bool ok = parse_hex(inbuf_.substr(hash + 1, 2), want) && want == checksum(body);
    inbuf_.erase(0, hash + 3);
    if (!no_ack_ && !send_all(ok ? "+" : "-")) return false;
    if (!ok) continue;
    // Unescape binary data ('}' then byte ^ 0x20).
    out.clear();
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '}' && i + 1 < body.size())
        out += char(body[++i] ^ 0x20);
      else
        out += body[i];
    }
    return true;
  }
}

GdbStub::Read GdbStub::read_packet(std::string& out) {
  for (;;) {
    if (take_packet(out)) return Read::Packet;
    if (client_ < 0) return Read::Lost;
    pollfd p{client_, POLLIN, 0};
    int r = ::poll(&p, 1, kWaitSliceMs);
    // Tested on each slice, with or without input, so that a silent client cannot keep the run
    // from ending.
    if (!keep_holding()) return Read::Abandon;
    if (r > 0 && !receive_available()) return Read::Lost;
  }
}

void GdbStub::send_packet(std::string_view payload) { send_all(frame(payload)); }

std::string GdbStub::read_registers() const {
  std::string s;
  for (unsigned i = 0; i < 16; ++i) s += hex_le32(cpu_.reg(i));
  s += hex_le32(cpu_.cpsr());
  return s;
}

std::string GdbStub::read_memory(uint32_t addr, uint32_t len) const {
  // The cap limits one reply to 131072 hex digits; GDB accepts a shorter answer than it asked for.
  if (len > 0x10000) len = 0x10000;
  std::string s;
  s.reserve(len * 2);
  for (uint32_t i = 0; i < len; ++i) {
    // Memory through its host backing; device registers are read as the core
    // would (a read may have its device's side effect, as on the board).
    uint8_t* p = bus_.host_ptr(addr + i, 1);
    bool mapped = p != nullptr;
    if (!mapped) {
      for (const auto& r : bus_.regions())
        if (r.dev && addr + i - r.base < r.size) mapped = true;
    }
    if (!mapped) return s.empty() ? "E01" : s;  // a partial read ends at the first hole
    s += hex8(p ? *p : bus_.read8(addr + i));
  }
  return s;
}

bool GdbStub::write_memory(uint32_t addr, const std::string& hex) {
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size() / 2; ++i) {
    int hi = hexval(hex[2 * i]), lo = hexval(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    uint8_t* p = bus_.host_ptr(addr + uint32_t(i), 1);
    if (p)
      *p = uint8_t(hi << 4 | lo);
    else
      bus_.write8(addr + uint32_t(i), uint8_t(hi << 4 | lo));
  }
  // Writes through the host pointer bypass the bus, so it is told of the range once the bytes are
  // in place.
  bus_.notify_external_write(addr, uint32_t(hex.size() / 2));
  return true;
}

std::string GdbStub::features(std::string_view annex, uint32_t off, uint32_t len) const {
  if (annex != "target.xml") return "E00";
  std::string_view doc = kTargetXml;
  if (off >= doc.size()) return "l";
  std::string_view part = doc.substr(off, len);
  // 'm' promises more, 'l' marks the last piece: for a 1000-byte document, off 0 with len 600
  // gives 'm', and off 600 gives 'l' with the remaining 400 bytes.
  return (off + part.size() >= doc.size() ? "l" : "m") + std::string(part);
}

// qRcmd: the command in hex, as GDB sends it.
std::string GdbStub::monitor_command(std::string_view hex_command) {
  if (!monitor) return "";
  std::string cmd;
  for (size_t i = 0; i + 1 < hex_command.size(); i += 2) {
    int hi = hexval(hex_command[i]), lo = hexval(hex_command[i + 1]);
    if (hi < 0 || lo < 0) return "E01";
    cmd += char(hi << 4 | lo);
  }
  MonitorReply m = monitor(cmd);
  // Console output, in pieces well inside the packet size.
  for (size_t at = 0; at < m.output.size(); at += 1024) {
    std::string o = "O";
    for (char c : std::string_view(m.output).substr(at, 1024)) o += hex8(uint8_t(c));
    send_packet(o);
  }
  // Without Run or Hold in the reply the flag stays as it was, so a sleep after a resume still
  // finds the board running.
  if (m.board == MonitorReply::Board::Run) running_behind_ = true;
  if (m.board == MonitorReply::Board::Hold) running_behind_ = false;
  std::string reply = m.ok ? "OK" : "E01";
  // Holding back the answer keeps GDB waiting while virtual time passes; send_deferred_reply()
  // sends it later. answered_ keeps serve_stop() from sending the empty string in its place. With
  // the board held no time would pass, so the reply goes at once.
  if (m.wait_seconds > 0 && running_behind_) {
    deferred_reply_ = reply;
    answered_ = true;
    return "";
  }
  return reply;
}

void GdbStub::wait_for_input(int ms) {
  // Bytes already buffered would not wake poll(), so the wait is skipped when there are some.
  if (client_ < 0 || !inbuf_.empty()) return;
  pollfd p{client_, POLLIN, 0};
  ::poll(&p, 1, ms);
}

void GdbStub::send_deferred_reply() {
  if (deferred_reply_.empty()) return;
  std::string reply = std::move(deferred_reply_);
  deferred_reply_.clear();
  send_packet(reply);
}

// S02 is GDB's SIGINT and S05 its SIGTRAP. A write hit at 0x0c000010 becomes "T05watch:0c000010;",
// while other watchpoint hits use awatch.
std::string GdbStub::stop_reply(Why why) const {
  switch (why) {
    case Why::Interrupt:
      return "S02";
    case Why::Watchpoint: {
      auto w = cpu_.last_watch_hit();
      char buf[64];
      std::snprintf(buf, sizeof buf, "T05%swatch:%08x;", w.write ? "" : "a", w.addr);
      return buf;
    }
    case Why::Breakpoint:
      return "T05swbreak:;";
    default:
      return "S05";
  }
}

// Executes one unescaped packet. An empty result is the protocol's answer for an unsupported
// packet, unless resume is set or answered_ says the reply is already dealt with. resume makes
// serve_stop() return action to its caller.
std::string GdbStub::handle(const std::string& pkt, bool& resume, Action& action) {
  if (pkt.empty()) return "";
  char cmd = pkt[0];
  std::string_view arg = std::string_view(pkt).substr(1);
  uint32_t addr = 0, len = 0;
  switch (cmd) {
    case '?':
      return "S05";
    case 'g':
      return read_registers();
    case 'G': {
      // 17 registers of 8 digits each make 136; extra digits are ignored.
      if (arg.size() < kNumRegs * 8) return "E01";
      for (unsigned i = 0; i < kNumRegs; ++i) {
        uint32_t v;
        if (!parse_le32(arg.substr(i * 8, 8), v)) return "E01";
        if (i < 16)
          cpu_.set_reg(i, v);
        else
          cpu_.set_cpsr(v);
      }
      return "OK";
    }
    case 'p': {
      uint32_t n;
      if (!parse_hex(arg, n) || n >= kNumRegs) return "E01";
      return hex_le32(n < 16 ? cpu_.reg(n) : cpu_.cpsr());
    }
    case 'P': {
      auto eq = arg.find('=');
      uint32_t n, v;
      if (eq == std::string_view::npos || !parse_hex(arg.substr(0, eq), n) || n >= kNumRegs ||
          !parse_le32(arg.substr(eq + 1), v))
        return "E01";
      if (n < 16)
        cpu_.set_reg(n, v);
      else
        cpu_.set_cpsr(v);
      return "OK";
    }
    case 'm':
      if (!parse_addr_len(arg, addr, len)) return "E01";
      return read_memory(addr, len);
    case 'M': {
      auto colon = arg.find(':');
      if (colon == std::string_view::npos || !parse_addr_len(arg.substr(0, colon), addr, len)) return "E01";
      std::string data(arg.substr(colon + 1));
      // Two digits per byte: a length of 4 needs exactly 8 digits, and a mismatch is refused
      // before memory is touched.
      if (data.size() != size_t(len) * 2 || !write_memory(addr, data)) return "E01";
      return "OK";
    }
    case 'X': {
      // Binary data, already unescaped. A zero-length write probes for support.
      auto colon = arg.find(':');
      if (colon == std::string_view::npos || !parse_addr_len(arg.substr(0, colon), addr, len)) return "E01";
      std::string_view data = arg.substr(colon + 1);
      // The length counts bytes after unescaping. Going back to hex below lets write_memory()
      // serve both M and X.
      if (data.size() != len) return "E01";
      std::string hex;
      hex.reserve(data.size() * 2);
      for (char c : data) hex += hex8(uint8_t(c));
      if (!write_memory(addr, hex)) return "E01";
      return "OK";
    }
    case 'c':
      // No reply now: serve_stop() notes that one is owed and sends it when it is next entered for
      // a stop.
      if (!arg.empty() && parse_hex(arg, addr)) cpu_.set_pc(addr);
      resume = true;
      action = Action::Continue;
      return "";
    case 's':
      if (!arg.empty() && parse_hex(arg, addr)) cpu_.set_pc(addr);
      resume = true;
      action = Action::Step;
      return "";
    case 'D':
      cpu_.clear_breakpoints();
      resume = true;
      action = Action::Detach;
      return "OK";
    case 'k':
      resume = true;
      action = Action::Kill;
      return "";
    // The core is presented as a single thread, so selecting one or asking whether it is alive
    // succeeds.
    case 'H':
      return "OK";
    case 'T':
      return "OK";
    case 'Z':
    case 'z': {
      // Z<type>,<addr>,<kind>
      if (arg.size() < 3 || arg[1] != ',') return "E01";
      char type = arg[0];
      auto rest = arg.substr(2);
      if (!parse_addr_len(rest, addr, len)) return "E01";
      bool insert = cmd == 'Z';
      // Software and hardware breakpoints are both handed to the core, so no instruction is
      // patched in memory; the kind after the address is parsed but unused.
      if (type == '0' || type == '1') {
        if (insert)
          cpu_.add_breakpoint(addr);
        else
          cpu_.remove_breakpoint(addr);
        return "OK";
      }
      Cpu::WatchKind k;
      if (type == '2')
        k = Cpu::WatchKind::Write;
      else if (type == '3')
        k = Cpu::WatchKind::Read;
      else if (type == '4')
        k = Cpu::WatchKind::Access;
      else
        return "";
      // For watchpoints the last number is the length in bytes of the watched range.
      if (insert)
        cpu_.add_watchpoint(addr, len, k);
      else
        cpu_.remove_watchpoint(addr, len, k);
      return "OK";
    }
    case 'q': {
      // PacketSize is hexadecimal: 4000 is 16384 bytes. GDB sizes its packets by it.
      if (arg.rfind("Supported", 0) == 0)
        return "PacketSize=4000;qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+";
      if (arg.rfind("Xfer:features:read:", 0) == 0) {
        auto rest = arg.substr(19);
        auto colon = rest.find(':');
        if (colon == std::string_view::npos || !parse_addr_len(rest.substr(colon + 1), addr, len))
          return "E01";
        return features(rest.substr(0, colon), addr, len);
      }
      if (arg == "Attached") return "1";
      if (arg == "C") return "QC1";
      if (arg == "fThreadInfo") return "m1";
      if (arg == "sThreadInfo") return "l";
      if (arg.rfind("Symbol", 0) == 0) return "OK";
      if (arg.rfind("Rcmd,", 0) == 0) return monitor_command(arg.substr(5));
      return "";
    }
    case 'Q':
      if (arg == "StartNoAckMode") {
        // The request itself was already acknowledged by take_packet(); acknowledgements cease
        // from the next packet on.
        send_packet("OK");
        no_ack_ = true;
        return std::string();  // already answered
      }
      return "";
    case 'v':
      if (arg.rfind("Kill", 0) == 0) {
        resume = true;
        action = Action::Kill;
        return "OK";
      }
      return "";  // vCont and others: not supported, GDB falls back to c/s
    default:
      return "";
  }
}

GdbStub::Action GdbStub::serve_stop(Why why) {
  if (client_ < 0) return Action::Detach;
  // From now on wants_stop() leaves this client's packets waiting unless the board runs behind its
  // back.
  served_ = true;
  // GDB waits for a stop reply only after it resumed the core; at the first
  // stop after connecting it asks with '?'.
  if (awaiting_stop_) send_packet(stop_reply(why));
  awaiting_stop_ = false;
  for (;;) {
    std::string pkt;
    if (running_behind_) {
      // The board runs on its own between packets: only what has arrived is
      // served now, the rest at a later look.
      if (!take_packet(pkt) && !(receive_available() && take_packet(pkt)))
        return client_ < 0 ? Action::Detach : Action::Continue;
    } else {
      switch (read_packet(pkt)) {
        case Read::Packet:
          break;
        case Read::Lost:
          return Action::Detach;
        case Read::Abandon:
          return Action::Abandon;
      }
    }
    bool resume = false;
    Action action = Action::Continue;
    // Set afresh for each packet, since this request is answered inside handle();
    // monitor_command() also sets it when it defers a reply.
    answered_ = pkt == "QStartNoAckMode";
    std::string reply = handle(pkt, resume, action);
    // c, s and k get no reply here; D and vKill get OK, and an unknown packet gets the empty frame
    // "$#00".
    if (!answered_ && (!resume || action == Action::Detach || !reply.empty())) send_packet(reply);
    if (client_ < 0) return Action::Detach;  // lost while answering
    if (resume) {
      running_behind_ = false;  // GDB itself runs the board now
      awaiting_stop_ = action == Action::Continue || action == Action::Step;
      if (action == Action::Detach) {
        ::close(client_);
        // Closed after the OK has been sent. The listener stays open, so another client can
        // connect.
        client_ = -1;
      }
      return action;
    }
  }
}

}  // namespace emu
