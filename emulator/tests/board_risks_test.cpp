// Board risks: each model reports what the real chip or codec may not take
// (peripherals/board_risk.h), exactly at the documented limits and not inside
// them; the board counts, traces and summarises them and ends the run on one
// that is not allowed when told to.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "board/uda1341ts.h"
#include "board_fixture.h"
#include "peripherals/clock.h"
#include "peripherals/gpio.h"
#include "peripherals/rtc.h"
#include "peripherals/uart.h"
#include "time_fixture.h"

namespace emu::test {
namespace {

// ---- The catalogue -----------------------------------------------------------------------

TEST(BoardRisks, EveryKindHasAUniqueNameFoundByThatName) {
  std::vector<std::string> seen;
  for (const BoardRiskInfo& i : board_risks()) {
    EXPECT_EQ(board_risk_named(i.name), i.risk) << i.name;
    EXPECT_EQ(board_risk_info(i.risk).name, std::string(i.name));
    EXPECT_GT(std::string(i.reading).size(), 40u) << i.name << " says what it guards against";
    for (const std::string& s : seen) EXPECT_NE(s, i.name);
    seen.push_back(i.name);
  }
  EXPECT_FALSE(board_risk_named("l3"));
  EXPECT_FALSE(board_risk_named(""));
}

// ---- GPIO: a data read while a wired pin is in a function mode ---------------------------

TEST(BoardRisks, GpioDataReadOfAWiredPinInAFunctionMode) {
  constexpr uint32_t PCONG = 0x01d20040, PDATG = 0x01d20044, PDATE = 0x01d2002c;
  struct {
    const char* what;
    uint32_t pcong;
    uint32_t read;
    size_t risks;
  } cases[] = {
      {"PG2 as EINT2, PDATG read", 3u << 4, PDATG, 1},
      {"PG2 as its other function (IISCLK)", 2u << 4, PDATG, 1},
      {"PG2 a plain input", 0, PDATG, 0},
      {"PG2 an output", 1u << 4, PDATG, 0},
      {"PG3 (not wired) as EINT3, PG2 input", 3u << 6, PDATG, 0},
      {"PG2 as EINT2, another port read", 3u << 4, PDATE, 0},
  };
  for (const auto& k : cases) {
    BoardContext c;
    Gpio g(c);
    g.connect_input('G', 2);
    c.wr(g, PCONG, k.pcong);
    c.rd(g, k.read);
    ASSERT_EQ(c.risk_count(BoardRisk::GpioFunctionRead), k.risks) << k.what;
    if (k.risks) {
      EXPECT_NE(c.risks[0].what.find("PG2"), std::string::npos) << c.risks[0].what;
    }
  }
}

// ---- RTC: writes and reads with RTCEN clear --------------------------------------------------

TEST(BoardRisks, RtcAccessesWithTheWriteEnableClear) {
  constexpr uint32_t RTCCON = 0x01d70040, RTCALM = 0x01d70050, ALMSEC = 0x01d70054, RTCRST = 0x01d7006c,
                     BCDSEC = 0x01d70070, TICNT = 0x01d7008c;
  struct {
    const char* what;
    uint32_t addr;
    bool write;
  } accesses[] = {
      {"TICNT written", TICNT, true},   {"RTCALM written", RTCALM, true}, {"RTCRST written", RTCRST, true},
      {"ALMSEC written", ALMSEC, true}, {"BCDSEC written", BCDSEC, true}, {"BCDSEC read", BCDSEC, false},
      {"RTCALM read", RTCALM, false},
  };
  for (const auto& a : accesses) {
    for (uint8_t rtccon : {0x00, 0x01}) {
      TimeContext c;
      Rtc rtc(c);
      rtc.mmio_write(RTCCON, rtccon, 1);
      if (a.write)
        rtc.mmio_write(a.addr, 0, 1);
      else
        rtc.mmio_read(a.addr, 1);
      const BoardRisk kind = a.write ? BoardRisk::RtcWriteDisabled : BoardRisk::RtcReadDisabled;
      EXPECT_EQ(c.risk_count(kind), rtccon ? 0u : 1u) << a.what << " with RTCCON " << int(rtccon);
      EXPECT_EQ(c.risks.size(), c.risk_count(kind)) << a.what << ": nothing else reported";
    }
  }
  // RTCCON itself is the enable: always writable and readable.
  TimeContext c;
  Rtc rtc(c);
  rtc.mmio_write(RTCCON, 0, 1);
  rtc.mmio_read(RTCCON, 1);
  EXPECT_TRUE(c.risks.empty());
}

// ---- UART: the rate against the nearest standard rate ---------------------------------------

TEST(BoardRisks, UartRateMoreThanOneAndAHalfPercentOff) {
  constexpr uint32_t ULCON = 0x01d00000, UCON = 0x01d00004, UTXH = 0x01d00020, UBRDIV = 0x01d00028;
  struct {
    uint32_t mclk, ubrdiv;
    bool risk;
  } cases[] = {
      {64000000, 33, true},    // 117,647: +2.1 % from 115,200 (the clock's console)
      {64000000, 34, false},   // 114,286: -0.8 %
      {64000000, 416, false},  // 9,592: -0.1 % from 9,600
      {64000000, 16, true},    // 235,294: +2.1 % from 230,400
      {64000000, 0, true},     // 4 Mbaud: far beyond 921,600
      {51200000, 27, false},   // 114,286 at the reset clock
      {51200000, 26, true},    // 118,519: +2.9 %
      // Either side of 1.5 %: 115,200 x 1.015 x 16 x 28 and the same x 0.985.
      {52383800, 27, true},   // +1.5001 %
      {52383700, 27, false},  // +1.4999 %
      {50835500, 27, false},  // -1.4999 %
      {50835400, 27, true},   // -1.5001 %
  };
  for (const auto& k : cases) {
    TimeContext c;
    c.hz = c.first_hz = k.mclk;
    Uart u(c, 0, ULCON);
    u.mmio_write(ULCON, 3, 4);
    u.mmio_write(UCON, 5, 4);
    u.mmio_write(UBRDIV, k.ubrdiv, 4);
    EXPECT_TRUE(c.risks.empty()) << "a divisor is looked at when the line is used, not when written";
    u.mmio_write(UTXH, 'x', 1);
    EXPECT_EQ(c.risk_count(BoardRisk::UartBaud), k.risk ? 1u : 0u) << k.mclk << " Hz, UBRDIV " << k.ubrdiv;
  }
}

TEST(BoardRisks, UartRateLookedAtOncePerDivisorAndClock) {
  constexpr uint32_t ULCON = 0x01d00000, UCON = 0x01d00004, UFCON = 0x01d00008, UTXH = 0x01d00020,
                     UBRDIV = 0x01d00028;
  TimeContext c;
  Uart u(c, 0, ULCON);
  u.mmio_write(UFCON, 1, 4);
  u.mmio_write(UCON, 5, 4);
  u.mmio_write(UBRDIV, 33, 4);
  for (int i = 0; i < 3; ++i) u.mmio_write(UTXH, 'x', 1);
  EXPECT_EQ(c.risk_count(BoardRisk::UartBaud), 1u) << "three bytes at one setting";
  c.set_mclk(51200000);  // UBRDIV 33 at 51.2 MHz: 94,118 baud, -18 % from 115,200
  u.mmio_write(UTXH, 'x', 1);
  EXPECT_EQ(c.risk_count(BoardRisk::UartBaud), 2u) << "the clock changed under the divisor";
  u.mmio_write(UBRDIV, 27, 4);
  u.mmio_write(UTXH, 'x', 1);
  EXPECT_EQ(c.risk_count(BoardRisk::UartBaud), 2u) << "27 at 51.2 MHz is within the tolerance";
}

// ---- PLL: the documented limits and the lock time ------------------------------------------

TEST(BoardRisks, PllSettingsAtOrPastTheirLimits) {
  constexpr uint32_t PLLCON = 0x01d80000, LOCKTIME = 0x01d8000c;
  struct {
    const char* what;
    uint32_t pllcon, locktime;
    size_t limits, lock;
    const char* says;
  } cases[] = {
      {"the clock's 64 MHz: Fin/p = 2 MHz", 0x38021, 0xfff, 1, 0, "at its limit"},
      {"64 MHz with Fin/p = 1 MHz", 0x78061, 0xfff, 0, 0, ""},
      {"the reset value: Fin/p = 0.8 MHz", 0x38080, 0xfff, 1, 0, "outside its range"},
      {"Fpllo exactly 66 MHz (m 99, p 6, s 1)", 0x5b041, 0xfff, 1, 0, "Fpllo 66 MHz, at a limit"},
      {"Fpllo 43.3 MHz but x 2^s 173 MHz (m 130, p 6, s 2)", 0x7a042, 0xfff, 1, 0, "173.333 MHz"},
      {"LOCKTIME 2240: exactly 280 us", 0x78061, 2240, 0, 0, ""},
      {"LOCKTIME 2239: just under 280 us", 0x78061, 2239, 0, 1, "280 us"},
  };
  for (const auto& k : cases) {
    BoardContext c;
    ClockPower clk(c, 8000000, nullptr);
    c.wr(clk, LOCKTIME, k.locktime);
    EXPECT_TRUE(c.risks.empty()) << "LOCKTIME alone changes nothing";
    c.wr(clk, PLLCON, k.pllcon);
    EXPECT_EQ(c.risk_count(BoardRisk::PllLimits), k.limits) << k.what;
    EXPECT_EQ(c.risk_count(BoardRisk::PllLockTime), k.lock) << k.what;
    if (!c.risks.empty()) {
      EXPECT_NE(c.risks[0].what.find(k.says), std::string::npos) << c.risks[0].what;
    }
  }
}

// ---- The codec: L3 phases in virtual time, the halt, the system clock ------------------------

constexpr uint32_t PCONA = 0x01d20000, PDATA = 0x01d20004, PCONB = 0x01d20008, PDATB = 0x01d2000c;

// MCLK cycles between the writes of one byte.
struct L3Gaps {
  uint64_t setup = 64;  // mode and clock high, to the first clock low
  uint64_t low1 = 32;   // clock low, to the data write
  uint64_t low2 = 32;   // the data write, to clock high
  uint64_t high = 64;   // clock high, to the next clock low
  uint64_t end = 64;    // the last clock high, to the bus back to idle
};

// The codec on its port pins, driven as the clock's L3 driver drives them with
// a chosen number of MCLK cycles (15.625 ns each at 64 MHz) between writes.
struct TimedL3 {
  BoardContext c;
  Gpio gpio{c};
  Uda1341ts codec{c};

  TimedL3() {
    connect_l3(gpio, codec);
    wr(PDATB, 0x30);
    wr(PCONA, 0x3ff & ~0x200u);
    wr(PCONB, 0x7ff & ~0x30u);
    c.clock = 1000000;  // the pins' set-up long before any byte
  }
  void wr(uint32_t a, uint32_t v) { gpio.mmio_write(a, v, 4); }
  void after(uint64_t cycles, uint32_t a, uint32_t v) {
    c.clock += cycles;
    wr(a, v);
  }
  void put(uint8_t byte, bool data_mode, const L3Gaps& g = {}) {
    const uint32_t m = data_mode ? 0x10 : 0;
    after(64, PDATB, 0x20 | m);
    for (int i = 0; i < 8; ++i) {
      after(i == 0 ? g.setup : g.high, PDATB, m);
      after(g.low1, PDATA, uint32_t(byte >> i) << 9);
      after(g.low2, PDATB, 0x20 | m);
    }
    after(g.end, PDATB, 0x30);
  }
  void halt(uint64_t low) {
    after(64, PDATB, 0x20);
    after(low, PDATB, 0x30);
  }
  // The phases reported as too short: "uda1341ts: L3 clock low 94 ns, under
  // ..." names "clock low".
  std::set<std::string> phases() const {
    std::set<std::string> out;
    for (const auto& r : c.risks) {
      if (r.risk != BoardRisk::L3Timing) continue;
      std::string p = r.what.substr(r.what.find("L3 ") + 3);
      p = p.substr(0, p.find(" ns"));
      out.insert(p.substr(0, p.find_last_of(' ')));
    }
    return out;
  }
};

TEST(BoardRisks, L3PhasesUnderTheCodecsMinimums) {
  // At 64 MHz: 16 cycles = 250 ns, 13 = 203 ns, 12 = 187.5 ns, 2 = 31 ns, 1 = 15.6 ns.
  using Gaps = L3Gaps;
  struct {
    const char* what;
    Gaps gaps;
    std::set<std::string> short_phases;
  } cases[] = {
      {"every phase with room", {}, {}},
      {"every phase at its minimum or just above", {13, 3, 13, 16, 13}, {}},
      {"clock low 15 cycles (data set-up 13 fine)", {64, 2, 13, 64, 64}, {"clock low"}},
      {"clock high 15 cycles", {64, 32, 32, 15, 64}, {"clock high"}},
      {"data set-up 12 cycles", {64, 32, 12, 64, 64}, {"data set-up"}},
      {"mode set-up 12 cycles", {12, 32, 32, 64, 64}, {"mode set-up"}},
      {"mode hold 12 cycles after the address byte", {64, 32, 32, 64, 12}, {"mode hold"}},
      {"no delay at all",
       {1, 1, 1, 1, 1},
       {"mode set-up", "clock low", "data set-up", "clock high", "mode hold"}},
  };
  for (const auto& k : cases) {
    TimedL3 b;
    b.put(0x16, false, k.gaps);
    ASSERT_EQ(b.codec.bytes().size(), 1u) << k.what;
    EXPECT_EQ(b.phases(), k.short_phases) << k.what;
  }
}

TEST(BoardRisks, L3DataHoldModeSetUpAndHalt) {
  {  // The data line moved 1 cycle after the rising edge, then 2.
    TimedL3 b;
    b.after(64, PDATB, 0x20);
    b.after(64, PDATB, 0x00);
    b.after(32, PDATA, 0x200);
    b.after(32, PDATB, 0x20);
    b.after(1, PDATA, 0);
    EXPECT_EQ(b.phases(), std::set<std::string>{"data hold"});
    b.after(64, PDATB, 0x00);
    b.after(32, PDATA, 0x200);
    b.after(32, PDATB, 0x20);
    b.after(2, PDATA, 0);
    EXPECT_EQ(b.c.risk_count(BoardRisk::L3Timing), 1u) << "31 ns of hold is enough";
  }
  {  // Mode and clock falling in one write (the fatal-error blink): no bit, no risk.
    TimedL3 b;
    b.after(64, PDATB, 0x00);
    b.after(100000, PDATB, 0x00);
    EXPECT_TRUE(b.c.risks.empty()) << b.c.risks.front().what;
    b.after(64, PDATB, 0x20);  // a bit after all: taken with no mode set-up
    EXPECT_EQ(b.phases(), std::set<std::string>{"mode set-up"});
  }
  for (uint64_t low : {12u, 13u}) {
    TimedL3 b;
    b.put(0x16, false);
    b.put(0x60, true);
    b.halt(low);
    b.put(0x20, true);
    EXPECT_EQ(b.phases(), low < 13 ? std::set<std::string>{"halt"} : std::set<std::string>{})
        << "halt of " << low << " cycles";
    EXPECT_EQ(b.c.risk_count(BoardRisk::L3NoHalt), 0u);
    EXPECT_EQ(b.codec.status0(), 0x20) << "the model takes both bytes";
  }
}

TEST(BoardRisks, L3DataByteWithoutAHaltAfterAnother) {
  struct {
    const char* what;
    std::vector<std::pair<char, uint8_t>> bus;  // 'A' address, 'D' data, 'H' halt
    size_t risks;
  } cases[] = {
      {"address, data", {{'A', 0x14}, {'D', 0x00}}, 0},
      {"address, data, data", {{'A', 0x16}, {'D', 0x60}, {'D', 0x20}}, 1},
      {"address, data, halt, data", {{'A', 0x16}, {'D', 0x60}, {'H', 0}, {'D', 0x20}}, 0},
      {"address, data, address, data", {{'A', 0x16}, {'D', 0x60}, {'A', 0x16}, {'D', 0x20}}, 0},
      {"address, three data bytes", {{'A', 0x14}, {'D', 0xc2}, {'D', 0xe1}, {'D', 0x00}}, 2},
  };
  for (const auto& k : cases) {
    TimedL3 b;
    for (auto [kind, v] : k.bus) {
      if (kind == 'H')
        b.halt(64);
      else
        b.put(v, kind == 'D');
    }
    EXPECT_EQ(b.c.risk_count(BoardRisk::L3NoHalt), k.risks) << k.what;
    EXPECT_EQ(b.c.risks.size(), k.risks) << k.what << ": nothing else, the timing has room";
  }
}

TEST(BoardRisks, L3BytesWhileTheCodecHasNoSystemClock) {
  TimedL3 b;
  std::string missing = "the prescaler is stopped";
  b.codec.system_clock_missing = [&] { return missing; };
  b.put(0x14, false);
  b.put(0x00, true);
  ASSERT_EQ(b.c.risk_count(BoardRisk::CodecNoClock), 2u) << "each byte";
  EXPECT_NE(b.c.risks[0].what.find("address byte 0x14"), std::string::npos) << b.c.risks[0].what;
  EXPECT_NE(b.c.risks[1].what.find("the prescaler is stopped"), std::string::npos) << b.c.risks[1].what;
  missing.clear();
  b.put(0x14, false);
  b.put(0x1f, true);
  EXPECT_EQ(b.c.risk_count(BoardRisk::CodecNoClock), 2u) << "none once the clock runs";
  EXPECT_EQ(b.codec.volume_code(), 31u) << "the model takes every byte either way";
}

// ---- The board: counted, traced, summarised; failing on one not allowed ----------------------

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(BoardRisks, BoardCountsTracesAndSummarisesEachKind) {
  BoardSettings s;
  s.risks_allowed = {BoardRisk::PllLimits};
  Board b(s);
  const std::string trace = ::testing::TempDir() + "board_risks_trace.jsonl";
  ASSERT_TRUE(b.trace().open(trace));
  for (int i = 0; i < 10; ++i) b.board_risk("uda1341ts", BoardRisk::L3Timing, "L3 clock low 94 ns");
  b.board_risk("clock", BoardRisk::PllLimits, "PLLCON 0x38021");
  b.finish();
  EXPECT_FALSE(b.risk_failure()) << "reported, not failing, by default";
  EXPECT_EQ(b.risk_counter(BoardRisk::L3Timing).count, 10u);
  std::vector<std::string> lines = b.summary();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("board risk l3-timing: 10 times (first: uda1341ts: L3 clock low 94 ns (pc 0x", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("board risk pll-limits (allowed): 1 time", 0), 0u) << lines[1];
  std::string t = read_file(trace);
  size_t events = 0;
  for (size_t at = t.find("\"board_risk\""); at != std::string::npos; at = t.find("\"board_risk\"", at + 1))
    ++events;
  EXPECT_EQ(events, 9u) << "the first 8 of a kind traced, every kind at least once:\n" << t;
  EXPECT_NE(t.find("\"risk\":\"pll-limits\",\"dev\":\"clock\",\"what\":\"PLLCON 0x38021\",\"pc\":"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\"allowed\":true"), std::string::npos) << t;
}

TEST(BoardRisks, FailModeEndsTheRunAtTheFirstRiskNotAllowed) {
  BoardSettings s;
  s.fail_on_risk = true;
  s.risks_allowed = {BoardRisk::PllLimits, BoardRisk::UartBaud};
  Board b(s);
  b.board_risk("clock", BoardRisk::PllLimits, "PLLCON 0x38021");
  b.board_risk("uart0", BoardRisk::UartBaud, "UBRDIV 33");
  EXPECT_FALSE(b.risk_failure()) << "allowed kinds never end the run";
  EXPECT_TRUE(b.run_for_seconds(0.001));
  b.board_risk("rtc", BoardRisk::RtcWriteDisabled, "TICNT written");
  b.board_risk("gpio", BoardRisk::GpioFunctionRead, "PDATG read");
  EXPECT_TRUE(b.risk_failure());
  EXPECT_EQ(b.risk_message().rfind("board risk rtc-write-disabled: rtc: TICNT written (pc 0x", 0), 0u)
      << "the first one holds: " << b.risk_message();
  EXPECT_FALSE(b.run_for_seconds(0.001)) << "the run is over";
  EXPECT_EQ(b.risk_counter(BoardRisk::GpioFunctionRead).count, 1u) << "later ones are still counted";
}

}  // namespace
}  // namespace emu::test
