// mkwelcome: draws the welcome picture from its description (assets/welcome.txt) into a
// 320x240 4-bit BMP as the wallpaper routine reads it: pixel array offset in bytes 10..13,
// rows bottom-up of 160 bytes, the left pixel in the high nibble, values as intensities
// (0 black, 15 white) under an ascending grey palette.
//
// Shapes are drawn four times finer than the screen and averaged down, so edges take the
// greys between.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank.h"

namespace {

// kW has to stay even, because the BMP packs two pixels into a byte, and kW / 2 a multiple of 4,
// because BMP rows are padded to 4 bytes and none is added here.
constexpr int kW = 320, kH = 240, kSub = 4;
constexpr int kGlyphW = 5, kGlyphH = 9;
constexpr std::size_t kPixelOffset = 14 + 40 + 16 * 4;  // file header, info header, palette

const char* const kUsage =
    "usage: mkwelcome SOURCE OUT.bmp\n"
    "Draws the picture that SOURCE describes into OUT.bmp (320x240, 4 bits a pixel, grey 0\n"
    "black to 15 white). SOURCE lines, coordinates in screen pixels, angles in degrees\n"
    "clockwise from 12 o'clock:\n"
    "  gradient TOP BOTTOM                 background, grey TOP at the top row to BOTTOM\n"
    "  disc CX CY R GREY                   filled circle\n"
    "  ring CX CY R WIDTH GREY             circle line, R its outer radius\n"
    "  ticks CX CY R LENGTH COUNT WIDTH GREY   COUNT marks pointing in from radius R\n"
    "  hand CX CY ANGLE LENGTH TAIL WIDTH GREY a clock hand, rounded, TAIL behind the centre\n"
    "  rect X Y W H GREY                   filled rectangle\n"
    "  text CX TOP SCALE GREY TEXT...      text centred on CX, glyph pixels SCALE wide\n"
    "  glyph C, then 1..9 rows of 5 '#'/'.', then end   a character of the font\n";

struct Canvas {
  // One grey per sub-pixel, row by row: 1280 x 960 values, all black at the start. Painting
  // overwrites, so a later shape covers an earlier one.
  std::vector<float> px = std::vector<float>(kW * kSub * kH * kSub, 0);
  // Paints grey g on every sub-pixel whose centre (in screen pixels) passes `inside`.
  template <class F>
  void paint(double x0, double y0, double x1, double y1, float g, F inside) {
    // The box only limits the work, while `inside` decides the shape. It is rounded outward to
    // whole sub-pixels (x from 10.1 to 12.1 gives columns 40 to 48) and clipped to the canvas, so
    // shapes may hang over the edge.
    const int a = std::max(0, int(std::floor(x0 * kSub))), b = std::min(kW * kSub, int(std::ceil(x1 * kSub)));
    const int c = std::max(0, int(std::floor(y0 * kSub))), d = std::min(kH * kSub, int(std::ceil(y1 * kSub)));
    for (int y = c; y < d; ++y)
      for (int x = a; x < b; ++x)
        if (inside((x + 0.5) / kSub, (y + 0.5) / kSub)) px[y * kW * kSub + x] = g;
  }
  // Averages the 16 sub-pixels of screen pixel (x, y) and rounds to a grey that fits a nibble.
  uint8_t at(int x, int y) const {
    double s = 0;
    for (int j = 0; j < kSub; ++j)
      for (int i = 0; i < kSub; ++i) s += px[(y * kSub + j) * kW * kSub + x * kSub + i];
    // An ordered dither between neighbouring greys: a smooth ramp shows no bands, while a
    // whole grey (a flat area) stays exactly that grey.
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The offset d runs from -0.469 to 0.469 and is scaled to at most 0.44, under half a step. A
    // mean of 7 therefore stays 7 at any position, while 7.5 becomes 8 on half of the 4x4 pattern
    // and 7 on the other half.
    const double d = (kBayer[y % 4][x % 4] + 0.5) / 16 - 0.5;
    return static_cast<uint8_t>(std::clamp(std::lround(s / (kSub * kSub) + d * 0.94), 0L, 15L));
  }
};

// Distance from p to the segment a-b.
double seg_dist(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  // t is the place of the nearest point along the segment, held to its ends; a segment of no
  // length counts as the point a. For (0,0)-(10,0) and the point (13,4), t is cut from 1.3 to 1
  // and the distance is 5.
  const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Paints the points within width / 2 of the segment, so both ends are round and reach width / 2
// beyond a and b. The box is widened by the same amount, or it would cut them off.
void stroke(Canvas& cv, double ax, double ay, double bx, double by, double width, float g) {
  const double r = width / 2;
  cv.paint(std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r, g,
           [&](double x, double y) { return seg_dist(x, y, ax, ay, bx, by) <= r; });
}

using Font = std::map<std::string, std::vector<std::string>>;  // UTF-8 character -> rows

// Splits UTF-8 text into characters.
std::vector<std::string> chars_of(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    // Bytes of the form 10xxxxxx continue a character, so the two bytes of ñ stay together. The
    // first byte is taken whatever it is, which keeps the loop moving on malformed text too.
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Works in two passes: the first reads the glyphs and sets the drawing lines aside, the second
// carries these out in source order. A text line may thus stand before the glyphs it uses. Errors
// are thrown with path and line number, possibly after part of the canvas is painted.
void draw(const std::string& path, Canvas& cv) {
  std::ifstream f(path);
  if (!f) throw std::runtime_error(path + ": cannot open");
  Font font;
  struct Text {
    int line;
    double cx, top, scale;
    float g;
    std::string s;
  };
  std::vector<Text> texts;  // drawn in source order once the font is known
  std::vector<std::pair<int, std::string>> ops;
  std::string line;
  int n = 0;
  // Does not return, and the code after its calls relies on that: a failed check must not go on to
  // use the bad value.
  auto at = [&](int ln, const std::string& m) {
    throw std::runtime_error(path + ":" + std::to_string(ln) + ": " + m);
  };
  while (std::getline(f, line)) {
    ++n;
    // Without this, a text line from a file with CRLF ends would end in a character that has no
    // glyph.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string cmd;
    if (!(in >> cmd) || cmd[0] == '#') continue;
    if (cmd == "glyph") {
      std::string c;
      if (!(in >> c) || chars_of(c).size() != 1) at(n, "expected: glyph CHARACTER");
      // Faults of the glyph as a whole are reported at its opening line, a bad row at its own.
      const int start = n;
      std::vector<std::string> rows;
      for (;;) {
        if (!std::getline(f, line)) at(start, "glyph without end");
        ++n;
        std::istringstream r(line);
        std::string row;
        if (!(r >> row)) continue;
        // Tested before the row check, which would refuse it: "end" has three characters, not
        // five.
        if (row == "end") break;
        if (row.size() != kGlyphW || row.find_first_not_of("#.") != std::string::npos)
          at(n, "a glyph row is 5 of '#' and '.'");
        rows.push_back(row);
      }
      if (rows.empty() || rows.size() > kGlyphH) at(start, "a glyph has 1 to 9 rows");
      // A second definition of the same character replaces the first, for the whole picture.
      font[c] = rows;
    } else {
      // The line number travels with the text so that the second pass can still name the place of
      // an error.
      ops.emplace_back(n, line);
    }
  }
  for (const auto& [ln, text] : ops) {
    std::istringstream in(text);
    std::string cmd;
    in >> cmd;
    std::vector<double> v;
    // Reads `count` numbers into v and leaves the stream just behind them, where the text command
    // picks up its string.
    auto args = [&](std::size_t count, const char* form) {
      v.assign(count, 0);
      for (double& x : v)
        if (!(in >> x)) at(ln, std::string("expected: ") + form);
    };
    auto grey = [&](double g) {
      if (g < 0 || g > 15 || g != std::floor(g)) at(ln, "a grey is 0..15");
      return static_cast<float>(g);
    };
    if (cmd == "gradient") {
      args(2, "gradient TOP BOTTOM");
      // Called for the range check alone; the rows take unrounded values between the two greys,
      // which Canvas::at dithers. The gradient fills the whole canvas and so has to come before
      // the shapes.
      grey(v[0]), grey(v[1]);
      for (int y = 0; y < kH * kSub; ++y)
        for (int x = 0; x < kW * kSub; ++x)
          cv.px[y * kW * kSub + x] = static_cast<float>(v[0] + (v[1] - v[0]) * y / (kH * kSub - 1));
    } else if (cmd == "disc") {
      args(4, "disc CX CY R GREY");
      cv.paint(v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2], grey(v[3]),
               [&](double x, double y) { return std::hypot(x - v[0], y - v[1]) <= v[2]; });
    } else if (cmd == "ring") {
      args(5, "ring CX CY R WIDTH GREY");
      cv.paint(v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2], grey(v[4]), [&](double x, double y) {
        // The line lies inside R, between R - WIDTH and R; a WIDTH of R or more fills the circle.
        const double d = std::hypot(x - v[0], y - v[1]);
        return d <= v[2] && d >= v[2] - v[3];
      });
    } else if (cmd == "ticks") {
      args(7, "ticks CX CY R LENGTH COUNT WIDTH GREY");
      // Keeps the division by int(v[4]) below from dividing by zero. A fraction is cut off: 12.9
      // draws 12 marks.
      if (v[4] < 1) at(ln, "COUNT is at least 1");
      for (int i = 0; i < int(v[4]); ++i) {
        // y grows downwards, hence the minus: angle 0 points to (0, -1), 12 o'clock, and mark 3 of
        // 12 to (1, 0), 3 o'clock.
        const double a = 2 * M_PI * i / int(v[4]), sx = std::sin(a), sy = -std::cos(a);
        // Both ends are drawn in by half the width, which the round ends of stroke add again. With
        // R 100, LENGTH 10 and WIDTH 4 the segment runs from 98 to 92 and the mark from 100 to 90.
        const double r0 = v[2] - v[5] / 2, r1 = v[2] - v[3] + v[5] / 2;
        stroke(cv, v[0] + r0 * sx, v[1] + r0 * sy, v[0] + r1 * sx, v[1] + r1 * sy, v[5], grey(v[6]));
      }
    } else if (cmd == "hand") {
      args(7, "hand CX CY ANGLE LENGTH TAIL WIDTH GREY");
      const double a = v[2] * M_PI / 180, sx = std::sin(a), sy = -std::cos(a);
      // Here the round ends are not taken off, so the hand reaches WIDTH / 2 beyond both LENGTH
      // and TAIL.
      stroke(cv, v[0] - v[4] * sx, v[1] - v[4] * sy, v[0] + v[3] * sx, v[1] + v[3] * sy, v[5], grey(v[6]));
    } else if (cmd == "rect") {
      args(5, "rect X Y W H GREY");
      cv.paint(v[0], v[1], v[0] + v[2], v[1] + v[3], grey(v[4]), [](double, double) { return true; });
    } else if (cmd == "text") {
      args(4, "text CX TOP SCALE GREY TEXT");
      std::string s;
      // Takes the rest of the line with its inner spaces; a '#' in it is text, not a comment.
      std::getline(in >> std::ws, s);
      if (s.empty()) at(ln, "expected: text CX TOP SCALE GREY TEXT");
      const auto cs = chars_of(s);
      // A character takes 6 units, the last one without its gap: 4 characters at scale 2 are (24 -
      // 1) * 2 = 46 wide and start 23 left of CX.
      const double sc = v[2], width = (cs.size() * (kGlyphW + 1) - 1) * sc;
      double x = v[0] - width / 2;
      const float g = grey(v[3]);
      for (const std::string& c : cs) {
        // A space needs no glyph and just moves x on.
        if (c != " ") {
          auto it = font.find(c);
          if (it == font.end()) at(ln, "no glyph for '" + c + "'");
          for (std::size_t r = 0; r < it->second.size(); ++r)
            for (int k = 0; k < kGlyphW; ++k)
              if (it->second[r][k] == '#')
                cv.paint(x + k * sc, v[1] + r * sc, x + (k + 1) * sc, v[1] + (r + 1) * sc, g,
                         [](double, double) { return true; });
        }
        x += (kGlyphW + 1) * sc;
      }
    } else {
      at(ln, "unknown command '" + cmd + "'");
    }
    std::string extra;
    // Other commands may end in a comment, but anything else left over is an error. Text has
    // already used up its line.
    if (cmd != "text" && (in >> extra) && extra[0] != '#') at(ln, "unexpected '" + extra + "'");
  }
}

std::vector<uint8_t> bmp(const Canvas& cv) {
  std::vector<uint8_t> b;
  // BMP fields are little-endian: the low byte goes first, and u32 sends its low half first.
  auto u16 = [&](uint32_t x) { b.push_back(x & 0xff), b.push_back((x >> 8) & 0xff); };
  auto u32 = [&](uint32_t x) { u16(x & 0xffff), u16(x >> 16); };
  const uint32_t pixels = kW / 2 * kH;
  b.push_back('B'), b.push_back('M');
  u32(kPixelOffset + pixels), u32(0), u32(kPixelOffset);
  // Info header: its size, width, height (positive, so rows run bottom-up), one plane, 4 bits a
  // pixel, no compression, data size, pixels per metre both ways, and 16 palette entries, all of
  // them in use.
  u32(40), u32(kW), u32(kH), u16(1), u16(4), u32(0), u32(pixels), u32(2835), u32(2835), u32(16), u32(16);
  // 17 * i spreads 0..15 over 0..255, as 15 * 17 = 255. An entry is blue, green, red and a zero
  // byte.
  for (int i = 0; i < 16; ++i) b.push_back(17 * i), b.push_back(17 * i), b.push_back(17 * i), b.push_back(0);
  for (int y = kH - 1; y >= 0; --y)
    for (int x = 0; x < kW; x += 2) b.push_back(static_cast<uint8_t>(cv.at(x, y) << 4 | cv.at(x + 1, y)));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    // The picture is finished in memory before OUT is written, so a faulty source does not touch
    // an existing file.
    Canvas cv;
    draw(argv[1], cv);
    bank::write_file(argv[2], bmp(cv));
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "mkwelcome: %s\n", ex.what());
    return 1;
  }
  return 0;
}
