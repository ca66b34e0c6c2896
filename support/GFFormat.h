// The GF generic font format, as the METAFONT engine writes it and the GF
// tools read it: command bytes, identification and signature bytes.
#pragma once
#include <cstdint>

namespace GFFormat {

constexpr uint8_t kPaint0 = 0;  // paint_0..paint_63 paint that many pixels
constexpr uint8_t kPaint1 = 64;  // paint1..paint3: a 1..3-byte count follows
constexpr uint8_t kPaint3 = 66;
constexpr uint8_t kBoc = 67;
constexpr uint8_t kBoc1 = 68;
constexpr uint8_t kEoc = 69;
constexpr uint8_t kSkip0 = 70;  // skip0..skip3
constexpr uint8_t kSkip1 = 71;
constexpr uint8_t kSkip3 = 73;
constexpr uint8_t kNewRow0 = 74;  // new_row_0..new_row_164
constexpr uint8_t kNewRow164 = 238;
constexpr int32_t kMaxNewRow = 164;
constexpr uint8_t kXxx1 = 239;  // xxx1..xxx4
constexpr uint8_t kXxx3 = 241;
constexpr uint8_t kXxx4 = 242;
constexpr uint8_t kYyy = 243;
constexpr uint8_t kNoOp = 244;
constexpr uint8_t kCharLoc = 245;
constexpr uint8_t kCharLoc0 = 246;
constexpr uint8_t kPre = 247;
constexpr uint8_t kPost = 248;
constexpr uint8_t kPostPost = 249;

constexpr uint8_t kGFId = 131;
constexpr uint8_t kSignature = 223;

}  // namespace GFFormat
