/*
 * Turns syllable identifiers into names and sounds, and sample data into WAV bytes and back. The
 * inventory table is indexed by identifier, and every lookup goes through it. wav_image writes the
 * header and frames that parse_image later finds by their "data" tag, with frames_of decoding the
 * samples. The file helpers throw, while parse_image returns an empty optional with a reason.
 */
#include "bank.h"

#include <cstring>
#include <iterator>
#include <fstream>
#include <stdexcept>

namespace bank {

namespace {
struct Entry {
  const char* name;
  const char* sound;  // ISO-8859-1
};
// The list expands in its own order, so an entry's index is its identifier; reordering the list
// renumbers the slots.
constexpr Entry kInventory[] = {
#define BANK_ENTRY(name, sound) {#name, sound},
    SYLLABLES(BANK_ENTRY)
#undef BANK_ENTRY
};
static_assert(std::size(kInventory) == kSlots);
}  // namespace

std::string slot_name(int id) { return id < 0 || id >= kSlots ? std::string() : kInventory[id].name; }

std::string slot_sound(int id) {
  if (id < 0 || id >= kSlots) return {};
  std::string out;
  for (const char* p = kInventory[id].sound; *p; ++p) {
    // Plain char may be signed, and a negative value would pass for ASCII below.
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {  // Latin-1 to UTF-8
      // For example ñ, 0xf1, becomes 0xc3 0xb1: the top two bits go in the first byte, the low six
      // in the second.
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

int slot_id(std::string_view name) {
  for (int id = 0; id < kSlots; ++id)
    if (slot_name(id) == name) return id;
  return -1;
}

namespace {
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xff);
  v.push_back((x >> 8) & 0xff);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xffff);
  put16(v, x >> 16);
}
// Copies exactly four characters without the terminator, hence the space in "fmt ".
void tag(std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); }
}  // namespace

std::vector<uint8_t> wav_image(std::span<const int16_t> mono) {
  // Four bytes a frame, since each mono sample is written to both channels. At kMaxFrames, 8181,
  // that is 32724 bytes, which with the 44 of the header fill a 32 KiB slot.
  const uint32_t data = static_cast<uint32_t>(mono.size() * 4);
  std::vector<uint8_t> v;
  v.reserve(kHeaderBytes + data);
  tag(v, "RIFF");
  // The RIFF size leaves out its own tag and count, 8 of the 44 header bytes.
  put32(v, 36 + data);
  tag(v, "WAVE");
  tag(v, "fmt ");
  put32(v, 16);
  put16(v, 1);  // PCM
  put16(v, 2);  // channels
  put32(v, kFrameRate);
  put32(v, kFrameRate * 4);  // byte rate
  put16(v, 4);               // block align
  put16(v, 16);              // bits per sample
  tag(v, "data");
  put32(v, data);
  for (int16_t s : mono) {
    put16(v, static_cast<uint16_t>(s));
    put16(v, static_cast<uint16_t>(s));
  }
  return v;
}

std::optional<Image> parse_image(std::span<const uint8_t> slot, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Image> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // Searches byte by byte instead of walking the chunks. The first match decides: if its count is
  // bad, the search does not go on to a later tag.
  for (std::size_t p = 0; p + 4 <= slot.size(); ++p) {
    if (std::memcmp(&slot[p], "data", 4) != 0) continue;
    if (p + 8 > slot.size()) return fail("byte count of the \"data\" tag lies past the slot");
    Image img;
    img.data_offset = p;
    // The top byte is widened to unsigned first, as shifting it as an int could reach the sign
    // bit.
    img.byte_count = slot[p + 4] | slot[p + 5] << 8 | slot[p + 6] << 16 | uint32_t(slot[p + 7]) << 24;
    const std::size_t start = p + 8;
    // The check above guarantees start <= slot.size(), so this subtraction cannot wrap.
    if (img.byte_count > slot.size() - start)
      return fail("byte count " + std::to_string(img.byte_count) + " reaches past the slot");
    if (img.byte_count % 4 != 0)
      return fail("byte count " + std::to_string(img.byte_count) + " is no whole frame");
    img.frames = frames_of(slot.subspan(start, img.byte_count));
    return img;
  }
  return fail("no \"data\" tag inside the slot");
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(path + ": cannot open");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error(path + ": cannot create");
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error(path + ": write failed");
}

std::vector<Frame> frames_of(std::span<const uint8_t> raw) {
  std::vector<Frame> out(raw.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const uint8_t* b = &raw[i * 4];
    // Low byte first; the cast restores the sign, so ff ff reads as -1.
    out[i].l = static_cast<int16_t>(b[0] | b[1] << 8);
    out[i].r = static_cast<int16_t>(b[2] | b[3] << 8);
  }
  return out;
}

}  // namespace bank
