// Attaches the time-keeping models (RTC, PWM timers, ADC) to the machine.
namespace emu {
class Machine;
void attach_time_devices(Machine&) {}
}  // namespace emu
