// Attaches the time-keeping models (RTC, PWM timers, ADC) to the machine and
// sets the RTC's power-up date from --rtc.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/machine.h"
#include "peripherals/adc.h"
#include "peripherals/rtc.h"
#include "peripherals/timers.h"

namespace emu {

// A fixed power-up date keeps headless runs deterministic (a Saturday).
constexpr const char* kDefaultRtcDate = "2000-01-01T00:00:00";

void attach_time_devices(Machine& m) {
  std::string err;
  auto date = parse_rtc_date(m.config().get("rtc", kDefaultRtcDate), &err);
  if (!date) {
    // The options are only read here, before anything runs: a bad date is a
    // usage error of the command line.
    std::fprintf(stderr, "s3cev40: --rtc: %s\n(s3cev40 --help lists the options)\n", err.c_str());
    std::exit(2);
  }
  auto rtc = std::make_unique<Rtc>(m);
  Rtc* r = rtc.get();
  r->set_time(*date);
  m.add_device(std::move(rtc));
  m.add_mclk_listener([r](uint32_t, uint32_t) { r->replan(); });
  m.add_device(std::make_unique<Timers>(m));
  m.add_device(std::make_unique<Adc>(m));
}

}  // namespace emu
