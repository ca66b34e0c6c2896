// Images to and from PNG files (libpng). A one-bit image is written as a
// one-bit gray PNG, an 8-bit image with the gray palette as 8-bit gray,
// with another palette as a palette PNG, a 32-bit image as 8-bit RGB.
#pragma once
#include <optional>
#include <string>

#include "platform/Image.h"

namespace Platform {

// False, with the reason in `error`, when the file cannot be written.
bool WritePNG(const Image& image, const std::string& path, std::string& error);
// One-bit gray files give one-bit images, 8-bit gray files 8-bit gray
// images, palette files 8-bit images with that palette, everything else a
// 32-bit image (transparency laid on white). Nothing, with the reason in
// `error`, for a file that is missing or not a good PNG.
std::optional<Image> ReadPNG(const std::string& path, std::string& error);

}  // namespace Platform
