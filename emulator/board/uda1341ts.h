// UDA1341TS: the board's audio codec, as far as the clock uses it.
//
// Control: the three-wire L3 bus, decoded from the pin levels (data PA9, mode
// PB4, clock PB5 on this board). Bits are taken LSB first on each rising edge
// of the clock; eight bits make a byte. A byte clocked while the mode line is
// low is an address (0b000101TT selects this codec, TT = 00 DATA0, 01 DATA1,
// 10 STATUS; any other address deselects it); a byte clocked while it is high
// is data for the selected register. A change of the mode line drops a
// partial byte.
//
// Registers kept: STATUS0 (RST b6, SC [5:4], IF [3:1], DC filter b0), STATUS1
// (OGS b6, IGS b5, PAD b4, PDA b3, DS b2, PC [1:0]: b0 DAC power, b1 ADC
// power), DATA0 volume VC [5:0], bass/treble, peak/de-emphasis/mute/mode, and
// the extended registers EA 0..7 (0xC0|EA selects, 0xE0|ED writes).
//
// Playback: frames from the IIS leave as the codec's output after DAC power,
// reset, mute, volume (codes 0 and 1: 0 dB; code n: -(n-1) dB up to 61; 62 and
// 63 silent), OGS (+6 dB) and PDA (inverted) are applied, saturating to 16 bits.
//
// The board's speaker amplifier follows the codec: a fixed gain of
// kSpeakerGainDb on the codec's output, saturating at 16 bits (the amplifier's
// supply rails), heard on the speaker and written by --audio-out-amplified.
// The board documents give no figure; 27 dB makes the clock's own sounds
// heard at a normal level: at its "MEDIO" step (codec -30 dB) the welcome tone
// peaks at -6.0 dBFS and speech at -4.6 to -7.6 dBFS ("Volumen medio"
// -7.4), at "BAJO" (-46 dB) speech at -20.6 to -24.1 dBFS ("Ajustes" -24.1),
// and the loudest syllable of the bank at "MEDIO" at -4.1 dBFS, so nothing the
// firmware plays at its volume steps clips. Only the codec's own 0 dB (set at
// start-up before any sound) would clip a full-scale sample.
//
// Board risks, reported from the pin edges as they come, in virtual time:
// - codec-no-clock: a byte while the codec has no system clock (the board
//   says why through system_clock_missing). The model takes it all the same;
//   codecs of this family may ignore L3 writes without their clock.
// - l3-timing: a phase shorter than the codec's minimum: clock high and clock
//   low 250 ns; data set-up 190 ns (the data line's last change to the rising
//   clock edge); data hold 30 ns (the rising edge to the next data change);
//   mode set-up 190 ns (a mode change to the next falling clock edge, when a
//   rising edge follows: a bit is taken in the new mode); mode
//   hold 190 ns (the last rising edge of a byte to a mode change); halt 190 ns
//   (the mode line low between two data bytes with no clock edge).
// - l3-no-halt: a data byte begun right after another data byte with the mode
//   line high all the while. The protocol as its drivers use it has a halt
//   there; the model needs none (a mode change only drops a partial byte).
//
// Not modelled: bass, treble, de-emphasis, double speed, the ADC path and peak
// detector (DATA1 reads), the soft-mute ramp, and the rule that L3 writes need
// the system clock (the clock's start-up programs the codec before the IIS
// runs). Power-on state (the registers' reset values are not in the sources
// used): 0 dB, mute off, flat mode, both converters powered, reset released.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/part.h"
#include "peripherals/device.h"

namespace emu {

class Uda1341ts : public BoardPart {
 public:
  static constexpr uint8_t kAddrData0 = 0x14, kAddrData1 = 0x15, kAddrStatus = 0x16;
  static constexpr unsigned kSilentCode = 62;  // this and higher volume codes are silent

  explicit Uda1341ts(Context& ctx) : ctx_(ctx) { reset(); }

  void reset() override;
  const char* name() const override { return "codec"; }
  void save(StateWriter& w) const override;
  void load(StateReader& r) override;

  // The L3 pin levels after a change of any of them.
  void l3_pins(bool data, bool mode, bool clock);
  // Why the codec has no system clock now ("" while it has one); unset, the
  // clock is taken to run.
  std::function<std::string()> system_clock_missing;

  // One frame in from the IIS; the result goes to every output listener.
  void play(int16_t left, int16_t right);
  // `n` frames in, left and right interleaved, as n calls of play.
  void play_frames(const int16_t* lr, uint64_t n);
  using OutputListener = std::function<void(int16_t left, int16_t right)>;
  void add_output(OutputListener l) { outputs_.push_back(std::move(l)); }
  // The speaker amplifier's output: every frame after the fixed gain.
  static constexpr double kSpeakerGainDb = 27.0;
  void add_speaker_output(OutputListener l) { speaker_outputs_.push_back(std::move(l)); }
  static int16_t amplify(int16_t sample);

  // Decoded state.
  uint8_t status0() const { return status0_; }
  uint8_t status1() const { return status1_; }
  unsigned volume_code() const { return volume_; }
  bool muted() const { return mode_reg_ & 0x04; }
  bool dac_powered() const { return status1_ & 0x01; }
  bool adc_powered() const { return status1_ & 0x02; }
  bool in_reset() const { return status0_ & 0x40; }
  uint8_t extended(unsigned ea) const { return ext_[ea & 7]; }
  uint8_t bass_treble() const { return bass_treble_; }
  uint8_t mode_register() const { return mode_reg_; }
  // Every byte decoded, in order: (was_address, value).
  const std::vector<std::pair<bool, uint8_t>>& bytes() const { return bytes_; }

  // The attenuation of a volume code in dB (negative), or nullopt-like
  // -infinity for the silent codes, and the linear gain applied to samples.
  static double volume_db(unsigned code);
  double gain() const;

 private:
  double gain_for_settings() const;
  void byte_in(uint8_t b, bool address);
  void data_byte(uint8_t b);
  // Checks one phase that lasted `seconds` against its minimum.
  void check_phase(const char* phase, double seconds, double minimum);
  void set_defaults();
  void trace_volume();

  Context& ctx_;
  bool data_ = true, mode_ = true, clock_ = true;
  // Virtual seconds of each line's last change (clock: of each edge); "long
  // ago" at reset.
  double t_data_ = 0, t_mode_ = 0, t_rise_ = 0, t_fall_ = 0;
  double mode_setup_ = -1;        // a mode change to the falling edge after it, until the next rise
  bool after_data_byte_ = false;  // a data byte ended and the mode line has stayed high since
  unsigned nbits_ = 0;
  uint8_t shift_ = 0;
  bool selected_ = false;
  unsigned type_ = 0;

  uint8_t status0_ = 0, status1_ = 0;
  unsigned volume_ = 0;
  // gain() for the settings it was last computed for (every frame asks it).
  mutable uint64_t gain_key_ = 0;
  mutable double gain_ = 0.0;
  uint8_t bass_treble_ = 0, mode_reg_ = 0;
  std::array<uint8_t, 8> ext_{};
  unsigned ext_addr_ = 0;
  std::vector<std::pair<bool, uint8_t>> bytes_;
  std::vector<OutputListener> outputs_, speaker_outputs_;
};

}  // namespace emu
