/*
 * Converts between images in memory and PNG files, leaving the encoding and decoding to a raster
 * module reached through a table of functions. Writing lays the pixels out as file rows, describes
 * them in a KxPNGOut and hands that to the module with an open output file. Reading lets the
 * module ask for its pixel buffer through a callback, then copies the rows into a new image.
 * One-bit pixels are inverted in both directions, because the image and PNG gray disagree on which
 * bit value is black.
 */
#include "platform/PNG.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Modules.h"
#include "platform/SafeOutput.h"

namespace Platform {

namespace {

// The rows of the file's pixels for `image`, in the layout it is written
// in.
std::vector<uint8_t> FileRows(const Image& image, KxPNGOut& out) {
  // Sets layout, bitDepth and rowBytes in `out` but not its pixel pointer, which the caller takes
  // from the returned vector.
  const int w = image.width(), h = image.height();
  std::vector<uint8_t> rows;
  if (image.depth() == 1) {
    out.layout = kKxPNGGray;
    out.bitDepth = 1;
    // Rounds up to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes a row.
    out.rowBytes = size_t(w + 7) / 8;
    rows.resize(out.rowBytes * size_t(h));
    for (int y = 0; y < h; ++y)  // PNG gray has 0 black, the image 1 black
      for (size_t i = 0; i < out.rowBytes; ++i) rows[size_t(y) * out.rowBytes + i] = uint8_t(~image.Row(y)[i]);
  } else if (image.depth() == 8) {
    out.layout = image.GrayPalette() ? kKxPNGGray : kKxPNGPalette;
    out.bitDepth = 8;
    out.rowBytes = size_t(w);
    rows.resize(out.rowBytes * size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(&rows[size_t(y) * out.rowBytes], image.Row(y), out.rowBytes);
  } else {
    out.layout = kKxPNGRGB;
    out.bitDepth = 8;
    out.rowBytes = size_t(w) * 3;
    rows.resize(out.rowBytes * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Colour c = image.Row32(y)[x];
        uint8_t* p = &rows[size_t(y) * out.rowBytes + size_t(x) * 3];
        p[0] = RedOf(c);
        p[1] = GreenOf(c);
        p[2] = BlueOf(c);
      }
  }
  return rows;
}

// Allocation callback for readPNG: `context` is the caller's vector, which keeps ownership of the
// buffer. A failed resize becomes a null return, so that the exception does not pass through the
// module.
uint8_t* Room(void* context, size_t bytes) {
  auto* pixels = static_cast<std::vector<uint8_t>*>(context);
  try {
    pixels->resize(bytes);
  } catch (const std::exception&) {
    return nullptr;
  }
  return pixels->data();
}

}  // namespace

bool WritePNG(const Image& image, const std::string& path, std::string& error) {
  if (image.empty()) {
    error = "an empty image cannot be written as PNG";
    return false;
  }
  const KxRaster* raster = Raster(&error);
  if (!raster) return false;
  KxPNGOut out{};
  out.width = image.width();
  out.height = image.height();
  std::vector<uint8_t> rows = FileRows(image, out);
  // The module gets bare pointers, so `rows` and `palette` must stay alive and unchanged until
  // writePNG returns.
  out.pixels = rows.data();
  std::vector<uint8_t> palette;
  if (out.layout == kKxPNGPalette)
    for (Colour c : image.Palette()) palette.insert(palette.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
  out.palette = palette.data();
  out.paletteCount = int(palette.size() / 3);
  // Written as every output is: beside the file, put in place only when
  // whole; a named pipe, a device or a folder at the name is refused.
  std::FILE* file = SafeOutput::OpenPath(path);
  if (!file) {
    error = "cannot create " + SafeOutput::Failure(path, errno);
    return false;
  }
  char why[kModuleErrorBytes] = {};
  if (!raster->writePNG(file, path.c_str(), &out, why, sizeof why)) {
    // A failed write discards the output, so no partial file is put at `path`.
    SafeOutput::Discard(file);
    error = why;
    return false;
  }
  if (SafeOutput::Commit(file)) return true;
  error = "cannot write " + SafeOutput::Failure(path, errno);
  return false;
}

std::optional<Image> ReadPNG(const std::string& path, std::string& error) {
  const KxRaster* raster = Raster(&error);
  if (!raster) return std::nullopt;
  std::vector<uint8_t> pixels;
  KxPNGIn in{};
  char why[kModuleErrorBytes] = {};
  if (!raster->readPNG(path.c_str(), Image::kMaxSide, Room, &pixels, &in, why, sizeof why)) {
    error = why;
    return std::nullopt;
  }
  const int w = in.width, h = in.height;
  // For gray and palette files the bit depth is the image depth as well; RGB rows become 32-bit
  // pixels.
  const int depth = in.layout == kKxPNGRGB ? 32 : in.bitDepth;
  Image image(w, h, depth);
  if (in.layout == kKxPNGPalette) {
    // Indices from paletteCount up stay black.
    std::vector<Colour> palette(256, kBlack);
    for (int i = 0; i < in.paletteCount; ++i)
      palette[size_t(i)] = MakeColour(in.palette[3 * i], in.palette[3 * i + 1], in.palette[3 * i + 2]);
    image.SetPalette(palette);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = &pixels[size_t(y) * in.rowBytes];
    if (depth == 1) {
      for (size_t i = 0; i < size_t(w + 7) / 8; ++i) image.Row(y)[i] = uint8_t(~from[i]);
      // Inverting also flips the unused bits at the row's end, so they are cleared: at width 10,
      // 0xFF << 6 cut to a byte is 0xC0, which keeps the last two pixels.
      if (w & 7) image.Row(y)[w / 8] &= uint8_t(0xFF << (8 - (w & 7)));
    } else if (depth == 8) {
      std::memcpy(image.Row(y), from, size_t(w));
    } else {
      for (int x = 0; x < w; ++x) {
        // Steps by the file's channel count; a channel after the third is ignored.
        const uint8_t* p = from + size_t(x) * size_t(in.channels);
        image.Row32(y)[x] = MakeColour(p[0], p[1], p[2]);
      }
    }
  }
  return image;
}

}  // namespace Platform
