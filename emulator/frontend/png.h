// 8-bit greyscale PNG files (libpng), for the LCD's snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// Writes width x height grey pixels, row-major. False with *err set on failure.
bool write_grey_png(const std::string& path, unsigned width, unsigned height, const uint8_t* pixels,
                    std::string* err);
// Reads an 8-bit greyscale PNG (for tests and comparisons).
bool read_grey_png(const std::string& path, unsigned* width, unsigned* height, std::vector<uint8_t>* pixels,
                   std::string* err);

}  // namespace emu
