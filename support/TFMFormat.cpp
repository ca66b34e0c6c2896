/*
 * Splits the bytes of a TFM file into spans over its tables and answers lookups in them. The Font
 * constructor reads the twelve sizes first, refuses sets that do not hold together, and only then
 * takes the tables in turn, since the sizes tell where each one ends. Lookups go through WordAt,
 * which gives a zero word for an index outside a table instead of failing.
 */
#include "support/TFMFormat.h"

#include <string>

namespace TFMFormat {

namespace {

constexpr const char* kTableNames[kTables] = {
    "header",      "character information", "width table", "height table",     "depth table",
    "italic correction table", "lig/kern program",      "kern table",  "extensible recipes", "parameters"};

// Indexed by the field numbers that ReadSizes and the constructor use, so the order must stay that
// of the file.
constexpr const char* kSizeNames[kSizeFields] = {
    "file length lf",    "header length lh", "smallest code bc",    "largest code ec",
    "width count nw",    "height count nh",  "depth count nd",      "italic count ni",
    "lig/kern count nl", "kern count nk",    "extensible count ne", "parameter count np"};

// The largest code a font may have.
constexpr int32_t kMaxCode = 255;

}  // namespace

const char* TableName(Table t) { return kTableNames[int(t)]; }

int32_t Sizes::Words(Table t) const {
  switch (t) {
    case Table::kHeader: return lh;
    case Table::kCharInfo: return ec >= bc ? ec - bc + 1 : 0;
    case Table::kWidth: return nw;
    case Table::kHeight: return nh;
    case Table::kDepth: return nd;
    case Table::kItalic: return ni;
    case Table::kLigKern: return nl;
    case Table::kKern: return nk;
    case Table::kExten: return ne;
    case Table::kParam: return np;
  }
  return 0;
}

// The character count is not held at 0 as in Words: bc = 5, ec = 2 adds -2 here. The constructor
// refuses bc above ec + 1 before calling this, so there both agree.
bool Sizes::AddUp() const {
  return lf == kSizeFieldBytes / 4 + lh + (ec - bc + 1) + nw + nh + nd + ni + nl + nk + ne + np;
}

bool Sizes::AllBelow32768() const {
  for (int32_t s : {lf, lh, bc, ec, nw, nh, nd, ni, nl, nk, ne, np})
    if (s > 0x7fff) return false;
  return true;
}

Sizes ReadSizes(ByteReader::Cursor& in) {
  int32_t v[kSizeFields];
  for (int k = 0; k < kSizeFields; ++k) v[k] = int32_t(in.Unsigned(2, kSizeNames[k]));
  return Sizes{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
}

Word ReadWord(ByteReader::Cursor& in, Table t) {
  auto b = in.Take(4, TableName(t));
  return Word{b[0], b[1], b[2], b[3]};
}

// A negative count takes no bytes; converted to size_t it would become a huge length.
std::span<const uint8_t> TakeTable(ByteReader::Cursor& in, Table t, int32_t n) {
  return in.Take(4 * size_t(n > 0 ? n : 0), TableName(t));
}

Font::Font(std::span<const uint8_t> bytes, Table last) {
  ByteReader::Cursor in(bytes);
  sizes_ = ReadSizes(in);
  const Sizes& s = sizes_;
  auto bad = [](int field, const std::string& what) { throw Bad(std::string(kSizeNames[field]) + ": " + what); };
  const int32_t all[kSizeFields] = {s.lf, s.lh, s.bc, s.ec, s.nw, s.nh, s.nd, s.ni, s.nl, s.nk, s.ne, s.np};
  for (int k = 0; k < kSizeFields; ++k)
    if (all[k] > 0x7fff) bad(k, std::to_string(all[k]) + ", above 32767");
  if (s.bc > s.ec + 1) bad(2, std::to_string(s.bc) + ", more than one above the largest code " + std::to_string(s.ec));
  if (s.ec > kMaxCode) bad(3, std::to_string(s.ec) + ", above " + std::to_string(kMaxCode));
  if (!s.AddUp()) bad(0, std::to_string(s.lf) + " words, not the sum of the other sizes");
  if (s.lh < kMinHeaderWords) bad(1, std::to_string(s.lh) + ", too short for the check sum and design size");
  for (int k = 4; k < 8; ++k)
    if (all[k] == 0) bad(k, "0, but the table's first entry must be there");
  // Tables behind `last` keep empty spans, so At gives zero words for them.
  for (int t = 0; t <= int(last); ++t) tables_[t] = TakeTable(in, Table(t), s.Words(Table(t)));
}

Word WordAt(std::span<const uint8_t> table, int32_t i) {
  // The sign is tested before the conversion to size_t. In a table of 8 bytes word 1 ends at 8 and
  // passes, word 2 would end at 12.
  if (i < 0 || 4 * size_t(i) + 4 > table.size()) return Word{};
  const uint8_t* b = &table[4 * size_t(i)];
  return Word{b[0], b[1], b[2], b[3]};
}

Word Font::At(Table t, int32_t i) const { return WordAt(tables_[int(t)], i); }

Word Font::CharInfo(int c) const {
  if (c < sizes_.bc || c > sizes_.ec) return Word{};
  return At(Table::kCharInfo, c - sizes_.bc);
}

}  // namespace TFMFormat
