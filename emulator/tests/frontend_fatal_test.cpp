// The watch for the firmware's fatal-error report on the console: complete only
// once the address has a digit and the transmitter is silent; then the board
// runs one more second and the run ends.
#include <gtest/gtest.h>

#include "board/s3cev40.h"
#include "board_elf.h"
#include "frontend/fatal.h"
#include "peripherals/uart.h"

namespace emu::test {
namespace {

TEST(FrontendFatal, ReportIsRecognisedOnceTheAddressIsComplete) {
  emu::Board b;
  std::string err;
  ASSERT_TRUE(b.load_elf(write_elf("frontend_fatal.elf", make_elf(0x0c100000, {kBranchSelf})), &err)) << err;
  FatalReportWatch watch(b);
  b.poke32(0x01d00008, 1);   // UFCON: FIFO
  b.poke32(0x01d00000, 3);   // 8N1
  b.poke32(0x01d00028, 33);  // UBRDIV
  b.poke32(0x01d00004, 5);
  const std::string report = "\n\n*** ERROR FATAL: ejecutando isr_SWI_dummy\n*** DIRECCION: 0xc1000f8";
  // Written as the firmware's console does: a byte whenever the FIFO has room.
  Uart& u = b.uart0();
  for (size_t i = 0; i < report.size();) {
    while (i < report.size() && !(u.mmio_read(0x01d00018, 4) & (1u << 9)))
      u.mmio_write(0x01d00020, report[i++], 1);
    EXPECT_FALSE(watch.fatal()) << "not before the address is out, byte " << i;
    b.run_for_seconds(0.0001);
  }
  b.run_for_seconds(0.01);
  EXPECT_TRUE(watch.fatal()) << "report seen";
  EXPECT_EQ(watch.message(), "ejecutando isr_SWI_dummy");
  EXPECT_EQ(watch.address(), "c1000f8");
  EXPECT_FALSE(b.run_for_seconds(2.0)) << "the run ends after the grace period";
}

}  // namespace
}  // namespace emu::test
