/*
 * Writes and reads whole 8-bit greyscale images through libpng, each function opening and closing
 * its own file. Both set one setjmp point, where failed set-up and libpng's later errors meet for
 * a shared clean-up. Pixels are packed rows, one byte each, with no padding.
 */
#include "frontend/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace emu {

bool write_grey_png(const std::string& path, unsigned width, unsigned height, const uint8_t* pixels,
                    std::string* err) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (err) *err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back here, so a failure in a later call runs this clean-up;
  // png, info and f keep their values because nothing assigns them in between.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    if (err) *err = "cannot encode " + path;
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < height; y++) png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at this close, so a full disk can show up here and must
  // count as failure.
  bool ok = std::fclose(f) == 0;
  if (!ok && err) *err = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

bool read_grey_png(const std::string& path, unsigned* width, unsigned* height, std::vector<uint8_t>* pixels,
                   std::string* err) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (err) *err = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    if (err) *err = path + " is not a readable PNG";
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    if (err) *err = path + " is not an 8-bit greyscale PNG";
    return false;
  }
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  // One byte a pixel is enough only because other formats were refused above; 16-bit samples would
  // need two.
  pixels->assign(size_t(*width) * *height, 0);
  for (unsigned y = 0; y < *height; y++) png_read_row(png, pixels->data() + size_t(y) * *width, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

}  // namespace emu
