// I/O ports A-G of the S3C44B0X with the external-interrupt block
// (window 0x01D20000-0x01D20057).
//
// Registers: PCONx, PDATx, PUPx (ports C-G), SPUCR, EXTINT, EXTINTPND.
// Interrupt lines: EINT0..EINT3 (INTPND bits 25..22) and EINT4567 (bit 21).
//
// For other models:
// - dat(port) / con(port): the output latch and the configuration of a port
//   ('A'..'G'), as last written.
// - add_listener(fn): fn(port) runs after every write to that port's data or
//   configuration register (the codec decodes the L3 bus on ports A and B, the
//   LEDs follow port B, the touch panel follows the drive pattern on port E).
// - set_input(port, pin, level): the level an external circuit puts on a pin.
//   Reads of PDATx return it for pins configured as inputs. On port G pins set
//   to their EINT function (PCONG field 11) it goes through EXTINT's trigger:
//   low or high level, falling, rising or both edges. EINT0..3 request INTPND
//   bits 25..22 (level triggers keep requesting while active); EINT4..7 latch
//   EXTINTPND bits 0..3 (write 1 to clear), and INTPND bit 21 is requested while
//   any of them is set.
// - pin_level(port, pin): the level on the pin (latch for outputs, external
//   level otherwise).
// - connect_input(port, pin): the board wires a signal of its own to the pin
//   (the touch panel's pen line on PG2); set_input gives its level.
//
// Pins not driven from outside read high (pulled up or floating high).
// Ambiguity: a PDATx read of a pin set to a peripheral function returns the
// external level; the chip's documentation leaves it undefined, so a PDATx
// read while a pin the board wires is in a function mode is a board risk
// (gpio-function-read). Ports A and B have no input mode: 0 output, 1 function.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "peripherals/regs.h"

namespace emu {

class Gpio : public RegisterModel<Gpio> {
 public:
  static constexpr uint32_t kBase = 0x01d20000, kSize = 0x58;
  static constexpr unsigned kPorts = 7;

  enum class PinMode { Input, Output, Function };

  explicit Gpio(Context& ctx);
  void reset() override;

  uint32_t dat(char port) const;
  uint32_t con(char port) const;
  uint32_t pup(char port) const;
  uint32_t extint() const { return reg(EXTINT); }
  uint32_t extintpnd() const { return reg(EXTINTPND); }
  void add_listener(std::function<void(char port)> fn) { listeners_.push_back(std::move(fn)); }
  void set_input(char port, unsigned pin, bool level);
  void connect_input(char port, unsigned pin);
  bool pin_level(char port, unsigned pin) const;
  PinMode pin_mode(char port, unsigned pin) const;
  // The function number of a pin (the CON field: 1 on ports A and B, 2 or 3 on
  // C-G, 2..7 on the wide fields of PF5-PF8); 0 for input or output.
  unsigned pin_function(char port, unsigned pin) const;
  static unsigned pins(char port);

 private:
  // The register table (gpio.cpp): each port's registers, then the others.
  static const Row PCONA, PDATA, PCONB, PDATB, PCONC, PDATC, PUPC, PCOND, PDATD, PUPD, PCONE, PDATE, PUPE,
      PCONF, PDATF, PUPF, PCONG, PDATG, PUPG, SPUCR, EXTINT, EXTINTPND;
  static const Row* const kTable[];
  // A port: its letter, pin count and registers (no pull-up register on A and B).
  struct PortDef {
    char letter;
    unsigned pins;
    const Row *con, *dat, *pup;
  };
  static const PortDef kPortDefs[kPorts];

  static int index(char port);
  uint32_t read_dat(const Row& r);
  void write_port(const Row& r, uint32_t v);  // PCONx, PDATx: the listeners follow
  void write_pcong(const Row& r, uint32_t v);
  void write_extint(const Row& r, uint32_t v);
  void write_extintpnd(const Row& r, uint32_t v);
  // EINTn trigger evaluation; `old_level`/`new_level` for edges.
  void eint_edge(unsigned n, bool old_level, bool new_level);
  bool eint_enabled(unsigned n) const;
  void update_irq();
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  std::array<uint32_t, kPorts> ext_{};        // external levels by port, one bit per pin
  std::array<uint32_t, kPorts> connected_{};  // pins the board wires a signal to
  std::vector<std::function<void(char)>> listeners_;
};

}  // namespace emu
