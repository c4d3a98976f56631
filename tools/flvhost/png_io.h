#pragma once
// PNG files through libpng: RGB or RGBA, 8 bits per channel.
#include <optional>
#include <string>

#include "image.h"

namespace flvhost {

// Writes the image; on failure answers false and puts libpng's reason into *error.
bool WritePng(const std::string& path, const Image& image, std::string* error);

// Reads a PNG as RGB (channels 3) when it has no alpha channel, otherwise as RGBA.
std::optional<Image> ReadPng(const std::string& path, std::string* error);

}  // namespace flvhost
