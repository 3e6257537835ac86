// Attaches the sound and display models (IIS, BDMA0/1, LCD controller, codec,
// touch panel) to the machine and connects them:
//   IIS transmit frames -> --iis-out (raw), codec -> --audio-out (WAV)
//   IIS DMA requests -> BDMA0 (request source IIS)
//   ports A/B (PA9, PB4, PB5) -> codec's L3 decoder
//   port E pins 4..7 -> touch panel drive pattern; panel -> PG2 and the ADC
//   end of run -> --lcd-out PNG, files completed
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "board/media.h"
#include "board/png.h"
#include "board/touchpanel.h"
#include "board/uda1341ts.h"
#include "board/wav.h"
#include "core/machine.h"
#include "peripherals/adc.h"
#include "peripherals/bdma.h"
#include "peripherals/gpio.h"
#include "peripherals/iis.h"
#include "peripherals/lcdc.h"

namespace emu {

namespace {

// The files the sound and display features write, completed at the end of the run.
class MediaOutputs : public BoardPart {
 public:
  // The frame listeners and the exit hook hold references to this object, so it is handed to the
  // machine as a part instead of living in the attach function.
  FrameWriter iis_out, audio_out;
  std::string lcd_out;
};

// Never returns, which lets callers dereference an optional right after the check that calls this.
[[noreturn]] void bad_setting(const std::string& opt, const std::string& value, const std::string& why) {
  std::fprintf(stderr, "s3cev40: --%s %s: %s\n", opt.c_str(), value.c_str(), why.c_str());
  std::exit(2);
}

// "A,B" with both in 0..1023.
std::pair<uint16_t, uint16_t> raw_pair(const MachineConfig& cfg, const std::string& opt, uint16_t a,
                                       uint16_t b) {
  if (!cfg.has(opt)) return {a, b};
  std::string v = cfg.get(opt);
  size_t comma = v.find(',');
  std::optional<uint32_t> x, y;
  // Without a comma both optionals stay empty and the check below rejects the text.
  if (comma != std::string::npos) {
    x = parse_u32(v.substr(0, comma));
    y = parse_u32(v.substr(comma + 1));
  }
  // Equal values are refused because the two ends of an axis would coincide: "100,900" gives {100,
  // 900}, "512,512" ends the program.
  if (!x || !y || *x > 1023 || *y > 1023 || *x == *y)
    bad_setting(opt, v, "expected two different raw values 0..1023 as A,B");
  return {uint16_t(*x), uint16_t(*y)};
}

}  // namespace

bool load_iis_input(const std::string& path, std::vector<int16_t>* samples, std::string* err) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *err = "cannot read " + path;
    return false;
  }
  // Cleared only once the file is open, so a failed open leaves the caller's samples as they were.
  samples->clear();
  uint8_t b[4];
  while (std::fread(b, 1, 4, f) == 4) {
    // Low byte first, then reinterpreted as signed: bytes 00 80 make 0x8000, stored as -32768.
    samples->push_back(int16_t(b[0] | b[1] << 8));
    samples->push_back(int16_t(b[2] | b[3] << 8));
  }
  std::fclose(f);
  return true;
}

TouchPanelConfig touch_config(const MachineConfig& cfg) {
  TouchPanelConfig tc;
  // The config's own defaults go in as the fallback pair, so an absent option changes nothing. The
  // first number is the left (or bottom) end, the second the right (or top) end.
  std::tie(tc.x_at_left, tc.x_at_right) = raw_pair(cfg, "touch-x", tc.x_at_left, tc.x_at_right);
  std::tie(tc.y_at_bottom, tc.y_at_top) = raw_pair(cfg, "touch-y", tc.y_at_bottom, tc.y_at_top);
  if (cfg.has("touch-noise")) {
    auto n = parse_u32(cfg.get("touch-noise"));
    // Tests whether a number was parsed, not its value, so 0 is accepted.
    if (!n || *n > 512) bad_setting("touch-noise", cfg.get("touch-noise"), "expected a number 0..512");
    tc.noise = *n;
  }
  if (cfg.has("touch-seed")) {
    auto n = parse_u32(cfg.get("touch-seed"));
    if (!n) bad_setting("touch-seed", cfg.get("touch-seed"), "expected a number");
    tc.seed = *n;
  }
  return tc;
}

void connect_touch_adc(Machine& m) {
  auto* tp = m.find<TouchPanel>();
  auto* adc = m.find<Adc>();
  // A source that is already set is kept. The lambda holds a bare pointer, so the panel must live
  // as long as the ADC can sample it.
  if (tp && adc && !adc->source) adc->source = [tp](unsigned ch) { return tp->sample(ch); };
}

void connect_l3(Gpio& gpio, Uda1341ts& codec) {
  // A change on either port passes all three current levels, so the codec can be called with
  // levels it has already seen.
  gpio.add_listener([&gpio, &codec](char port) {
    if (port == 'A' || port == 'B')
      codec.l3_pins(gpio.pin_level('A', 9), gpio.pin_level('B', 4), gpio.pin_level('B', 5));
  });
}

void connect_touch(Gpio& gpio, TouchPanel& tp) {
  gpio.add_listener([&gpio, &tp](char port) {
    if (port != 'E') return;
    // Rebuilt from all four pins on each port E event, with every pin kept at its own bit
    // position: PE4 and PE7 high give 0x90.
    uint8_t drive = 0;
    for (unsigned pin = 4; pin < 8; pin++)
      if (gpio.pin_level('E', pin)) drive |= uint8_t(1u << pin);
    tp.set_drive(drive);
  });
  tp.pen_line = [&gpio](bool level) { gpio.set_input('G', 2, level); };
}

// Creates the models first, then wires callbacks between them, then applies the file options. The
// callbacks capture references to objects handed over to the machine, so those must stay alive
// while any callback can still run.
void attach_media_devices(Machine& m) {
  const MachineConfig& cfg = m.config();
  auto& iis = static_cast<Iis&>(m.add_device(std::make_unique<Iis>(m)));
  auto& bdma0 = static_cast<Bdma&>(m.add_device(std::make_unique<Bdma>(m, 0)));
  m.add_device(std::make_unique<Bdma>(m, 1));
  auto& lcdc = static_cast<Lcdc&>(m.add_device(std::make_unique<Lcdc>(m)));
  auto codec_own = std::make_unique<Uda1341ts>(m);
  // Taken before the move: the pointer changes hands, but the object stays at the same address.
  Uda1341ts& codec = *codec_own;
  m.add_part(std::move(codec_own));
  auto tp_own = std::make_unique<TouchPanel>(touch_config(cfg));
  TouchPanel& tp = *tp_own;
  m.add_part(std::move(tp_own));
  auto out_own = std::make_unique<MediaOutputs>();
  MediaOutputs& out = *out_own;
  m.add_part(std::move(out_own));

  // Transmit and receive share BDMA0 under the same request source, and the channel's answer goes
  // back to the IIS. BDMA1 gets no IIS connection here.
  iis.tx_dma_request = [&bdma0] { return bdma0.request(Bdma::kIis); };
  iis.rx_dma_request = [&bdma0] { return bdma0.request(Bdma::kIis); };
  // The reverse direction: enabling the channel prompts the IIS to service its DMA then.
  bdma0.on_enable = [&iis] { iis.service_dma(); };
  // The codec plays frames of every kind, unlike the raw output below, which filters them.
  iis.add_frame_listener([&codec](int16_t l, int16_t r, Iis::FrameKind) { codec.play(l, r); });

  if (cfg.has("iis-gap")) {
    auto d = parse_duration(cfg.get("iis-gap"));
    if (!d) bad_setting("iis-gap", cfg.get("iis-gap"), "expected a duration such as 50ms");
    // Seconds to cycles at 64 MHz: 50ms is 0.05 * 64e6 = 3,200,000 cycles.
    iis.set_idle_gap_cycles(uint64_t(*d * 64e6));
  }
  std::string err;
  if (cfg.has("iis-in")) {
    std::vector<int16_t> s;
    if (!load_iis_input(cfg.get("iis-in"), &s, &err)) bad_setting("iis-in", cfg.get("iis-in"), err);
    iis.set_rx_input(std::move(s));
  }
  if (cfg.has("iis-out")) {
    if (!out.iis_out.open(cfg.get("iis-out"), false, 0, &err))
      bad_setting("iis-out", cfg.get("iis-out"), err);
    iis.add_frame_listener([&out](int16_t l, int16_t r, Iis::FrameKind k) {
      // Only Fifo frames reach the raw file; other kinds are heard by the codec but not written
      // here.
      if (k == Iis::FrameKind::Fifo) out.iis_out.frame(l, r);
    });
  }
  if (cfg.has("audio-out")) {
    if (!out.audio_out.open(cfg.get("audio-out"), true, kAudioRate, &err))
      bad_setting("audio-out", cfg.get("audio-out"), err);
    // Tapped at the codec's output, not at the IIS, so this file holds what the codec puts out.
    codec.add_output([&out](int16_t l, int16_t r) { out.audio_out.frame(l, r); });
  }
  out.lcd_out = cfg.get("lcd-out");

  connect_l3(m.gpio(), codec);
  connect_touch(m.gpio(), tp);
  // Has no effect unless an Adc has already been added to the machine.
  connect_touch_adc(m);

  // The writers are closed here, and the picture is taken from the LCD controller's frame at this
  // moment. A failed PNG write only prints a message, since the run is already over.
  m.add_exit_hook([&out, &lcdc, &iis] {
    if (iis.underruns())
      std::fprintf(stderr, "s3cev40: IIS: %llu transmit underrun(s); the trace has each as iis.underrun\n",
                   static_cast<unsigned long long>(iis.underruns()));
    out.iis_out.close();
    out.audio_out.close();
    if (!out.lcd_out.empty()) {
      auto grey = Lcdc::to_grey8(lcdc.frame());
      std::string e;
      if (!write_grey_png(out.lcd_out, Lcdc::kWidth, Lcdc::kHeight, grey.data(), &e))
        std::fprintf(stderr, "s3cev40: --lcd-out: %s\n", e.c_str());
    }
  });
}

}  // namespace emu
