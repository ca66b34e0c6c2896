#include "platform/PNG.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Platform {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The rows of the file's pixels, as libpng wants them for `image`.
std::vector<uint8_t> FileRows(const Image& image, int& colourType, int& bitDepth) {
  const int w = image.width(), h = image.height();
  size_t rowSize;
  std::vector<uint8_t> out;
  if (image.depth() == 1) {
    colourType = PNG_COLOR_TYPE_GRAY;
    bitDepth = 1;
    rowSize = size_t(w + 7) / 8;
    out.resize(rowSize * size_t(h));
    for (int y = 0; y < h; ++y)  // PNG gray has 0 black, the image 1 black
      for (size_t i = 0; i < rowSize; ++i) out[size_t(y) * rowSize + i] = uint8_t(~image.Row(y)[i]);
  } else if (image.depth() == 8) {
    colourType = image.GrayPalette() ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    bitDepth = 8;
    rowSize = size_t(w);
    out.resize(rowSize * size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * rowSize], image.Row(y), rowSize);
  } else {
    colourType = PNG_COLOR_TYPE_RGB;
    bitDepth = 8;
    rowSize = size_t(w) * 3;
    out.resize(rowSize * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Colour c = image.Row32(y)[x];
        uint8_t* p = &out[size_t(y) * rowSize + size_t(x) * 3];
        p[0] = RedOf(c);
        p[1] = GreenOf(c);
        p[2] = BlueOf(c);
      }
  }
  return out;
}

}  // namespace

bool WritePNG(const Image& image, const std::string& path, std::string& error) {
  if (image.empty()) {
    error = "an empty image cannot be written as PNG";
    return false;
  }
  int colourType = 0, bitDepth = 0;
  std::vector<uint8_t> pixels = FileRows(image, colourType, bitDepth);
  const size_t rowSize = pixels.size() / size_t(image.height());
  std::vector<png_bytep> rows(size_t(image.height()));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = &pixels[y * rowSize];
  std::vector<png_color> palette;
  if (colourType == PNG_COLOR_TYPE_PALETTE)
    for (Colour c : image.Palette()) palette.push_back({RedOf(c), GreenOf(c), BlueOf(c)});

  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "not enough memory for PNG";
    return false;
  }
  // Only C objects live between here and the jump back from an error.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot write " + path + ": " + error;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), bitDepth, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

std::optional<Image> ReadPNG(const std::string& path, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG file: " + path;
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "not enough memory for PNG";
    return std::nullopt;
  }
  Image image;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "bad PNG file " + path + ": " + error;
    return std::nullopt;
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
  png_read_info(png, info);
  const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  const int colourType = png_get_color_type(png, info), bitDepth = png_get_bit_depth(png, info);
  const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  int depth = 32;
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth == 1 && !hasAlpha) {
    depth = 1;
  } else if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth == 8 && !hasAlpha) {
    depth = 8;
  } else if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth == 8 && !hasAlpha) {
    depth = 8;
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (hasAlpha) {  // laid on white
      png_color_16 white{0, 255, 255, 255, 255};
      png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
  }
  png_read_update_info(png, info);
  const size_t rowSize = png_get_rowbytes(png, info);
  pixels.resize(rowSize * size_t(h));
  rows.resize(size_t(h));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = &pixels[y * rowSize];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  std::vector<Colour> palette;
  if (colourType == PNG_COLOR_TYPE_PALETTE && depth == 8) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    palette.assign(256, kBlack);
    for (int i = 0; i < count && i < 256; ++i)
      palette[size_t(i)] = MakeColour(entries[i].red, entries[i].green, entries[i].blue);
  }
  const size_t channels = png_get_channels(png, info);
  png_destroy_read_struct(&png, &info, nullptr);

  image = Image(w, h, depth);
  if (!palette.empty()) image.SetPalette(palette);
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = &pixels[size_t(y) * rowSize];
    if (depth == 1) {
      for (size_t i = 0; i < size_t(w + 7) / 8; ++i) image.Row(y)[i] = uint8_t(~from[i]);
      if (w & 7) image.Row(y)[w / 8] &= uint8_t(0xFF << (8 - (w & 7)));
    } else if (depth == 8) {
      std::memcpy(image.Row(y), from, size_t(w));
    } else {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = from + size_t(x) * channels;
        image.Row32(y)[x] = MakeColour(p[0], p[1], p[2]);
      }
    }
  }
  return image;
}

}  // namespace Platform
