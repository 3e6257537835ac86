/*
 * Turns a PNG snapshot and a BMP bitmap into the same top-down array of levels, so that one can be
 * compared with the other. Both readers check the picture against the firmware's screen size
 * before they touch out; on a failure they set err, return false and leave out as it was.
 */
#include "picture.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "firmware.h"

namespace check {

bool read_snapshot(const std::string& path, Picture* out, std::string* err) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *err = path + ": " + image.message;
    return false;
  }
  if (image.format != PNG_FORMAT_GRAY || static_cast<int>(image.width) != fw::kWidth ||
      static_cast<int>(image.height) != fw::kHeight) {
    // A begun read holds libpng memory that png_image_finish_read would release, so leaving before
    // that call has to free it here.
    png_image_free(&image);
    *err = path + ": not an 8-bit grey picture of " + std::to_string(fw::kWidth) + "x" +
           std::to_string(fw::kHeight);
    return false;
  }
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
    *err = path + ": " + image.message;
    return false;
  }
  out->width = fw::kWidth;
  out->height = fw::kHeight;
  out->levels.resize(grey.size());
  // Inverts and scales down: grey 255 gives 0, 238 gives 1 and 0 gives 15. Greys between two steps
  // round towards white, as 250 gives 5 / 17 = 0.
  for (size_t i = 0; i < grey.size(); i++) out->levels[i] = static_cast<uint8_t>((255 - grey[i]) / 17);
  return true;
}

bool read_welcome(const std::string& path, Picture* out, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot read it";
    return false;
  }
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t row_bytes = fw::kWidth / 2;
  uint32_t pixels = 0;
  // Bytes 10 to 13 of a BMP header hold the offset of the pixel data; a shorter file leaves it 0
  // and fails the size test below.
  if (b.size() >= 14) std::memcpy(&pixels, &b[10], 4);
  if (b.size() < 14 || b[0] != 'B' || b[1] != 'M' || pixels + row_bytes * fw::kHeight > b.size()) {
    *err =
        path + ": not a " + std::to_string(fw::kWidth) + "x" + std::to_string(fw::kHeight) + " 4-bit bitmap";
    return false;
  }
  out->width = fw::kWidth;
  out->height = fw::kHeight;
  out->levels.assign(static_cast<size_t>(fw::kWidth) * fw::kHeight, 0);
  for (int y = 0; y < fw::kHeight; y++) {
    const size_t row = pixels + static_cast<size_t>(fw::kHeight - 1 - y) * row_bytes;
    for (int x = 0; x < fw::kWidth; x++) {
      const uint8_t v = b[row + x / 2];
      out->levels[static_cast<size_t>(y) * fw::kWidth + x] =
          static_cast<uint8_t>(fw::kBlack - (x % 2 ? v & 15 : v >> 4));
    }
  }
  return true;
}

}  // namespace check
