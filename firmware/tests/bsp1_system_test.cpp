// Start-up, the RAM vector table's default handlers, the banner, the fatal-error
// report and the allocator.
#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "bsp1_support.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "system.h"
#include "testbus.h"

namespace {

using testbus::Access;

// The figures of an imaginary image, as the linker script would give them.
constexpr sys_image_layout kLayout = {
    .code_start = 0x0c100000,
    .code_end = 0x0c10a000,
    .code_size = 0xa000,
    .data_start = 0x0c10a000,
    .data_end = 0x0c11f000,
    .data_size = 20326,
    .total_size = 61286,
    .image_end = 0x0c11f002,
};

// Each test starts from a reset bus, the kLayout figures and mclk at CLKIN. mclk is an ordinary
// global that sys_init and some tests change, so it is set again here; otherwise the result of one
// test would depend on which ran before it.
class FwSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    testbus::reset();
    sys_set_layout(kLayout);
    mclk = CLKIN;
  }
};

// Register writes other than console bytes, in order.
std::vector<Access> writes_but_console() {
  // The banner sends hundreds of bytes to UTXH0, which would bury the configuration writes.
  // Dropping them here keeps the order of the rest; the text is checked through console_output
  // instead.
  std::vector<Access> w;
  for (const Access& a : testbus::writes())
    if (a.addr != UTXH0.address) w.push_back(a);
  return w;
}

// The default handlers by slot: name, error code, what the reported address is
// less than the link register.
struct Slot {
  // Byte offset from ISR_TABLE_ADDRESS. Offsets 0x00 (reset) and 0x14 have no entry because
  // install_dummy_isr must leave both alone.
  uint32_t offset;
  const char* name;
  // Index into hex2segs for the digit on the display. Codes are shared between slots, for instance
  // 0xe by the timers and the watchdog, so a code alone does not identify a handler.
  uint8_t code;
  port::isr_t handler;
  // On this ARM core the link register runs ahead of the instruction of interest by an amount that
  // depends on the exception. 4 suits interrupts and prefetch aborts, a data abort needs 8, and 0
  // reports the link register unchanged for UNDEF and SWI.
  uint32_t correction = 4;
};
// The order matters as well as the content: the start-up test expects the table writes in this
// sequence, and the handler-list test compares entries by position. Keep it ascending by offset,
// in step with SYS_DEFAULT_HANDLERS.
const Slot kSlots[] = {
    {0x04, "UNDEF", 0x1, isr_UNDEF_dummy, 0},    {0x08, "SWI", 0x0, isr_SWI_dummy, 0},
    {0x0c, "PABORT", 0x4, isr_PABORT_dummy},     {0x10, "DABORT", 0x5, isr_DABORT_dummy, 8},
    {0x18, "IRQ", 0x2, isr_IRQ_dummy},           {0x1c, "FIQ", 0x3, isr_FIQ_dummy},
    {0x20, "ADC", 0xb, isr_ADC_dummy},           {0x24, "RTC", 0xa, isr_RTC_dummy},
    {0x28, "UTXD1", 0xc, isr_UTXD1_dummy},       {0x2c, "UTXD0", 0x9, isr_UTXD0_dummy},
    {0x30, "SIO", 0xf, isr_SIO_dummy},           {0x34, "IIC", 0xc, isr_IIC_dummy},
    {0x38, "URXD1", 0xc, isr_URXD1_dummy},       {0x3c, "URXD0", 0x8, isr_URXD0_dummy},
    {0x40, "TIMER5", 0xe, isr_TIMER5_dummy},     {0x44, "TIMER4", 0xe, isr_TIMER4_dummy},
    {0x48, "TIMER3", 0xe, isr_TIMER3_dummy},     {0x4c, "TIMER2", 0xe, isr_TIMER2_dummy},
    {0x50, "TIMER1", 0xe, isr_TIMER1_dummy},     {0x54, "TIMER0", 0xe, isr_TIMER0_dummy},
    {0x58, "UERR01", 0xc, isr_UERR01_dummy},     {0x5c, "WDT", 0xe, isr_WDT_dummy},
    {0x60, "BDMA1", 0xd, isr_BDMA1_dummy},       {0x64, "BDMA0", 0xd, isr_BDMA0_dummy},
    {0x68, "ZDMA1", 0xd, isr_ZDMA1_dummy},       {0x6c, "ZDMA0", 0xd, isr_ZDMA0_dummy},
    {0x70, "TICK", 0xa, isr_TICK_dummy},         {0x74, "PB", 0x6, isr_PB_dummy},
    {0x78, "ETHERNET", 0xf, isr_ETHERNET_dummy}, {0x7c, "TS", 0xb, isr_TS_dummy},
    {0x80, "KEYPAD", 0x7, isr_KEYPAD_dummy},     {0x84, "USB", 0xf, isr_USB_dummy},
};

constexpr uint32_t kBlinkPhase = 100000;  // busy-wait iterations of each blink phase

// The expected list is built in three parts: the clock and interrupt controller set-up, one write
// per entry of kSlots, then the ports, display and UART.
TEST_F(FwSystem, InitWritesTheStartUpSequenceInOrder) {
  testbus::set_cpsr(0xd3);  // as the boot monitor enters main: SVC, IRQ and FIQ off
  sys_init();
  std::vector<Access> expected = {
      {'W', WTCON.address, 0, 4},
      {'W', INTMSK.address, 0xffffffff, 4},
      {'W', LOCKTIME.address, 0xfff, 4},
      {'W', PLLCON.address, 0x38021, 4},
      {'W', CLKSLOW.address, 8, 4},
      {'W', CLKCON.address, 0x7ff8, 4},
      {'W', SBUSCON.address, 0x8000001b, 4},
      {'W', SYSCFG.address, 0, 4},
      {'W', I_PMST.address, 0x1f1b, 4},
      {'W', I_PSLV.address, 0x1b1b1b1b, 4},
      {'W', INTMOD.address, 0, 4},
  };
  // A handler stored in a vector is logged with the value 0, so this checks only the place and
  // order of the writes. Which handler landed in each slot is checked through testbus::vector in a
  // later test.
  for (const Slot& s : kSlots) expected.push_back({'W', ISR_TABLE_ADDRESS + s.offset, 0, 4});
  // For ports B to G the data register is set to ones before the configuration, so a pin that
  // becomes an output starts high instead of glitching low. PUPE is written twice: port_init
  // leaves 0x1fb and uart0_init sets bit 2, giving 0x1ff.
  const std::vector<Access> rest = {
      {'W', EXTINTPND.address, 0xffffffff, 4},
      {'W', I_ISPC.address, 0xffffffff, 4},
      {'W', INTCON.address, 1, 4},
      // port_init: data, configuration, pull-ups, port by port.
      {'W', PDATA.address, 0xffffffff, 4},
      {'W', PCONA.address, 0xfe, 4},
      {'W', PDATB.address, 0xffffffff, 4},
      {'W', PCONB.address, 0x14f, 4},
      {'W', PDATC.address, 0xffffffff, 4},
      {'W', PCONC.address, 0x5ff555ff, 4},
      {'W', PUPC.address, 0x94fb, 4},
      {'W', PDATD.address, 0xffffffff, 4},
      {'W', PCOND.address, 0xaaaa, 4},
      {'W', PUPD.address, 0xff, 4},
      {'W', PDATE.address, 0xffffffff, 4},
      {'W', PCONE.address, 0x255a9, 4},
      {'W', PUPE.address, 0x1fb, 4},
      {'W', PDATF.address, 0xffffffff, 4},
      {'W', PCONF.address, 0x251a, 4},
      {'W', PUPF.address, 0x74, 4},
      {'W', PDATG.address, 0xffffffff, 4},
      {'W', PCONG.address, 0xf5ff, 4},
      {'W', PUPG.address, 0x30, 4},
      {'W', SPUCR.address, 7, 4},
      {'W', EXTINT.address, 0x22000220, 4},
      // segs_init: clocks already on, PB6 already nGCS1, display blank.
      {'W', CLKCON.address, 0x7ff8, 4},
      {'W', PCONB.address, 0x14f, 4},
      {'W', SEGS_ADDRESS, 0xff, 1},
      // uart0_init
      {'W', CLKCON.address, 0x7ff8, 4},
      {'W', PCONE.address, 0x255a9, 4},
      {'W', PUPE.address, 0x1ff, 4},
      {'W', UFCON0.address, 1, 4},
      {'W', UMCON0.address, 0, 4},
      {'W', ULCON0.address, 3, 4},
      {'W', UBRDIV0.address, 33, 4},
      {'W', UCON0.address, 5, 4},
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  // The whole sequence is compared, so a write added, dropped or moved anywhere in sys_init or the
  // functions it calls needs the same change in the lists above.
  EXPECT_EQ(writes_but_console(), expected) << "sys_init register writes";

  // The fixture left mclk at CLKIN, so this value can only come from sys_init having updated it
  // along with the PLL registers.
  EXPECT_EQ(mclk, 64000000u) << "mclk after sys_init";
  EXPECT_EQ(testbus::cpsr() & 0xff, 0x53u) << "SVC mode, IRQ enabled, FIQ disabled in the core";
  EXPECT_EQ(segs_status(), SEGS_OFF) << "display state blank";
  EXPECT_EQ(testbus::get(INTMSK.address), 0xffffffffu) << "every source still masked";
  EXPECT_NE(bsp1::console_output().find("Zanu Firmware 0.01"), std::string::npos) << "banner sent";
}

TEST_F(FwSystem, SetsTheModeWhateverTheEntryMode) {
  testbus::set_cpsr(0x1f);  // SYS mode with both interrupt classes enabled
  sys_init();
  EXPECT_EQ(testbus::cpsr() & 0xff, 0x53u) << "SVC, I clear, F set";
}

// The list the handlers are assembled from (system.S) gives each its slot, code
// and link-register correction; the target runs of UNDEF, SWI and TICK show the
// assembly applies them.
TEST_F(FwSystem, HandlerListMatchesTheVectorTable) {
  struct Entry {
    std::string name;
    uint32_t offset, code, correction;
  };
  std::vector<Entry> list;
// SYS_DEFAULT_HANDLERS calls its argument once per handler, so this turns the list into push_back
// statements, with #src making the handler's name a string. The semicolon belongs to the macro
// because the list is expanded as plain statements.
#define ENTRY(src, off, code, sub) list.push_back({#src, off, code, sub});
  SYS_DEFAULT_HANDLERS(ENTRY)
#undef ENTRY
  ASSERT_EQ(list.size(), std::size(kSlots));
  // The size was asserted first, so the same index is valid in both tables.
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, kSlots[i].name) << "entry " << i;
    EXPECT_EQ(list[i].offset, kSlots[i].offset) << kSlots[i].name;
    EXPECT_EQ(list[i].code, kSlots[i].code) << kSlots[i].name;
    EXPECT_EQ(list[i].correction, kSlots[i].correction) << kSlots[i].name << ": LR less what";
  }
}

TEST_F(FwSystem, EverySlotButResetHoldsItsDefaultHandler) {
  // The unary plus turns the captureless lambda into a plain function pointer. It is a function
  // the firmware does not know, so finding it in pISR_RESET afterwards proves the slot was not
  // rewritten.
  const port::isr_t reset_handler = +[] {};
  pISR_RESET = reset_handler;
  install_dummy_isr();
  for (const Slot& s : kSlots)
    EXPECT_EQ(testbus::vector(ISR_TABLE_ADDRESS + s.offset), s.handler) << "slot 0x" << std::hex << s.offset;
  EXPECT_EQ(pISR_RESET.get(), reset_handler) << "pISR_RESET untouched";
  // Neither a read nor a write of this offset is accepted, which also catches a loop that fills
  // the table from end to end.
  EXPECT_EQ(testbus::accesses_to({ISR_TABLE_ADDRESS + 0x14}).size(), 0u) << "offset 0x14 untouched";
}

// Runs a default handler (host form: address 0) until its blink loop has gone
// round twice; returns the console text.
std::string run_fatal(port::isr_t handler) {
  // Four phases of 100000 iterations make two periods. The one extra call is the first iteration
  // of the fifth phase, so the writes that open that phase have been made when the exception
  // leaves the loop.
  bsp1::escape_after_relaxes(4 * kBlinkPhase + 1);
  EXPECT_THROW(handler(), bsp1::Escape) << "the fatal loop never returns";
  return bsp1::console_output();
}

TEST_F(FwSystem, EveryDefaultHandlerReportsItsNameAndShowsItsCode) {
  std::set<std::string> messages;
  for (const Slot& s : kSlots) {
    // Without a reset for each handler the console text and display writes of the previous ones
    // would pile up, and the exact comparison and front() below would look at the wrong handler.
    testbus::reset();
    const std::string text = run_fatal(s.handler);
    const std::string name = std::string("ejecutando isr_") + s.name + "_dummy";
    EXPECT_EQ(text, "\n\n*** ERROR FATAL: " + name + "\n*** DIRECCION: 0x0") << s.name;
    messages.insert(text);
    // The first display write belongs to the lit phase; the blank pattern comes one busy-wait
    // later.
    EXPECT_EQ(testbus::writes_to(SEGS_ADDRESS).front(), hex2segs[s.code])
        << s.name << " shows code " << int(s.code);
  }
  // The set drops duplicates, so a handler printing another's name makes it smaller than the
  // table. The text has to tell handlers apart, as UTXD1, IIC, URXD1 and UERR01 all show 0xc.
  EXPECT_EQ(messages.size(), std::size(kSlots)) << "no two handlers print the same message";
}

TEST_F(FwSystem, FatalErrorReportsThenBlinksDisplayAndLedsTogether) {
  bsp1::escape_after_relaxes(4 * kBlinkPhase + 1);
  std::vector<uint64_t> segs_written_at;  // busy-wait iterations before each display write
  // Stamping each display write with the running busy-wait count turns the blink into numbers that
  // can be compared exactly, with no real time involved.
  testbus::on_write(SEGS_ADDRESS, [&](uint32_t) { segs_written_at.push_back(testbus::relax_count()); });
  char msg[] = "ejecutando isr_TICK_dummy";
  // 0x1a is above one hex digit on purpose: 0x1a modulo 16 is 0xa, so the display must show A. The
  // address prints without leading zeros, as 0xc100abc.
  EXPECT_THROW(fatalerror(0x1a, msg, 0x0c100abc), bsp1::Escape);
  EXPECT_EQ(bsp1::console_output(),
            "\n\n*** ERROR FATAL: ejecutando isr_TICK_dummy\n*** DIRECCION: 0xc100abc")
      << "report, no line end after the address";

  // PCONB restored, then lit/dark phases: digit A (code modulo 16) with both
  // LEDs lit, then blank with both dark; one busy-wait per phase.
  std::vector<Access> blink;
  // The log keeps reads and console bytes too. Only writes to the three blink registers are kept,
  // so their relative order can be compared.
  for (const Access& a : testbus::log()) {
    if (a.kind != 'W' || (a.addr != PCONB.address && a.addr != PDATB.address && a.addr != SEGS_ADDRESS))
      continue;
    blink.push_back(a);
  }
  // The LEDs are on bits 9 and 10 of PDATB and light when low: 0x600 sets both bits and darkens
  // them. The list ends after the fifth phase has opened, which is where the escape falls.
  const std::vector<Access> expected = {
      {'W', PCONB.address, 0x14f, 4}, {'W', SEGS_ADDRESS, 0x18, 1},
      {'W', PDATB.address, 0x000, 4},                                  // A, both LEDs lit
      {'W', SEGS_ADDRESS, 0xff, 1},   {'W', PDATB.address, 0x600, 4},  // blank, both dark
      {'W', SEGS_ADDRESS, 0x18, 1},   {'W', PDATB.address, 0x000, 4},
      {'W', SEGS_ADDRESS, 0xff, 1},   {'W', PDATB.address, 0x600, 4},
      {'W', SEGS_ADDRESS, 0x18, 1},   {'W', PDATB.address, 0x000, 4},
  };
  EXPECT_EQ(blink, expected) << "blink sequence over two periods";
  // The first write comes before any waiting, and the fifth at 400000, one iteration short of the
  // escape at 400001.
  const std::vector<uint64_t> steady = {0, kBlinkPhase, 2 * kBlinkPhase, 3 * kBlinkPhase, 4 * kBlinkPhase};
  EXPECT_EQ(segs_written_at, steady) << "on and off phases of one busy-wait of 100000 iterations each";
  EXPECT_EQ(segs_status(), 0xa) << "segs state is the code's low four bits";
}

// The exact text is compared for one known state: CPSR 0x53 gives SVC with IRQ enabled and FIQ
// disabled, and the sizes and addresses come from kLayout.
TEST_F(FwSystem, BannerIsLaidOutExactly) {
  testbus::set_cpsr(0x53);
  mclk = 64000000;
  show_sys_info();
  const std::string out = bsp1::console_output();
  // The build date and time change with each compilation, so they are matched by shape and the
  // matched text is spliced into the expected banner. A day below 10 is padded with a space, hence
  // the space in the first day class.
  const std::regex date_line(
      "\nCompilado: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} \\([0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, date_line)) << out;
  // Figures are truncated: 61286 / 1024 is 59.8 and prints as 59KB, and 61286 bytes of 8 MB is
  // 0.7% and prints as 0%. End addresses are inclusive, so code_end 0x0c10a000 shows as 0xc109fff.
  // The data size is the layout's data_size, not data_end less data_start.
  const std::string expected =
      "*******************************************\n"
      "\nZanu Firmware 0.01" +
      m.str() +
      "\n- Compilador ......... GCC 4.5.2"
      "\n- Plataforma ......... Embest S3CEV40"
      "\n- Procesador ......... S3C44B0X (ARM7TDMI)"
      "\n    Estado ........... ARM"
      "\n    Modo ............. SVC"
      "\n    Int. IRQ ......... Habilitadas"
      "\n    Int. FIQ ......... Deshabilitadas"
      "\n- Frecuencia ......... 64 MHz"
      "\n- Memoria Cache ...... desactivada"
      "\n- Memoria ROM ........ 2 MB"
      "\n- Memoria RAM ........ 8 MB"
      "\n- Consola ............ UART0 (por pooling)\n"
      "\nMemoria total usada: 59KB (61286 B, 0%)"
      "\n- Programa ........... 40KB (40960 B)"
      "\n    Dir. de inicio ... 0xc100000"
      "\n    Dir. de fin ...... 0xc109fff"
      "\n- Datos globales ..... 19KB (20326 B)"
      "\n    Dir. de inicio ... 0xc10a000"
      "\n    Dir. de fin ...... 0xc11efff"
      "\n\n*******************************************\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(std::string(43, '*'), expected.substr(0, 43)) << "43 asterisks";
}

// The one CPSR reading decodes into state, mode and the two interrupt flags.
TEST_F(FwSystem, BannerDecodesTheStatusRegister) {
  struct Case {
    uint32_t cpsr;
    const char* lines;
  };
  // Bit 0x20 selects Thumb, 0x40 disables FIQ, 0x80 disables IRQ and the low five bits are the
  // mode. So 0x37 is Thumb with mode 0x17 (ABT), both interrupts enabled. 0x15 and 0x00 hold no
  // valid mode and must leave the name empty.
  const Case cases[] = {
      {0x10,
       "ARM\n    Modo ............. USR\n    Int. IRQ ......... Habilitadas\n    Int. FIQ ......... "
       "Habilitadas"},
      {0xd1,
       "ARM\n    Modo ............. FIQ\n    Int. IRQ ......... Deshabilitadas\n    Int. FIQ ......... "
       "Deshabilitadas"},
      {0x92,
       "ARM\n    Modo ............. IRQ\n    Int. IRQ ......... Deshabilitadas\n    Int. FIQ ......... "
       "Habilitadas"},
      {0x37,
       "Thumb\n    Modo ............. ABT\n    Int. IRQ ......... Habilitadas\n    Int. FIQ ......... "
       "Habilitadas"},
      {0x1b,
       "ARM\n    Modo ............. UND\n    Int. IRQ ......... Habilitadas\n    Int. FIQ ......... "
       "Habilitadas"},
      {0x5f,
       "ARM\n    Modo ............. SYS\n    Int. IRQ ......... Habilitadas\n    Int. FIQ ......... "
       "Deshabilitadas"},
      {0x15,
       "ARM\n    Modo ............. \n    Int. IRQ ......... Habilitadas\n    Int. FIQ ......... "
       "Habilitadas"},
      {0x00,
       "ARM\n    Modo ............. \n    Int. IRQ ......... Habilitadas\n    Int. FIQ ......... "
       "Habilitadas"},
  };
  for (const Case& c : cases) {
    testbus::reset();
    sys_set_layout(kLayout);
    testbus::set_cpsr(c.cpsr);
    show_sys_info();
    // The text is anchored on both sides, from the state line to the frequency line, so an extra
    // word or line in between fails the search.
    const std::string want = std::string("\n    Estado ........... ") + c.lines + "\n- Frecuencia";
    EXPECT_NE(bsp1::console_output().find(want), std::string::npos) << "CPSR 0x" << std::hex << c.cpsr;
  }
}

TEST_F(FwSystem, BannerShowsTheCacheMode) {
  struct Case {
    uint32_t syscfg;
    const char* text;
  };
  // Bits 2 and 1 decide: 00 is off, 01 is 4 KB, 11 is 8 KB, and 10 prints nothing. 0x9 sets only
  // bits outside that field and must still read as off.
  const Case cases[] = {{0x0, "desactivada"}, {0x2, "4 KB"}, {0x6, "8 KB"}, {0x4, ""}, {0x9, "desactivada"}};
  for (const Case& c : cases) {
    testbus::reset();
    sys_set_layout(kLayout);
    testbus::set(SYSCFG.address, c.syscfg);
    show_sys_info();
    // The following line is part of the search because the expected text may be empty; without it
    // that case would match whatever was printed.
    const std::string want = std::string("\n- Memoria Cache ...... ") + c.text + "\n- Memoria ROM";
    EXPECT_NE(bsp1::console_output().find(want), std::string::npos) << "SYSCFG 0x" << std::hex << c.syscfg;
  }
}

TEST_F(FwSystem, BannerFrequencyRoundsDown) {
  // One hertz short of 9 MHz: integer division by 1000000 gives 8, where rounding to nearest would
  // give 9.
  mclk = 8999999;
  show_sys_info();
  EXPECT_NE(bsp1::console_output().find("\n- Frecuencia ......... 8 MHz"), std::string::npos);
}

TEST_F(FwSystem, GetmemHandsOutWordAlignedBlocksThatNeverOverlap) {
  // image_end 0x0c11f002: the first block starts at the next multiple of 4.
  const uint32_t a = port::addr_of(getmem(1));
  // One byte is the smallest request that still has to move the next block by a whole word, from
  // 0x0c11f004 to 0x0c11f008.
  const uint32_t b = port::addr_of(getmem(1));
  EXPECT_EQ(a, 0x0c11f004u) << "first block: _image_end rounded up";
  EXPECT_EQ(b, a + 4) << "getmem(1) twice: 4 bytes apart";
  uint32_t end = b + 1;
  // The sizes cover zero, just below, at and just above a word, and a large block. A request of 0
  // sets end to p itself, so the next block may start at the same address without counting as an
  // overlap.
  for (uint32_t n : {0u, 3u, 4u, 5u, 1000u, 7u}) {
    const uint32_t p = port::addr_of(getmem(n));
    EXPECT_EQ(p % 4, 0u) << "getmem(" << n << ") aligned";
    EXPECT_GE(p, end) << "getmem(" << n << ") after the previous block";
    end = p + n;
  }

  sys_image_layout aligned = kLayout;
  aligned.image_end = 0x0c11f000;
  // Setting a layout also restarts the allocator: after all the blocks above, the next one begins
  // at the new image_end again.
  sys_set_layout(aligned);
  EXPECT_EQ(port::addr_of(getmem(8)), 0x0c11f000u) << "an aligned end is used as it is";
}

TEST_F(FwSystem, SleepSetsTheIdleBitOnly) {
  // The idle bit starts clear, and 0x7ff8 | 0x4 is 0x7ffc. The comparison also demands exactly one
  // write, so the other clocks stay on throughout.
  testbus::set(CLKCON.address, 0x7ff8);
  sleep();
  EXPECT_EQ(testbus::writes_to(CLKCON.address), std::vector<uint32_t>{0x7ffc}) << "CLKCON | IDLE";
}

}  // namespace
