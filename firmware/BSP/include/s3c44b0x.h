// S3C44B0X special function registers, at their fixed addresses, named as in the
// chip's manual. Every register is an object of the port layer: an assignment
// is one store, a read one load, `|=`/`&=` a read-modify-write. Write-1-to-clear
// registers (I_ISPC, F_ISPC, EXTINTPND) are written directly, never with `|=`.
#pragma once

#include "common_types.h"
#include "port.h"

#define S3C_REG32(name, addr) inline constexpr port::reg32<addr> name{};
#define S3C_REG16(name, addr) inline constexpr port::reg16<addr> name{};
#define S3C_REG8(name, addr) inline constexpr port::reg8<addr> name{};

// ---- System configuration and bus priority --------------------------------------
S3C_REG32(SYSCFG, 0x01c00000)    // SE b0, CM[2:1] cache mode, WE b3, RSE b4, DA b5
S3C_REG32(NCACHBE0, 0x01c00004)  // non-cacheable region 0
S3C_REG32(NCACHBE1, 0x01c00008)  // non-cacheable region 1
S3C_REG32(SBUSCON, 0x01c40000)   // FIX b31, priorities [7:0]

// ---- Memory controller -------------------------------------------------------------
S3C_REG32(BWSCON, 0x01c80000)
S3C_REG32(BANKCON0, 0x01c80004)
S3C_REG32(BANKCON1, 0x01c80008)
S3C_REG32(BANKCON2, 0x01c8000c)
S3C_REG32(BANKCON3, 0x01c80010)
S3C_REG32(BANKCON4, 0x01c80014)
S3C_REG32(BANKCON5, 0x01c80018)
S3C_REG32(BANKCON6, 0x01c8001c)
S3C_REG32(BANKCON7, 0x01c80020)
S3C_REG32(REFRESH, 0x01c80024)
S3C_REG32(BANKSIZE, 0x01c80028)
S3C_REG32(MRSRB6, 0x01c8002c)
S3C_REG32(MRSRB7, 0x01c80030)

// ---- UART0 / UART1 -------------------------------------------------------------------
S3C_REG32(ULCON0, 0x01d00000)    // word length [1:0], stop b2, parity [5:3], IR b6
S3C_REG32(UCON0, 0x01d00004)     // Rx mode [1:0], Tx mode [3:2], ...
S3C_REG32(UFCON0, 0x01d00008)    // FIFO enable b0, Rx reset b1, Tx reset b2, triggers
S3C_REG32(UMCON0, 0x01d0000c)    // RTS b0, AFC b4
S3C_REG32(UTRSTAT0, 0x01d00010)  // Rx ready b0, Tx buffer empty b1, Tx empty b2
S3C_REG32(UERSTAT0, 0x01d00014)  // overrun b0, parity b1, frame b2, break b3
S3C_REG32(UFSTAT0, 0x01d00018)   // Rx count [3:0], Tx count [7:4], Rx full b8, Tx full b9
S3C_REG32(UMSTAT0, 0x01d0001c)
S3C_REG8(UTXH0, 0x01d00020)     // transmit holding (FIFO input), little-endian byte
S3C_REG8(URXH0, 0x01d00024)     // receive buffer (FIFO output), little-endian byte
S3C_REG32(UBRDIV0, 0x01d00028)  // baud divisor

S3C_REG32(ULCON1, 0x01d04000)
S3C_REG32(UCON1, 0x01d04004)
S3C_REG32(UFCON1, 0x01d04008)
S3C_REG32(UMCON1, 0x01d0400c)
S3C_REG32(UTRSTAT1, 0x01d04010)
S3C_REG32(UERSTAT1, 0x01d04014)
S3C_REG32(UFSTAT1, 0x01d04018)
S3C_REG32(UMSTAT1, 0x01d0401c)
S3C_REG8(UTXH1, 0x01d04020)
S3C_REG8(URXH1, 0x01d04024)
S3C_REG32(UBRDIV1, 0x01d04028)

#define UFSTAT_RX_COUNT 0x00f  // receive FIFO count
#define UFSTAT_TX_COUNT 0x0f0  // transmit FIFO count
#define UFSTAT_RX_FULL 0x100   // receive FIFO full (count reads 0)
#define UFSTAT_TX_FULL 0x200   // transmit FIFO full

// ---- IIS -------------------------------------------------------------------------------
S3C_REG32(IISCON, 0x01d18000)  // enable b0, prescaler b1, Rx idle b2, Tx idle b3, Rx DMA b4, Tx DMA b5
S3C_REG32(IISMOD, 0x01d18004)  // master/slave b8, mode [7:6], ... bit clock [1:0]
S3C_REG32(IISPSR, 0x01d18008)  // prescaler A [7:4], prescaler B [3:0]
S3C_REG32(IISFCON,
          0x01d1800c)  // Tx DMA b11, Rx DMA b10, Tx FIFO b9, Rx FIFO b8, Tx count [7:4], Rx count [3:0]
S3C_REG16(IISFIF, 0x01d18010)  // FIFO entry, 16-bit, little-endian

// ---- I/O ports -------------------------------------------------------------------------
S3C_REG32(PCONA, 0x01d20000)
S3C_REG32(PDATA, 0x01d20004)
S3C_REG32(PCONB, 0x01d20008)
S3C_REG32(PDATB, 0x01d2000c)
S3C_REG32(PCONC, 0x01d20010)
S3C_REG32(PDATC, 0x01d20014)
S3C_REG32(PUPC, 0x01d20018)
S3C_REG32(PCOND, 0x01d2001c)
S3C_REG32(PDATD, 0x01d20020)
S3C_REG32(PUPD, 0x01d20024)
S3C_REG32(PCONE, 0x01d20028)
S3C_REG32(PDATE, 0x01d2002c)
S3C_REG32(PUPE, 0x01d20030)
S3C_REG32(PCONF, 0x01d20034)
S3C_REG32(PDATF, 0x01d20038)
S3C_REG32(PUPF, 0x01d2003c)
S3C_REG32(PCONG, 0x01d20040)
S3C_REG32(PDATG, 0x01d20044)
S3C_REG32(PUPG, 0x01d20048)
S3C_REG32(SPUCR, 0x01d2004c)      // data-bus pull-up disables b0/b1, HZ@STOP b2
S3C_REG32(EXTINT, 0x01d20050)     // EINTn trigger at [4n+2:4n]
S3C_REG32(EXTINTPND, 0x01d20054)  // EINT4..7 pending b0..b3, write 1 to clear

// ---- Watchdog --------------------------------------------------------------------------
S3C_REG32(WTCON, 0x01d30000)  // prescaler [15:8], enable b5, clock [4:3], int b2, reset b0
S3C_REG32(WTDAT, 0x01d30004)
S3C_REG32(WTCNT, 0x01d30008)

// ---- ADC -------------------------------------------------------------------------------
S3C_REG32(ADCCON, 0x01d40000)  // flag b6 (RO), sleep b5, input [4:2], read-start b1, start b0
S3C_REG32(ADCPSR, 0x01d40004)  // prescaler [7:0]
S3C_REG32(ADCDAT, 0x01d40008)  // result [9:0]

#define ADCCON_FLAG (1 << 6)   // conversion finished
#define ADCCON_SLEEP (1 << 5)  // standby
#define ADCCON_START (1 << 0)  // start; reads 0 once the conversion has begun

// ---- PWM timers --------------------------------------------------------------------------
S3C_REG32(TCFG0, 0x01d50000)  // prescaler0 [7:0], prescaler1 [15:8], prescaler2 [23:16], dead zone [31:24]
S3C_REG32(TCFG1, 0x01d50004)  // MUX0..MUX5 [23:0], DMA select [27:24]
S3C_REG32(TCON, 0x01d50008)   // start/update/inverter/reload per timer
S3C_REG32(TCNTB0, 0x01d5000c)
S3C_REG32(TCMPB0, 0x01d50010)
S3C_REG32(TCNTO0, 0x01d50014)
S3C_REG32(TCNTB1, 0x01d50018)
S3C_REG32(TCMPB1, 0x01d5001c)
S3C_REG32(TCNTO1, 0x01d50020)
S3C_REG32(TCNTB2, 0x01d50024)
S3C_REG32(TCMPB2, 0x01d50028)
S3C_REG32(TCNTO2, 0x01d5002c)
S3C_REG32(TCNTB3, 0x01d50030)
S3C_REG32(TCMPB3, 0x01d50034)
S3C_REG32(TCNTO3, 0x01d50038)
S3C_REG32(TCNTB4, 0x01d5003c)
S3C_REG32(TCMPB4, 0x01d50040)
S3C_REG32(TCNTO4, 0x01d50044)
S3C_REG32(TCNTB5, 0x01d50048)
S3C_REG32(TCNTO5, 0x01d5004c)

// ---- IIC ---------------------------------------------------------------------------------
S3C_REG32(IICCON, 0x01d60000)
S3C_REG32(IICSTAT, 0x01d60004)
S3C_REG32(IICADD, 0x01d60008)
S3C_REG32(IICDS, 0x01d6000c)

// ---- RTC (byte registers) ----------------------------------------------------------------
S3C_REG8(RTCCON, 0x01d70040)  // RTCEN b0: time and alarm registers writable
S3C_REG8(RTCALM, 0x01d70050)  // SECEN b0 .. YEAREN b5, ALMEN b6
S3C_REG8(ALMSEC, 0x01d70054)
S3C_REG8(ALMMIN, 0x01d70058)
S3C_REG8(ALMHOUR, 0x01d7005c)
S3C_REG8(ALMDAY, 0x01d70060)
S3C_REG8(ALMMON, 0x01d70064)
S3C_REG8(ALMYEAR, 0x01d70068)
S3C_REG8(RTCRST, 0x01d7006c)  // SECCR [2:0], SRSTEN b3
S3C_REG8(BCDSEC, 0x01d70070)
S3C_REG8(BCDMIN, 0x01d70074)
S3C_REG8(BCDHOUR, 0x01d70078)
S3C_REG8(BCDDAY, 0x01d7007c)   // day of the month
S3C_REG8(BCDDATE, 0x01d70080)  // day of the week
S3C_REG8(BCDMON, 0x01d70084)
S3C_REG8(BCDYEAR, 0x01d70088)
S3C_REG8(TICNT, 0x01d7008c)  // tick enable b7, count [6:0]

// ---- Clock and power -----------------------------------------------------------------------
S3C_REG32(PLLCON, 0x01d80000)    // MDIV [19:12], PDIV [9:4], SDIV [1:0]
S3C_REG32(CLKCON, 0x01d80004)    // peripheral clock enables b3..b14, IDLE b2, SL_IDLE b1, STOP b0
S3C_REG32(CLKSLOW, 0x01d80008)   // SLOW_VAL [3:0], SLOW_BIT b4, PLL_OFF b5
S3C_REG32(LOCKTIME, 0x01d8000c)  // lock count [11:0]

#define CLKCON_IDLE (1 << 2)

// ---- Interrupt controller ------------------------------------------------------------------
S3C_REG32(INTCON, 0x01e00000)  // V b2 (0 vectored), I b1 (0 IRQ enabled), F b0 (0 FIQ enabled)
S3C_REG32(INTPND, 0x01e00004)
S3C_REG32(INTMOD, 0x01e00008)
S3C_REG32(INTMSK, 0x01e0000c)  // 1 = masked; bit 26 masks everything
S3C_REG32(I_PSLV, 0x01e00010)
S3C_REG32(I_PMST, 0x01e00014)
S3C_REG32(I_CSLV, 0x01e00018)
S3C_REG32(I_CMST, 0x01e0001c)
S3C_REG32(I_ISPR, 0x01e00020)
S3C_REG32(I_ISPC, 0x01e00024)  // write 1 to clear a pending IRQ
S3C_REG32(F_ISPR, 0x01e00038)
S3C_REG32(F_ISPC, 0x01e0003c)  // write 1 to clear a pending FIQ

// Interrupt sources: one bit each in INTPND, INTMSK, INTMOD, I_ISPR and I_ISPC.
#define BIT_ADC (1u << 0)
#define BIT_RTC (1u << 1)
#define BIT_UTXD1 (1u << 2)
#define BIT_UTXD0 (1u << 3)
#define BIT_SIO (1u << 4)
#define BIT_IIC (1u << 5)
#define BIT_URXD1 (1u << 6)
#define BIT_URXD0 (1u << 7)
#define BIT_TIMER5 (1u << 8)
#define BIT_TIMER4 (1u << 9)
#define BIT_TIMER3 (1u << 10)
#define BIT_TIMER2 (1u << 11)
#define BIT_TIMER1 (1u << 12)
#define BIT_TIMER0 (1u << 13)
#define BIT_UERR01 (1u << 14)
#define BIT_WDT (1u << 15)
#define BIT_BDMA1 (1u << 16)
#define BIT_BDMA0 (1u << 17)
#define BIT_ZDMA1 (1u << 18)
#define BIT_ZDMA0 (1u << 19)
#define BIT_TICK (1u << 20)
#define BIT_EINT4567 (1u << 21)
#define BIT_EINT3 (1u << 22)
#define BIT_EINT2 (1u << 23)
#define BIT_EINT1 (1u << 24)
#define BIT_EINT0 (1u << 25)
#define BIT_GLOBAL (1u << 26)

// EXTINTPND: the sub-pending bits of EINT4..7.
#define BIT_EINT4 (1u << 0)
#define BIT_EINT5 (1u << 1)
#define BIT_EINT6 (1u << 2)
#define BIT_EINT7 (1u << 3)

// ---- ZDMA ------------------------------------------------------------------------------------
S3C_REG32(ZDCON0, 0x01e80000)
S3C_REG32(ZDCON1, 0x01e80020)

// ---- LCD controller --------------------------------------------------------------------------
S3C_REG32(LCDCON1, 0x01f00000)    // ENVID b0, ..., DISMODE [6:5], CLKVAL [21:12], LINECNT [31:22]
S3C_REG32(LCDCON2, 0x01f00004)    // LINEVAL [9:0], HOZVAL [20:10], LINEBLANK [31:21]
S3C_REG32(LCDSADDR1, 0x01f00008)  // MODESEL [28:27], LCDBANK [26:21], LCDBASEU [20:0]
S3C_REG32(LCDSADDR2, 0x01f0000c)  // BSWP b29, MVAL [28:21], LCDBASEL [20:0]
S3C_REG32(LCDSADDR3, 0x01f00010)  // OFFSIZE [19:9], PAGEWIDTH [8:0]
S3C_REG32(REDLUT, 0x01f00014)
S3C_REG32(GREENLUT, 0x01f00018)
S3C_REG32(BLUELUT, 0x01f0001c)
S3C_REG32(DP1_2, 0x01f00020)
S3C_REG32(DP4_7, 0x01f00024)
S3C_REG32(DP3_5, 0x01f00028)
S3C_REG32(DP2_3, 0x01f0002c)
S3C_REG32(DP5_7, 0x01f00030)
S3C_REG32(DP3_4, 0x01f00034)
S3C_REG32(DP4_5, 0x01f00038)
S3C_REG32(DP6_7, 0x01f0003c)
S3C_REG32(LCDCON3, 0x01f00040)  // SELFREF b0
S3C_REG32(DITHMODE, 0x01f00044)

#define LCDCON1_ENVID (1u << 0)

// ---- Bridge DMA ----------------------------------------------------------------------------
S3C_REG32(BDCON0, 0x01f80000)   // INT [7:6], STE [5:4] (RO), QDS [3:2], CMD [1:0]
S3C_REG32(BDISRC0, 0x01f80004)  // DST [31:30] size, DAL [29:28] direction, address [27:0]
S3C_REG32(BDIDES0, 0x01f80008)  // TDM [31:30], DAS [29:28], address [27:0]
S3C_REG32(BDICNT0, 0x01f8000c)  // QSC [31:30], INTS [23:22], AR b21, EN b20, ICNT [19:0]
S3C_REG32(BDCSRC0, 0x01f80010)
S3C_REG32(BDCDES0, 0x01f80014)
S3C_REG32(BDCCNT0, 0x01f80018)
S3C_REG32(BDCON1, 0x01f80020)
S3C_REG32(BDISRC1, 0x01f80024)
S3C_REG32(BDIDES1, 0x01f80028)
S3C_REG32(BDICNT1, 0x01f8002c)
S3C_REG32(BDCSRC1, 0x01f80030)
S3C_REG32(BDCDES1, 0x01f80034)
S3C_REG32(BDCCNT1, 0x01f80038)

#undef S3C_REG32
#undef S3C_REG16
#undef S3C_REG8
