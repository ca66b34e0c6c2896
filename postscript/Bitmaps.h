// Bitmaps: the monochrome pictures of emTeX's graph special, read from
// PCX, MSP and BMP files. Every length and offset is checked against the
// file; a picture is decoded whole before anything is written, so a bad
// file gives a message and no PostScript at all.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Bitmaps {

// A decoded picture: `height` rows from the top, each of (width + 7) / 8
// bytes, the leftmost pixel in the high bit, a set bit white.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
  size_t rowbytes() const { return (static_cast<size_t>(width) + 7) / 8; }
};

// Why a picture was refused: the message, and whether it is counted as a
// special error (else it only goes to the terminal).
struct Failure {
  std::string message;
  bool counted = false;
};

// The largest side, in pixels, of a picture that is converted.
inline constexpr int32_t kMaxSide = 32767;

enum class Format { kUnknown, kPCX, kMSP, kBMP };
// The format by the file's first bytes.
Format Recognise(const std::vector<uint8_t>& file);

// Each decodes `file`; false with `why` set when it cannot. Messages that
// are only notes (an RLE4 run that is not byte aligned) go to `notes`.
bool ReadPCX(const std::vector<uint8_t>& file, Picture& pic, Failure& why);
bool ReadMSP(const std::vector<uint8_t>& file, Picture& pic, Failure& why);
bool ReadBMP(const std::vector<uint8_t>& file, Picture& pic, Failure& why, std::string& notes);

// A MacPaint page (576 by 720 pixels at 72 dpi) trimmed to its black
// pixels; an empty page gives a picture of width 0.
void ReadMacPaint(const std::vector<uint8_t>& file, Picture& pic);

}  // namespace Bitmaps
