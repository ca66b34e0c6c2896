// The PK packed bitmap font format, for its writer and its readers: the
// command bytes, the flag byte and the three forms of character packet,
// the packed numbers of run-count rasters with the choice of the best
// packing variable dyn_f, plain bitmaps, the one reader of a file's
// commands, and a reader of whole files.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/ByteReader.h"

namespace PKFormat {

// Command bytes; 0..239 where a command may stand is a packet's flag byte.
constexpr uint8_t kXxx1 = 240;  // xxx1..xxx4 are 240..243
constexpr uint8_t kXxx4 = 243;
constexpr uint8_t kYyy = 244;
constexpr uint8_t kPost = 245;
constexpr uint8_t kNoOp = 246;
constexpr uint8_t kPre = 247;
constexpr uint8_t kId = 89;
constexpr uint8_t kFirstCommand = 240;

constexpr int kBitmapDynF = 14;
constexpr int kMaxPackedDynF = 13;
constexpr uint8_t kTurnOnBit = 8;
// Nybbles that start a repeat count: 14 a packed count follows, 15 a count of 1.
constexpr uint8_t kRepeatNybble = 14;
constexpr uint8_t kRepeatOneNybble = 15;

enum class Form { kShort, kExtendedShort, kLong };

// The form a flag byte selects, and the header bytes that the packet
// length counts besides the raster (those after the character code).
Form FormOf(uint8_t flag);
int HeaderLength(Form form);
// The bytes of the raster's box (width, height and offsets) in a form.
int BoxLength(Form form);

// The header fields of one character packet.
struct CharInfo {
  int32_t code = 0;
  int32_t tfm = 0;
  int32_t dx = 0, dy = 0;  // pixels * 2^16
  int32_t width = 0, height = 0;
  int32_t hoff = 0, voff = 0;
};

// Where bytes go; Position is the count written so far.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Put(uint8_t byte) = 0;
  virtual int64_t Position() const = 0;
  void PutBytes(int64_t value, int count);  // big-endian, two's complement
};

// Where bytes come from; Get answers 0 once the input has ended.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint8_t Get() = 0;
};

// The smallest form that holds the character with r raster bytes.
Form ChooseForm(const CharInfo& c, int64_t rasterBytes);
// Writes flag byte (dyn_f * 16 plus the turn-on bit), length and header;
// answers the position at which the packet must end.
int64_t WriteHeader(ByteSink& out, const CharInfo& c, uint8_t flag, int64_t rasterBytes);

// Run lists: run counts (>= 0) of alternating colours, a repeat count r
// written as the entry -r just after the run count before the row it
// repeats.
struct DynFChoice {
  int dynf = 0;
  int64_t nybbles = 0;
};
// The dyn_f (0..13) that packs the list into the fewest nybbles, the
// larger one on equal sizes.
DynFChoice BestDynF(std::span<const int32_t> runs);
// The nybbles of one packed number.
void PackNumber(int64_t value, int dynf, std::vector<uint8_t>& nybbles);
// Writes the packed nybbles of the list, high half of each byte first, a
// last odd nybble filled with 0.
void WritePacked(std::span<const int32_t> runs, int dynf, ByteSink& out);
// Writes the w x h pixels the list stands for as a bitmap; false when the
// list does not fill them exactly.
bool WriteBitmap(std::span<const int32_t> runs, bool firstBlack, int32_t width, int32_t height,
                 ByteSink& out);

// Reading packed numbers.
class NybbleReader {
 public:
  explicit NybbleReader(ByteSource& in) : in_(in) {}
  uint8_t Next();

 private:
  ByteSource& in_;
  uint8_t byte_ = 0;
  bool low_ = false;
};

enum class ItemKind {
  kRun,
  kRepeat,
  kNestedRepeat,  // a repeat count started inside a repeat count
  kTooLarge,      // a large form beyond 32 bits
};
struct Item {
  ItemKind kind;
  int64_t value;
};
// The next run count or repeat count of a packed raster.
Item ReadItem(NybbleReader& in, int dynf);

// Expands run counts into rows of pixels (0 white, 1 black).
class RowExpander {
 public:
  using Emit = std::function<void(const std::vector<uint8_t>& row, int64_t copies)>;
  RowExpander(int32_t width, int32_t height, bool firstBlack, Emit emit);
  // False when a repeat count is already pending for the row.
  bool Repeat(int64_t r);
  // False when the run goes past the last row.
  bool Run(int64_t count);
  // True when every row has been filled exactly.
  bool Complete() const { return rowsLeft_ == 0 && col_ == 0 && pending_ == 0; }

 private:
  bool EndRow(int64_t copies);
  int32_t width_;
  int64_t rowsLeft_;
  bool black_;
  std::vector<uint8_t> row_;
  int64_t col_ = 0;
  int64_t pending_ = 0;
  Emit emit_;
};

// ---- Reading a file's commands ----
//
// The one reader of PK files, for ReadFont, the previewer, the converter
// and PKtype: the preamble, then the commands one at a time, and a
// character packet's head and raster. Every read is checked against the
// end of the bytes: a field cut short throws ByteReader::Truncated naming
// the field and where it starts. A first byte that is not pre, an
// identification byte that is not 89 and a packet whose length ends it
// before its raster throw BadFile. The preamble and a packet's head are
// read in steps, each program checking what it checks between them, so
// that each keeps its own order of checks and messages.

// What is wrong with a file whose fields are all there.
enum class Fault {
  kNotPre,        // the first byte is not pre
  kId,            // the identification byte is not 89
  kPacketLength,  // a packet's length ends it before its raster
};

// "<what> at byte <at>"; `value` is the byte or length found there.
using BadFile = ByteReader::BadFile<Fault>;

struct Preamble {
  std::span<const uint8_t> comment;
  int32_t designsize = 0;  // a fix_word in points
  int32_t checksum = 0;
  int32_t hppp = 0, vppp = 0;  // pixels per point * 2^16
};
// The preamble from the file's first byte, in its steps: pre and the
// identification byte (BadFile kNotPre, kId), the comment, the design
// size, the check sum, then the resolution, horizontal and vertical.
void CheckPreamble(ByteReader::Cursor& in);
std::span<const uint8_t> ReadComment(ByteReader::Cursor& in);
int32_t ReadDesignSize(ByteReader::Cursor& in);
int32_t ReadCheckSum(ByteReader::Cursor& in);
void ReadResolution(ByteReader::Cursor& in, Preamble& p);
// All of them.
Preamble ReadPreamble(ByteReader::Cursor& in);

// What a command byte after the preamble begins: a character packet (its
// flag byte, 0..239), a special (xxx1..xxx4), a numeric special (yyy),
// nothing (no_op), the postamble, or nothing it may (pre, 248..255).
enum class Kind { kChar, kSpecial, kNumSpecial, kNoOp, kPost, kOther };
Kind KindOf(uint8_t op);

// A special: an xxx4 may give a negative length, whose text is empty.
struct Special {
  int size = 1;        // the bytes of its length, 1..4
  int32_t length = 0;  // as the file gives it
  std::span<const uint8_t> text;
};

// One command: its byte and place, and for a special its text, for a
// numeric special its value.
struct Command {
  uint8_t op = 0;
  size_t at = 0;
  Kind kind = Kind::kOther;
  Special special;
  int32_t value = 0;
};
// The command at the cursor. Specials and numeric specials are read whole;
// of a character packet, post, no_op and the other bytes only the byte is
// read, a packet's head being read on by ReadPacketHead and the padding
// after post by ReadPostamble.
Command Next(ByteReader::Cursor& in);

// A character packet's head: where its parts stand and its fields.
struct Packet {
  size_t at = 0;  // the flag byte
  uint8_t flag = 0;
  Form form = Form::kShort;
  int dynf = 0;         // kBitmapDynF for a plain bitmap
  bool turnon = false;  // the first run is black
  int64_t length = 0;   // as the file gives it: the bytes after the code
  // Where the length ends the packet; it may lie before the raster or
  // past the file, which TakeRaster checks.
  int64_t end = 0;
  size_t box = 0;     // the raster's width, height and offsets
  size_t raster = 0;  // the raster
  CharInfo info;
};
// The head in its steps, each read on from the one before: after the
// flag byte the packet length and the character code, then the TFM width
// and the escapements, then the raster's box.
Packet ReadPacketStart(ByteReader::Cursor& in, uint8_t flag);
void ReadEscapements(ByteReader::Cursor& in, Packet& p);
void ReadBox(ByteReader::Cursor& in, Packet& p);
// All three.
Packet ReadPacketHead(ByteReader::Cursor& in, uint8_t flag);
// The raster, after the head: BadFile kPacketLength when the length ends
// the packet before it.
std::span<const uint8_t> TakeRaster(ByteReader::Cursor& in, const Packet& p);

// The padding after post: true when every byte up to the end is no_op;
// false at the first other byte, the cursor just after it.
bool ReadPostamble(ByteReader::Cursor& in);

// A decoded character: pixels row by row from the top, 1 for black.
struct Glyph {
  CharInfo info;
  int dynf = 0;
  bool turnon = false;
  std::vector<uint8_t> pixels;
  bool Black(int32_t col, int32_t row) const {
    return pixels[size_t(row) * size_t(info.width) + size_t(col)] != 0;
  }
};

struct Font {
  std::string comment;
  int32_t designsize = 0, checksum = 0, hppp = 0, vppp = 0;
  std::vector<Glyph> glyphs;
  // Specials in file order, each with the index of the glyph it precedes
  // (glyphs.size() for those before post).
  std::vector<std::pair<size_t, std::string>> specials;
  std::vector<std::pair<size_t, int32_t>> numspecials;
};

// Decodes a raster of the given packet; false with a message when the
// raster does not fill the character exactly.
bool DecodeRaster(std::span<const uint8_t> raster, int dynf, bool turnon, int32_t width,
                  int32_t height, std::vector<uint8_t>& pixels, std::string& error);
// Reads a whole PK file; false with a message when it is not well formed
// (a field the file ends in, a fault of the reader above, a command that
// may not stand after the preamble, a special of negative length, a
// raster that does not fill its character, a byte after post other than
// no_op). Characters of more than maxPixels pixels are refused.
bool ReadFont(std::span<const uint8_t> file, Font& font, std::string& error,
              int64_t maxPixels = int64_t(1) << 26);

}  // namespace PKFormat
