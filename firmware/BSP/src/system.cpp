/*
 * Brings the board from reset to a running state and reports on it over UART0. sys_init masks the
 * interrupt sources, sets the clocks, fills the vector table and then starts the ports, display
 * and console, in that order, because the closing report needs the console. The image layout, from
 * the linker script on target or set by the caller on the host, feeds both that report and the
 * start of the getmem heap. Default interrupt handlers on the host end in fatalerror, which does
 * not return.
 */
#include "system.h"

#include "common_conf.h"
#include "cpu.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "uart.h"

#ifndef FW_COMPILER_VERSION
#define FW_COMPILER_VERSION __VERSION__
#endif

// Holds the input clock until sys_init has programmed the PLL. The timer code computes its
// prescalers and counts from this value, so it has to follow every change of PLLCON.
uint32 mclk = CLKIN;

namespace {

// Port B as port_init leaves it: LED pins outputs, PB6 the display's chip select.
constexpr uint32 PCONB_BOARD = 0x14f;
constexpr uint32 PDATB_LEDS_LIT = 0x000;
constexpr uint32 PDATB_LEDS_DARK = 0x600;  // PB9, PB10 high
constexpr uint32 BLINK_PHASE_ITERATIONS = 100000;

constexpr uint32 CPSR_THUMB = 1u << 5;
constexpr uint32 CPSR_IRQ_DISABLED = 1u << 7;
constexpr uint32 CPSR_FIQ_DISABLED = 1u << 6;
constexpr uint32 CPSR_MODE = 0x1f;
constexpr uint32 SYSCFG_CACHE_MODE = 0x6;

constexpr uint32 MEGABYTE = 1048576;

// The length of a phase depends on the CPU clock, not on a timer, so this works whatever state the
// timers are in. The volatile counter keeps the loop from being optimised away.
void blink_wait() {
  volatile uint32 n = 0;
  while (n <= BLINK_PHASE_ITERATIONS - 1) {
    n = n + 1;
    port::relax();
  }
}

const char* mode_name(uint32 mode) {
  switch (mode) {
    case USRMODE:
      return "USR";
    case FIQMODE:
      return "FIQ";
    case IRQMODE:
      return "IRQ";
    case SVCMODE:
      return "SVC";
    case ABTMODE:
      return "ABT";
    case UNDMODE:
      return "UND";
    case SYSMODE:
      return "SYS";
    default:
      return "";
  }
}

const char* cache_name(uint32 field) {
  switch (field) {
    case 0:
      return "desactivada";
    case 1:
      return "4 KB";
    case 3:
      return "8 KB";
    default:
      return "";
  }
}

const char* interrupts(bool disabled) { return disabled ? "Deshabilitadas" : "Habilitadas"; }

// Leaves the bracket open so that the caller can add to it before closing: 20480 prints as "20KB
// (20480 B".
void put_size(uint32 bytes) {
  uart0_putint(static_cast<int32>(bytes / 1024));
  uart0_puts("KB (");
  uart0_putint(static_cast<int32>(bytes));
  uart0_puts(" B");
}

}  // namespace

// ---- Image layout and allocator ---------------------------------------------------------

#if defined(FIRMWARE_TARGET)

// From the linker script; the size figures are absolute symbols whose address
// is the value.
extern "C" char _code_start[], _code_end[], _code_size[], _data_start[], _data_end[], _data_size[],
    _total_size[], _image_end[];

namespace {
char* heap_base = _image_end;
}

sys_image_layout sys_layout(void) {
  return {port::addr_of(_code_start), port::addr_of(_code_end), port::addr_of(_code_size),
          port::addr_of(_data_start), port::addr_of(_data_end), port::addr_of(_data_size),
          port::addr_of(_total_size), port::addr_of(_image_end)};
}

#else

namespace {
sys_image_layout host_layout{};
char* heap_base = nullptr;
}  // namespace

sys_image_layout sys_layout(void) { return host_layout; }

// Has to run before getmem on the host, where the heap pointer starts null. A second call moves
// the heap back to the new image_end, whatever was handed out before.
void sys_set_layout(const sys_image_layout& layout) {
  host_layout = layout;
  heap_base = port::mem<char>(layout.image_end);
}

#endif

// Hands out memory by moving the heap pointer forward; there is no way to give a block back. The
// start is rounded up to a multiple of 4: with heap_base at 0x1001, a request for 6 bytes returns
// 0x1004 and leaves 0x100a, so the next block starts at 0x100c.
void* getmem(uint32 nbytes) {
  const uint32 p = (port::addr_of(heap_base) + 3u) & ~3u;
  heap_base = port::mem<char>(p + nbytes);
  return port::mem<void>(p);
}

void sleep(void) { CLKCON |= CLKCON_IDLE; }

// ---- Start-up ------------------------------------------------------------------------------

void sys_init(void) {
  // Stopped first, so that the watchdog cannot reset the chip during the rest of the start-up.
  WTCON = 0;
  // Masks every source until a driver opens its own, as the vectors are not filled in yet.
  INTMSK = 0xffffffff;
  SET_OPMODE(SVCMODE);
  SET_IRQFLAG(0);
  SET_FIQFLAG(1);
  // Set ahead of PLLCON, so that the new lock time already applies when the PLL changes frequency.
  LOCKTIME = 0xfff;
  PLLCON = 0x38021;  // MDIV 56, PDIV 2, SDIV 1: (56 + 8) x 8 MHz / (4 x 2) = 64 MHz
  CLKSLOW = 8;
  CLKCON = 0x7ff8;  // every peripheral clock on; not idle, not stopped
  mclk = 64000000;
  SBUSCON = 0x8000001b;  // fixed priority: LCD DMA, ZDMA, BDMA, external request
  SYSCFG = 0;            // cache off, the 8 KB as plain SRAM; write buffer off
  I_PMST = 0x1f1b;
  I_PSLV = 0x1b1b1b1b;
  INTMOD = 0;  // every source an IRQ
  // Every vector gets a handler before any source is unmasked; the requests latched so far are
  // then dropped.
  install_dummy_isr();
  EXTINTPND = 0xffffffff;
  I_ISPC = 0xffffffff;
  INTCON = 1;  // vectored IRQ, IRQ line on, FIQ line off
  port_init();
  segs_init();
  uart0_init();
  show_sys_info();
}

void port_init(void) {
  // Data first: a pin that becomes an output drives the latched level, high.
  // In the pull-up registers a 1 disables the pull-up.
  PDATA = 0xffffffff;
  PCONA = 0xfe;
  // High also means dark for the LEDs, so they do not flash when PB9 and PB10 become outputs.
  PDATB = 0xffffffff;
  PCONB = PCONB_BOARD;
  PDATC = 0xffffffff;
  PCONC = 0x5ff555ff;
  PUPC = 0x94fb;
  PDATD = 0xffffffff;
  PCOND = 0xaaaa;
  PUPD = 0xff;
  PDATE = 0xffffffff;
  PCONE = 0x255a9;
  PUPE = 0x1fb;
  PDATF = 0xffffffff;
  PCONF = 0x251a;
  PUPF = 0x74;
  PDATG = 0xffffffff;
  PCONG = 0xf5ff;
  PUPG = 0x30;
  SPUCR = 7;
  EXTINT = 0x22000220;  // EINT1, 2, 6, 7 falling edge; EINT0, 3, 4, 5 low level
}

// The handler list expands this macro once per source, storing the address of isr_<src>_dummy at
// the source's offset in the table. The code and sub arguments are not needed here.
void install_dummy_isr(void) {
#define SYS_INSTALL_DUMMY(src, off, code, sub) \
  port::store_vector(ISR_TABLE_ADDRESS + (off), isr_##src##_dummy);
  SYS_DEFAULT_HANDLERS(SYS_INSTALL_DUMMY)
#undef SYS_INSTALL_DUMMY
}

void show_sys_info(void) {
  const sys_image_layout l = sys_layout();

  uart0_puts("*******************************************\n");
  uart0_puts("\nZanu Firmware 0.01");
  uart0_puts("\nCompilado: ");
  uart0_puts(__DATE__ " (" __TIME__ ")");
  uart0_puts("\n- Compilador ......... GCC ");
  uart0_puts(FW_COMPILER_VERSION);
  uart0_puts("\n- Plataforma ......... Embest S3CEV40");
  uart0_puts("\n- Procesador ......... ");
  uart0_puts(CPU " (ARM7TDMI)");
  uart0_puts("\n    Estado ........... ");
  // Read once, so that state, mode and both interrupt flags describe the same moment.
  const uint32 cpsr = port::read_cpsr();
  uart0_puts(cpsr & CPSR_THUMB ? "Thumb" : "ARM");
  uart0_puts("\n    Modo ............. ");
  uart0_puts(mode_name(cpsr & CPSR_MODE));
  uart0_puts("\n    Int. IRQ ......... ");
  uart0_puts(interrupts(cpsr & CPSR_IRQ_DISABLED));
  uart0_puts("\n    Int. FIQ ......... ");
  uart0_puts(interrupts(cpsr & CPSR_FIQ_DISABLED));
  uart0_puts("\n- Frecuencia ......... ");
  uart0_putint(static_cast<int32>(mclk / 1000000));
  uart0_puts(" MHz");
  uart0_puts("\n- Memoria Cache ...... ");
  // Bits 2 and 1 select the cache: a SYSCFG of 0 gives field 0, 0x2 gives 1 (4 KB) and 0x6 gives 3
  // (8 KB).
  uart0_puts(cache_name((SYSCFG & SYSCFG_CACHE_MODE) >> 1));
  uart0_puts("\n- Memoria ROM ........ ");
  uart0_putint(static_cast<int32>(ROM_SIZE / MEGABYTE));
  uart0_puts(" MB");
  uart0_puts("\n- Memoria RAM ........ ");
  uart0_putint(static_cast<int32>(RAM_SIZE / MEGABYTE));
  uart0_puts(" MB");
  uart0_puts("\n- Consola ............ UART0 (");
  uart0_puts("por pooling)\n");
  uart0_puts("\nMemoria total usada: ");
  put_size(l.total_size);
  uart0_puts(", ");
  // The fraction is dropped: with 8 MB of RAM, 100 KB in use prints 1%.
  uart0_putint(static_cast<int32>(l.total_size * 100 / RAM_SIZE));
  uart0_puts("%)");
  uart0_puts("\n- Programa ........... ");
  put_size(l.code_size);
  uart0_puts(")");
  uart0_puts("\n    Dir. de inicio ... 0x");
  uart0_puthex(l.code_start);
  uart0_puts("\n    Dir. de fin ...... 0x");
  // The end symbol is the address just past the code, so the last byte used is one lower.
  uart0_puthex(l.code_end - 1);
  uart0_puts("\n- Datos globales ..... ");
  put_size(l.data_size);
  uart0_puts(")");
  uart0_puts("\n    Dir. de inicio ... 0x");
  uart0_puthex(l.data_start);
  uart0_puts("\n    Dir. de fin ...... 0x");
  uart0_puthex(l.data_end - 1);
  uart0_puts("\n\n*******************************************\n");
}

// ---- Fatal errors ---------------------------------------------------------------------------

void fatalerror(uint8 code, const char* msg, uint32 addr) {
  uart0_puts("\n\n*** ERROR FATAL: ");
  uart0_puts(msg);
  uart0_puts("\n*** DIRECCION: 0x");
  uart0_puthex(addr);
  // Sets the LED pins as outputs and PB6 as the display's chip select again, since the error may
  // come after port B was changed.
  PCONB = PCONB_BOARD;
  for (;;) {
    // Only the low four bits are shown, so codes 0x2 and 0x12 look the same.
    segs_putchar(code);
    PDATB = PDATB_LEDS_LIT;
    blink_wait();
    // Written directly, not through segs_off, so segs_status keeps returning the error digit
    // during the dark phase.
    SEGS = SEGS_OFF;
    PDATB = PDATB_LEDS_DARK;
    blink_wait();
  }
}

#if !defined(FIRMWARE_TARGET)
// Host build: the default handlers cannot see a link register; they report
// address 0 with their own code and name.
#define SYS_HOST_DUMMY(src, off, code, sub) \
  extern "C" void isr_##src##_dummy(void) { fatalerror(code, "ejecutando isr_" #src "_dummy", 0); }
// Defines one handler per source from the same list that install_dummy_isr walks, so a source
// added there gets both its function and its vector.
SYS_DEFAULT_HANDLERS(SYS_HOST_DUMMY)
#undef SYS_HOST_DUMMY
#endif
