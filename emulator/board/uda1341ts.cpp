/*
 * Decodes the L3 control bus into codec settings and applies those settings to the audio.
 * l3_pins() times the edges and gathers bits, byte_in() handles addressing, and data_byte()
 * updates the registers and traces what changed. On the audio side, play() and play_frames() scale
 * samples by gain(), which is derived from the same registers, and hand them to the listeners.
 * Timing and clock problems are reported as board risks, but the byte is still decoded.
 */
#include "board/uda1341ts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace emu {

namespace {
constexpr uint8_t kStatus1Select = 0x80;
constexpr uint8_t kStatus1Ogs = 0x40, kStatus1Pda = 0x08;

// The codec's L3 timing minimums, seconds.
constexpr double kClockHigh = 250e-9, kClockLow = 250e-9, kDataSetup = 190e-9, kDataHold = 30e-9,
                 kModeSetup = 190e-9, kModeHold = 190e-9, kHalt = 190e-9;
// Makes the first phases after a reset look very long, so they pass every minimum.
constexpr double kLongAgo = -1e30;
}  // namespace

void Uda1341ts::reset() {
  data_ = mode_ = clock_ = true;  // bus idle
  t_data_ = t_mode_ = t_rise_ = t_fall_ = kLongAgo;
  mode_setup_ = -1;
  after_data_byte_ = false;
  nbits_ = 0;
  shift_ = 0;
  selected_ = false;
  type_ = 0;
  status0_ = 0;
  set_defaults();
  bytes_.clear();
}

// Shared by reset() and the codec's own reset through the STATUS register. It leaves status0_
// alone, because the caller has just written it and in_reset() is asked again afterwards.
void Uda1341ts::set_defaults() {
  status1_ = 0x03;  // both converters powered
  volume_ = 0;
  bass_treble_ = 0;
  mode_reg_ = 0;
  ext_.fill(0);
  ext_addr_ = 0;
}

void Uda1341ts::check_phase(const char* phase, double seconds, double minimum) {
  // A picosecond of slack: the times are differences of virtual seconds, and
  // a phase of exactly the minimum is enough.
  if (seconds + 1e-12 >= minimum) return;
  char what[96];
  std::snprintf(what, sizeof what, "L3 %s %.0f ns, under the codec's %.0f ns", phase, seconds * 1e9,
                minimum * 1e9);
  ctx_.board_risk("uda1341ts", BoardRisk::L3Timing, what);
}

// Takes the levels of all three lines after a port change. The checks need the previous levels and
// edge times, so each time stamp is overwritten only after the checks that use it, and the levels
// are stored at the end.
void Uda1341ts::l3_pins(bool data, bool mode, bool clock) {
  if (data == data_ && mode == mode_ && clock == clock_) return;  // another pin of the ports changed
  const double t = ctx_.seconds(ctx_.now());
  const bool rising = clock && !clock_, falling = !clock && clock_;
  if (data != data_) {
    // Only the first data change after a rising edge is a hold time: once t_data_ is later than
    // t_rise_, further changes are skipped. A rise at 1000 ns and a change at 1020 ns give 20 ns,
    // under the 30 ns minimum.
    if (t_rise_ > t_data_) check_phase("data hold", t - t_rise_, kDataHold);
    t_data_ = t;
  }
  if (mode != mode_) {
    if (t_rise_ > t_mode_) check_phase("mode hold", t - t_rise_, kModeHold);
    // Low and back high with no clock edge: a halt between data bytes.
    if (mode && t_mode_ > std::max(t_rise_, t_fall_)) check_phase("halt", t - t_mode_, kHalt);
    if (!mode) after_data_byte_ = false;
    t_mode_ = t;
    // Any mode change drops a partly received byte and a pending set-up time; -1 means none is
    // pending.
    mode_setup_ = -1;
    nbits_ = 0;
    shift_ = 0;
  }
  if (falling) {
    check_phase("clock high", t - t_rise_, kClockHigh);
    // Judged at the rising edge that follows, the first bit the codec takes
    // in the new mode: the clock and mode lines falling together with no bit
    // after them (the fatal-error blink writes PDATB whole) clock nothing in.
    if (t_mode_ > t_rise_) mode_setup_ = t - t_mode_;
    t_fall_ = t;
  }
  if (rising) {
    if (mode_setup_ >= 0) check_phase("mode set-up", mode_setup_, kModeSetup);
    mode_setup_ = -1;
    check_phase("clock low", t - t_fall_, kClockLow);
    check_phase("data set-up", t - t_data_, kDataSetup);
    t_rise_ = t;
  }
  data_ = data;
  mode_ = mode;
  clock_ = clock;
  // Bits are taken on rising edges only; other changes just update the times and levels.
  if (!rising) return;
  if (nbits_ == 0 && mode && after_data_byte_) {
    ctx_.board_risk("uda1341ts", BoardRisk::L3NoHalt,
                    "L3 data byte begun right after another with no halt (the mode line stayed high)");
    after_data_byte_ = false;
  }
  // The least significant bit arrives first: 0, 0, 1, 0, 1, 0, 0, 0 gives 0x14.
  if (data) shift_ |= uint8_t(1u << nbits_);
  if (++nbits_ == 8) {
    uint8_t b = shift_;
    nbits_ = 0;
    shift_ = 0;
    byte_in(b, !mode);
  }
}

void Uda1341ts::byte_in(uint8_t b, bool address) {
  bytes_.emplace_back(address, b);
  ctx_.trace_event("l3.byte", {{"mode", address ? "address" : "data"}, {"value", unsigned(b)}});
  after_data_byte_ = !address;
  // The callback is optional, and an empty string from it means the clock is present.
  if (system_clock_missing) {
    std::string why = system_clock_missing();
    if (!why.empty()) {
      char what[160];
      std::snprintf(what, sizeof what, "L3 %s byte 0x%02x while the codec has no system clock (%s)",
                    address ? "address" : "data", b, why.c_str());
      ctx_.board_risk("uda1341ts", BoardRisk::CodecNoClock, what);
    }
  }
  if (address) {
    // The upper six bits must match the codec's address and the lower two pick the register group:
    // 0x16 >> 2 is 5 and 0x16 & 3 is 2, so STATUS is selected. An address for another device
    // deselects the codec, and its data bytes are then ignored. The selection holds until the next
    // address byte.
    selected_ = (b >> 2) == 0x05;
    type_ = b & 3;
    return;
  }
  if (selected_) data_byte(b);
}

// Remembers mute, volume and power first, so that the events at the end cover every route to a
// change, including the defaults restored by a codec reset.
void Uda1341ts::data_byte(uint8_t b) {
  bool was_muted = muted();
  unsigned old_volume = volume_;
  uint8_t old_power = status1_ & 3;
  switch (type_) {
    case 2:  // STATUS
      if (b & kStatus1Select) {
        status1_ = b & 0x7F;
      } else {
        bool was_reset = in_reset();
        status0_ = b & 0x7F;
        // Runs on each such write that leaves the codec in reset, while the event below marks only
        // entering and leaving it.
        if (in_reset()) set_defaults();
        if (in_reset() != was_reset) ctx_.trace_event("codec.reset", {{"on", in_reset()}});
      }
      break;
    case 0:  // DATA0
      // The top bits choose the register. The extended ones take two bytes: 0xC2 sets ext_addr_ to
      // 2, then 0xE5 stores 5 in ext_[2].
      if ((b & 0xC0) == 0x00)
        volume_ = b & 0x3F;
      else if ((b & 0xC0) == 0x40)
        bass_treble_ = b & 0x3F;
      else if ((b & 0xC0) == 0x80)
        mode_reg_ = b & 0x3F;
      else if ((b & 0xE0) == 0xC0)
        ext_addr_ = b & 7;
      else
        ext_[ext_addr_] = b & 0x1F;
      break;
    default:  // DATA1 is the peak-level read-back
      ctx_.guest_error("uda1341ts", "data written to the DATA1 (peak level) address");
      return;
  }
  if (volume_ != old_volume) trace_volume();
  if (muted() != was_muted) ctx_.trace_event("codec.mute", {{"on", muted()}});
  if ((status1_ & 3) != old_power)
    ctx_.trace_event("codec.power", {{"dac", dac_powered()}, {"adc", adc_powered()}});
}

void Uda1341ts::trace_volume() {
  double db = volume_db(volume_);
  // Silence is minus infinity in decibels, so it is traced as a flag instead of a number.
  if (std::isinf(db))
    ctx_.trace_event("codec.volume", {{"code", volume_}, {"silent", true}});
  else
    ctx_.trace_event("codec.volume", {{"code", volume_}, {"db", db}});
}

// Codes 0 and 1 are both full level, and each further step takes off 1 dB, so code 7 is -6 dB;
// from kSilentCode up the output is silent.
double Uda1341ts::volume_db(unsigned code) {
  if (code >= kSilentCode) return -std::numeric_limits<double>::infinity();
  if (code <= 1) return 0.0;
  return -double(code - 1);
}

double Uda1341ts::gain() const {
  // Packs the settings into separate bit ranges, so the power function runs again only after one
  // of them changes. A setting newly used by gain_for_settings() must be added here, or a stale
  // gain is returned. Bit 63 keeps the key from ever being 0.
  const uint64_t key = uint64_t{1} << 63 | uint64_t(volume_) | uint64_t(status1_) << 32 |
                       uint64_t(status0_ & 0x40) << 40 | uint64_t(mode_reg_ & 0x04) << 48;
  if (key == gain_key_) return gain_;
  gain_key_ = key;
  gain_ = gain_for_settings();
  return gain_;
}

// Returns a linear factor: -20 dB gives 0.1, and code 7 with the 6 dB switch on gives 1.0. The
// polarity bit makes the factor negative, which inverts the samples.
double Uda1341ts::gain_for_settings() const {
  if (!dac_powered() || in_reset() || muted()) return 0.0;
  double db = volume_db(volume_);
  if (std::isinf(db)) return 0.0;
  if (status1_ & kStatus1Ogs) db += 6.0;
  double g = std::pow(10.0, db / 20.0);
  return (status1_ & kStatus1Pda) ? -g : g;
}

namespace {
// Limits the value before the cast, as converting an out-of-range double is undefined. Inverting
// -32768 gives 32768, which becomes 32767.
int16_t scaled(int16_t s, double g) {
  double v = std::nearbyint(double(s) * g);
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  return int16_t(v);
}
}  // namespace

int16_t Uda1341ts::amplify(int16_t sample) {
  static const double g = std::pow(10.0, kSpeakerGainDb / 20.0);
  return scaled(sample, g);
}

void Uda1341ts::play(int16_t left, int16_t right) {
  if (outputs_.empty() && speaker_outputs_.empty()) return;  // nobody listens
  double g = gain();
  int16_t l = scaled(left, g), r = scaled(right, g);
  for (auto& o : outputs_) o(l, r);
  if (speaker_outputs_.empty()) return;
  // The speaker stage amplifies the codec's already limited output, so a sample can clip twice.
  int16_t al = amplify(l), ar = amplify(r);
  for (auto& o : speaker_outputs_) o(al, ar);
}

// Takes n interleaved frames, 2 * n samples, and calls the listeners in the same order as n calls
// of play() would.
void Uda1341ts::play_frames(const int16_t* lr, uint64_t n) {
  if (outputs_.empty() && speaker_outputs_.empty()) return;
  // Nothing changes the gain between the frames of one call.
  const double g = gain();
  for (uint64_t k = 0; k < n; ++k) {
    const int16_t l = scaled(lr[2 * k], g), r = scaled(lr[2 * k + 1], g);
    for (auto& o : outputs_) o(l, r);
    if (speaker_outputs_.empty()) continue;
    const int16_t al = amplify(l), ar = amplify(r);
    for (auto& o : speaker_outputs_) o(al, ar);
  }
}

// Everything decoded so far, the bus's half-received byte included.
void Uda1341ts::save(StateWriter& w) const {
  // The order and widths here must match load(). The cached gain is left out because its key is
  // rebuilt from the registers.
  w.boolean(data_);
  w.boolean(mode_);
  w.boolean(clock_);
  for (double t : {t_data_, t_mode_, t_rise_, t_fall_, mode_setup_}) w.f64(t);
  w.boolean(after_data_byte_);
  w.u32(nbits_);
  w.u8(shift_);
  w.boolean(selected_);
  w.u32(type_);
  w.u8(status0_);
  w.u8(status1_);
  w.u32(volume_);
  w.u8(bass_treble_);
  w.u8(mode_reg_);
  for (uint8_t e : ext_) w.u8(e);
  w.u32(ext_addr_);
  w.u64(bytes_.size());
  for (auto [address, value] : bytes_) {
    w.boolean(address);
    w.u8(value);
  }
}

void Uda1341ts::load(StateReader& r) {
  data_ = r.boolean();
  mode_ = r.boolean();
  clock_ = r.boolean();
  for (double* t : {&t_data_, &t_mode_, &t_rise_, &t_fall_, &mode_setup_}) *t = r.f64();
  after_data_byte_ = r.boolean();
  nbits_ = r.u32();
  shift_ = r.u8();
  selected_ = r.boolean();
  type_ = r.u32();
  status0_ = r.u8();
  status1_ = r.u8();
  volume_ = r.u32();
  bass_treble_ = r.u8();
  mode_reg_ = r.u8();
  for (uint8_t& e : ext_) e = r.u8();
  ext_addr_ = r.u32();
  bytes_.clear();
  // The count is read once; checking the reader on each pass stops a truncated state from looping
  // through a huge count.
  for (uint64_t i = 0, n = r.u64(); i < n && r.ok(); ++i) {
    // Read into a local first, because the order in which a call's arguments are evaluated is not
    // fixed.
    bool address = r.boolean();
    bytes_.emplace_back(address, r.u8());
  }
}

}  // namespace emu
