// The syllable bank as the firmware reads it: 182 slots of 32 KiB, slot n the WAV image of
// syllable identifier n, and the helpers the asset tools share (identifier names, the WAV
// image layout, raw sample files). The slots' place and size are the board map's, and the
// identifiers the synthesiser's inventory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "s3cev40.h"
#include "syllables.h"

namespace bank {

#define BANK_SYLLABLE_COUNT(name, sound) +1
inline constexpr int kSlots = 0 SYLLABLES(BANK_SYLLABLE_COUNT);
#undef BANK_SYLLABLE_COUNT
inline constexpr uint32_t kBankAddress = SYLLABLES_ADDRESS;
inline constexpr std::size_t kSlotBytes = SYLLABLE_SLOT_SIZE;
inline constexpr std::size_t kBankBytes = kSlots * kSlotBytes;  // 5,963,776
inline constexpr int kFrameRate = 31250;                        // IIS frame rate at 64 MHz, 256 fs
inline constexpr std::size_t kHeaderBytes = 44;                 // canonical RIFF/WAVE header
inline constexpr std::size_t kDataTagOffset = 36;
inline constexpr std::size_t kMaxFrames = (kSlotBytes - kHeaderBytes) / 4;  // 8181 frames

inline constexpr int kEspacio = 179;
inline constexpr int kComa = 180;
inline constexpr int kPunto = 181;

// Identifier name of id (0..181): "a", "N", "Do", "bla", "espacio"...; empty outside the range.
std::string slot_name(int id);
// The phonetic text identifier id stands for, in UTF-8: "a", "ñ", "do", "bla", " "...; empty
// outside the range.
std::string slot_sound(int id);
// Identifier of a name, or -1.
int slot_id(std::string_view name);

// One frame: left and right sample.
struct Frame {
  int16_t l = 0, r = 0;
  bool operator==(const Frame&) const = default;
};

// The WAV image of a mono signal duplicated to stereo, in the 44-byte canonical layout at
// kFrameRate; the caller keeps it within the slot.
std::vector<uint8_t> wav_image(std::span<const int16_t> mono);

// What the player would play from an image: the frames after the first "data" tag in the
// slot, as many as its byte count names. Empty when there is no tag inside the slot or the
// count reaches past it (`error` then says why).
struct Image {
  std::size_t data_offset = 0;  // offset of the "data" tag
  uint32_t byte_count = 0;
  std::vector<Frame> frames;
};
std::optional<Image> parse_image(std::span<const uint8_t> slot, std::string* error);

// Whole-file helpers; throw std::runtime_error with the file name on failure.
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, std::span<const uint8_t> bytes);
std::vector<Frame> frames_of(std::span<const uint8_t> raw);  // 16-bit LE stereo, odd tail dropped

}  // namespace bank
