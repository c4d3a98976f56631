/*
 * Moves pictures between Image buffers and PNG files through libpng's simplified png_image
 * interface. Both directions zero the control structure, set its version, choose RGB or RGBA and
 * pass the row stride from Image::RowBytes.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>

namespace flvhost {

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The 0 means the samples are already 8 bits wide and need no conversion.
  const int ok = png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                                         static_cast<png_int_32>(image.RowBytes()), nullptr);
  // The message lives inside png, so it is copied out before the structure goes away.
  if (!ok && error != nullptr) *error = png.message;
  png_image_free(&png);
  return ok != 0;
}

std::optional<Image> ReadPng(const std::string& path, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    if (error != nullptr) *error = png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Setting the format after the header is read asks libpng to convert other kinds, such as
  // palette or grey, so the buffer needs just 3 or 4 channels.
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  Image image(static_cast<int>(png.width), static_cast<int>(png.height), alpha ? 4 : 3);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), static_cast<png_int_32>(image.RowBytes()), nullptr)) {
    if (error != nullptr) *error = png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

}  // namespace flvhost
