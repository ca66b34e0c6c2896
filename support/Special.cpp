#include "support/Special.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Maths.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "support/DocumentFiles.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Pictures.h"
#include "support/TermIO.h"

namespace Special {

namespace Maths = Platform::Maths;

namespace {

constexpr size_t kMaxKeyChars = 64;     // keys and values of picture specials
constexpr size_t kMaxWarningChars = 256;
constexpr size_t kShownChars = 128;     // text quoted in an "Ignoring" message
constexpr double kMaxScale = 100.0;
constexpr double kMaxBP = 32000.0;
constexpr int kSizeSlack = 3;           // big points a box may differ from its picture
constexpr int kBeepTicks = 1;
constexpr Platform::OSType kEPSFType = Platform::FourCC("EPSF");
constexpr Platform::OSType kTextType = Platform::FourCC("TEXT");
constexpr Platform::OSType kPICTType = Platform::FourCC("PICT");
constexpr Platform::OSType kPNTGType = Platform::FourCC("PNTG");

// The special being parsed, what for, and the scan over its text.
SpecialRecord* currspecial = nullptr;
Context* context = nullptr;
Purpose purpose = Purpose::kViewing;
const uint8_t* byteptr = nullptr;
const uint8_t* endbyte = nullptr;
int16_t rwi = 0, rhi = 0;  // PSFILE widths in tenths of a big point; 0 = not given
// The resolution pictures are made at while printing (and while viewing
// when the configuration gives no image resolution): the context's.
int DVIhres = 0, DVIvres = 0;

bool Printing() { return purpose == Purpose::kPrinting; }

Pictures::Target PictureTarget() { return {DVIhres, DVIvres, purpose}; }

bool StartsWith(const SpecialRecord& s, std::string_view p) {
  return size_t(s.length) >= p.size() && std::memcmp(s.text, p.data(), p.size()) == 0;
}

std::string TextOf(const uint8_t* from, const uint8_t* to) {
  return std::string(reinterpret_cast<const char*>(from), size_t(to - from));
}

// The first 128 bytes of the special, "..." when there are more.
std::string Shown(const SpecialRecord& s) {
  size_t n = std::min(size_t(s.length), kShownChars);
  std::string t = TextOf(s.text, s.text + n);
  if (size_t(s.length) > kShownChars) t += "...";
  return t;
}

void Fail(const std::string& msg, const std::string& what) {
  currspecial->kind = kIgnored;
  Error4(purpose, msg, what, "", "");
}

// Reports a special only a PostScript device carries out: while printing
// it is dropped with a message, while viewing it becomes a marker.
void PostScriptOnly(SpecialRecord& s, const std::string& msg, const std::string& what) {
  if (Printing())
    Error4(purpose, msg, what, "", "");
  else
    s.kind = kMarker;
}

void SkipBlanks() {
  while (byteptr < endbyte && *byteptr == ' ') ++byteptr;
}

// One word or token: quoted, or ended by a blank or "=" (consumed) or by
// the end of the text. Characters beyond `limit` are dropped with the
// truncation message. `mark` is the byte that ended it ('\0' for the end,
// ' ' for a quoted word).
std::string ReadToken(size_t limit, char& mark) {
  SkipBlanks();
  std::string word;
  bool truncated = false;
  auto keep = [&](uint8_t ch) {
    if (word.size() < limit)
      word += char(ch);
    else
      truncated = true;
  };
  mark = '\0';
  if (byteptr < endbyte && *byteptr == '"') {
    ++byteptr;
    while (byteptr < endbyte && *byteptr != '"') keep(*byteptr++);
    if (byteptr < endbyte) ++byteptr;
    mark = ' ';
  } else {
    while (byteptr < endbyte && *byteptr != ' ' && *byteptr != '=') keep(*byteptr++);
    if (byteptr < endbyte) mark = char(*byteptr++);
  }
  if (truncated) Fail("Truncated \\special string: ", word);
  return word;
}

// A whole token in decimal notation: sign, digits with an optional point,
// an optional exponent. Hexadecimal, "inf" and "nan" are refused.
bool ToReal(const std::string& t, double& value) {
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(uint8_t(t[i]))) ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && std::isdigit(uint8_t(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expdigits = 0;
    while (i < n && std::isdigit(uint8_t(t[i]))) ++i, ++expdigits;
    if (expdigits == 0) return false;
  }
  if (i != n) return false;
  value = std::strtod(t.c_str(), nullptr);
  return std::isfinite(value);
}

bool StringToScale(const std::string& t, double& v) {
  if (ToReal(t, v) && v > 0 && v <= kMaxScale) return true;
  currspecial->kind = kIgnored;
  Error4(purpose, "\\special scale \"", t, "\" must be a number > 0.0 and <= 100.0", "");
  return false;
}

bool StringToBBox(const std::string& t, double& v) {
  if (ToReal(t, v) && std::fabs(v) <= kMaxBP) return true;
  currspecial->kind = kIgnored;
  Error4(purpose, "\\special bounding box coordinate \"", t, "\" must have an absolute value <= 32000.0",
         "");
  return false;
}

bool StringToBP(const std::string& t, double& v) {
  if (ToReal(t, v) && v > 0 && v <= kMaxBP) return true;
  currspecial->kind = kIgnored;
  Error4(purpose, "\\special bp value \"", t, "\" must be a number > 0.0 and <= 32000.0", "");
  return false;
}

int16_t Nearest(double v) { return int16_t(Maths::LRound(v)); }

// The picture's size in big points, from its image bounds and resolution.
int32_t WidthBP(const SpecialRecord& s) {
  return int32_t(Maths::LRound((s.bitmap.right - s.bitmap.left) * 72.0 / s.hres));
}
int32_t HeightBP(const SpecialRecord& s) {
  return int32_t(Maths::LRound((s.bitmap.bottom - s.bitmap.top) * 72.0 / s.vres));
}

enum class KeySet { Scale, PSFile };

// Applies one key and its value; false when the key is not in the set.
bool ApplyKey(KeySet set, const std::string& key, const std::string& val, bool& widthmet,
              bool& heightmet) {
  SpecialRecord& s = *currspecial;
  double v = 0;
  auto is = [&](const char* k) { return LowLevel::Match(key, k); };
  if (set == KeySet::Scale) {
    if (is("SCALE")) {
      if (StringToScale(val, v)) s.hscale = s.vscale = float(v);
    } else if (is("HSCALE") || is("XSCALE")) {
      if (StringToScale(val, v)) s.hscale = float(v);
    } else if (is("VSCALE") || is("YSCALE")) {
      if (StringToScale(val, v)) s.vscale = float(v);
    } else if (is("WD") || is("WIDTH")) {
      if (StringToBP(val, v)) {
        int32_t g = WidthBP(s);
        if (g > 0) {
          s.hscale = float(v / g);
          if (!heightmet) s.vscale = s.hscale;
        }
      }
      widthmet = true;
    } else if (is("HT") || is("HEIGHT")) {
      if (StringToBP(val, v)) {
        int32_t g = HeightBP(s);
        if (g > 0) {
          s.vscale = float(v / g);
          if (!widthmet) s.hscale = s.vscale;
        }
      }
      heightmet = true;
    } else {
      return false;
    }
    return true;
  }
  if (is("LLX") || is("LLY") || is("URX") || is("URY")) {
    if (StringToBBox(val, v)) {
      int16_t n = Nearest(v);
      if (is("LLX")) s.llx = n;
      else if (is("LLY")) s.lly = n;
      else if (is("URX")) s.urx = n;
      else s.ury = n;
    }
  } else if (is("RWI") || is("RHI")) {
    if (StringToBP(val, v)) (is("RWI") ? rwi : rhi) = Nearest(v);
  } else if (!is("CLIP")) {
    return false;
  }
  return true;
}

// The rest of the text as pairs of key and value tokens.
void ParseKeysAndVals(KeySet set) {
  bool widthmet = false, heightmet = false;
  char mark;
  for (;;) {
    SkipBlanks();
    if (byteptr >= endbyte) return;
    std::string key = ReadToken(kMaxKeyChars, mark);
    std::string val = ReadToken(kMaxKeyChars, mark);
    if (!ApplyKey(set, key, val, widthmet, heightmet)) Fail("Unknown \\special keyword: ", key);
  }
}

// The text after the last "." of a name, up to `limit` characters.
bool Extension(const std::string& name, size_t limit, std::string& ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  ext = name.substr(dot + 1, limit);
  return true;
}

bool HasMagic(const SpecialRecord& s, std::string_view magic) {
  std::FILE* f = FileIO::OpenStream(s.filename, s.vol, s.dirid, "rb");
  if (f == nullptr) return false;
  char head[8];
  bool ok = std::fread(head, 1, magic.size(), f) == magic.size() &&
            std::memcmp(head, magic.data(), magic.size()) == 0;
  std::fclose(f);
  return ok;
}

// The file exists and has the expected type; a file without a type is
// judged by its extension (and, for PostScript, by its first bytes).
bool CorrectType(Platform::OSType type, const SpecialRecord& s) {
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(s.filename, s.vol, s.dirid, loc)) return false;
  FileIO::FinderInfo info;
  if (FileIO::GetFileInfo(s.filename, s.vol, s.dirid, info) != FileIO::kNoErr) return false;
  if (info.type != 0) return info.type == type;
  std::string ext;
  if (!Extension(s.filename, 8, ext)) return false;
  auto is = [&](const char* e) { return LowLevel::Match(ext, e); };
  if (type == kEPSFType || type == kTextType)
    return is("eps") || is("epsf") || is("ps") || HasMagic(s, "%!PS") || HasMagic(s, "%PDF-");
  if (type == kPICTType) return is("pict") || is("pct");
  return is("pntg");
}

void BadType(const std::string& name, const std::string& expected) {
  currspecial->kind = kIgnored;
  Error4(purpose, "\\special file \"", name, "\" is not of the expected type ", expected);
}

// The folders a document's pictures may come from: its own and the
// configured input and PostScript folders.
std::vector<std::string> PictureRoots(const SpecialRecord& s) {
  std::vector<std::string> roots = DocumentFiles::Roots({""}, s.vol, s.dirid);
  std::vector<std::string> configured;
  for (const Config::StringList* list : {&Config::texlist, &Config::pslist})
    for (const auto& entry : *list)
      configured.push_back(FileIO::UnixPathOf(entry.str, LowLevel::appVol, LowLevel::appDir));
  for (std::string& root : DocumentFiles::Roots(configured, LowLevel::appVol, LowLevel::appDir))
    roots.push_back(std::move(root));
  return roots;
}

// Looks the file up in the current folder and then, for a bare name, in
// each folder of the list (relative to the application's folder). Only a
// file whose real path lies in the document's folder or a configured one
// is found; `refused` tells of one outside them.
bool FindFile(SpecialRecord& s, const Config::StringList& folders, bool& refused) {
  const std::vector<std::string> roots = PictureRoots(s);
  auto found = [&](const std::string& name, int16_t vol, int32_t dir) {
    bool outside = false;
    bool ok = !DocumentFiles::Resolve(name, vol, dir, roots, outside).empty();
    refused = refused || outside;
    return ok;
  };
  refused = false;
  if (found(s.filename, s.vol, s.dirid)) return true;
  if (!KxExtras::NoPath(s.filename)) return false;
  for (const auto& entry : folders) {
    std::string joined = entry.str + s.filename;
    if (joined.size() > FileIO::kMaxColonName) continue;
    if (found(joined, LowLevel::appVol, LowLevel::appDir)) {
      refused = false;
      s.vol = LowLevel::appVol;
      s.dirid = LowLevel::appDir;
      s.filename = joined;
      return true;
    }
  }
  return false;
}

bool BoxEmpty(const SpecialRecord& s) {
  return s.llx == 0 && s.lly == 0 && s.urx == 0 && s.ury == 0;
}

bool HasPicture(const SpecialRecord& s) { return s.bitmap.baseAddr != nullptr; }

// While viewing, a picture whose size differs from its box is reported.
void SizeTest(const SpecialRecord& s) {
  if (Printing() || Config::ignorebadspec) return;
  if (std::abs(s.urx - s.llx - WidthBP(s)) > kSizeSlack ||
      std::abs(s.ury - s.lly - HeightBP(s)) > kSizeSlack)
    LowLevel::Warning4("BoundingBox size does not match PICT size in \\special file: ",
                       s.filename, "", "");
}

void PSFileSpecial(SpecialRecord& s) {
  std::string ext;
  if (CorrectType(kPICTType, s)) {
    s.kind = kPICT;
    Pictures::GetPICTImage(s, PictureTarget());
  } else {
    if (Extension(s.filename, 4, ext) && LowLevel::Match(ext, "PICT")) s.kind = kPICT;
    if (Pictures::GetEPSFImage(s, PictureTarget()) && s.kind == kPICT) Pictures::FindMinimalBox(s);
  }
  rwi = rhi = 0;
  ParseKeysAndVals(KeySet::PSFile);
  // Without a box among the keys, the file's own box comment gives the
  // figure's size, which PostScript draws whole.
  if (BoxEmpty(s) && s.kind == kEPSF && FileIO::FileExists(s.filename, s.vol, s.dirid) &&
      !Pictures::ReadBoundingBox(s.filename, s.vol, s.dirid, s.llx, s.lly, s.urx, s.ury, purpose))
    s.llx = s.lly = s.urx = s.ury = 0;
  s.ownorigin = rwi == 0 && rhi == 0;
  if (s.urx > s.llx && s.ury > s.lly) {
    if (rwi > 0) s.hscale = float(rwi / 10.0 / (s.urx - s.llx));
    if (rhi > 0) {
      s.vscale = float(rhi / 10.0 / (s.ury - s.lly));
      if (rwi == 0) s.hscale = s.vscale;
    } else {
      s.vscale = s.hscale;
    }
    if (HasPicture(s)) SizeTest(s);
  }
  if (s.urx < s.llx || s.ury < s.lly) Fail("Bad BoundingBox values for \\special file: ", s.filename);
}

void EPSFSpecial(SpecialRecord& s) {
  if (!CorrectType(kEPSFType, s) && !CorrectType(kTextType, s)) return BadType(s.filename, "(EPSF or TEXT)");
  if (!FileIO::FileExists(s.filename, s.vol, s.dirid))
    return Fail("Couldn't open \\special file: ", s.filename);
  if (!Pictures::ReadBoundingBox(s.filename, s.vol, s.dirid, s.llx, s.lly, s.urx, s.ury, purpose)) {
    Error4(purpose, "Couldn't read BoundingBox comment in \\special file: ", s.filename, "", "");
    s.llx = s.lly = s.urx = s.ury = 0;
  }
  if (Pictures::GetEPSFImage(s, PictureTarget())) {
    if (!BoxEmpty(s)) SizeTest(s);
  } else {
    s.hres = s.vres = 72;
    s.bitmap.top = s.bitmap.left = 0;
    s.bitmap.right = int16_t(s.urx - s.llx);
    s.bitmap.bottom = int16_t(s.ury - s.lly);
  }
  ParseKeysAndVals(KeySet::Scale);
}

void ImageSpecial(SpecialRecord& s, Platform::OSType type, const char* expected) {
  if (!CorrectType(type, s)) return BadType(s.filename, expected);
  if (!FileIO::FileExists(s.filename, s.vol, s.dirid))
    return Fail("Couldn't open \\special file: ", s.filename);
  if (type == kPICTType)
    Pictures::GetPICTImage(s, PictureTarget());
  else
    Pictures::GetPNTGImage(s, purpose);
  ParseKeysAndVals(KeySet::Scale);
}

// A user's warning: "Warning:" and the text behind it.
void UserWarning(SpecialRecord& s) {
  s.kind = kIgnored;
  const uint8_t* end = endbyte;
  if (size_t(end - byteptr) > kMaxWarningChars) end = byteptr + kMaxWarningChars;
  std::string text = TextOf(byteptr, end);
  if (Printing()) {
    Platform::SysBeep(kBeepTicks);
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString("*** \\special warning ***");
    TermIO::WriteLn();
    TermIO::WriteString(text);
    TermIO::WriteLn();
  } else if (!Config::ignorebadspec) {
    LowLevel::Warning4("\\special warning: ", text, "", "");
  }
}

void HtmlSpecial(SpecialRecord& s) {
  byteptr = s.text + 5;
  SkipBlanks();
  if (byteptr >= endbyte || *byteptr != '<') return Fail("Missing \"<\" in html \\special", "");
  ++byteptr;
  SkipBlanks();
  uint8_t ch = byteptr < endbyte ? uint8_t(std::toupper(*byteptr)) : 0;
  switch (ch) {
    case '/': s.subkind = kEndTag; break;
    case 'B': s.subkind = kBold; break;
    case 'I': s.subkind = kItalic; break;
    case 'A': {
      ++byteptr;
      SkipBlanks();
      uint8_t c = byteptr < endbyte ? uint8_t(std::toupper(*byteptr)) : 0;
      if (c == 'H')
        s.subkind = kHref;
      else if (c == 'N')
        s.subkind = kName;
      else
        return Fail("Missing href or name in html \\special", "");
      break;
    }
    default: {
      std::string b = byteptr < endbyte ? std::string(1, char(*byteptr)) : std::string();
      return Fail("Unexpected character in html \\special: \"", b + "\"");
    }
  }
  s.kind = kHtml;
}

bool IsTpic(const SpecialRecord& s) {
  static constexpr const char* kAlone[] = {"fp", "ip", "wh", "bk", "sp", "sh"};
  static constexpr const char* kWithArgs[] = {"pn", "pa", "da", "dt", "ar", "ia", "tx", "sp", "sh"};
  if (s.length == 2) {
    for (const char* t : kAlone)
      if (StartsWith(s, t)) return true;
  } else if (s.length >= 4 && s.text[2] == ' ') {
    for (const char* t : kWithArgs)
      if (StartsWith(s, t)) return true;
  }
  return false;
}

// Picture keywords and the kind each gives.
struct PictureKeyword {
  char word[9];  // characters, not a pointer: the table needs no relocation
  SpecialKind kind;
};
constexpr PictureKeyword kPictureKeywords[] = {
    {"EPS", kEPSF},      {"EPSF", kEPSF},      {"PSFILE", kEPSF}, {"EPSFILE", kEPSF},
    {"PICT", kPICT},     {"PICTFILE", kPICT},  {"PNTG", kMacPaint}, {"MACPAINT", kMacPaint},
    {"RAWPS", kPSFile}};

void KeywordSpecial(SpecialRecord& s) {
  char mark;
  s.kind = kPSFile;  // the truncation message sets it to 0
  std::string word = ReadToken(kMaxFileName, mark);
  bool truncated = s.kind == kIgnored;
  if (word == "header" || word == "landscape" || word == "papersize") {
    s.kind = kIgnored;
    return PostScriptOnly(s, "Ignoring dvips \\special: ", word);
  }
  const bool keyword = mark == '=';
  SpecialKind kind = kPSFile;
  if (keyword) {
    kind = kIgnored;
    for (const auto& k : kPictureKeywords)
      if (LowLevel::Match(word, k.word)) kind = k.kind;
    if (kind == kIgnored) return Fail("Unknown \\special keyword: ", word);
    s.kind = kind;
    s.filename = ReadToken(kMaxFileName, mark);
    truncated = truncated || s.kind == kIgnored;
  } else {
    s.filename = word;
  }
  if (kind == kPSFile) s.rawps = byteptr;
  s.vol = KxExtras::currVol;
  s.dirid = KxExtras::currDir;
  s.llx = s.lly = s.urx = s.ury = 0;
  s.hscale = s.vscale = 1;
  s.hres = s.vres = 72;
  rwi = rhi = 0;
  DVIhres = DVIvres = context->resolution;
  if (!keyword && LowLevel::Match(word, "Warning:")) return UserWarning(s);
  // A truncated name is still looked up, and the special stays unshown.
  bool refused = false;
  if (!FindFile(s, kind == kPSFile ? Config::pslist : Config::texlist, refused))
    return Fail(refused ? "\\special file outside the document's and the configured folders refused: "
                        : "Couldn't open \\special file: ",
                s.filename);
  if (truncated) {
    s.kind = kIgnored;
    return;
  }
  if (keyword && LowLevel::Match(word, "PSFILE")) return PSFileSpecial(s);
  switch (kind) {
    case kEPSF: return EPSFSpecial(s);
    case kPICT: return ImageSpecial(s, kPICTType, "(PICT)");
    case kMacPaint: return ImageSpecial(s, kPNTGType, "(PNTG)");
    default: return;
  }
}

// ---- Colour specials ----

constexpr size_t kMaxColorWord = 16;
constexpr size_t kMaxColorValue = 32;

uint16_t Component(double v) { return uint16_t(v * 65535 + 0.5); }

Config::RGBColor FromRGB(double r, double g, double b) {
  return {Component(r), Component(g), Component(b)};
}

Config::RGBColor FromCMYK(double c, double m, double y, double k) {
  auto one = [&](double x) { return x + k >= 1 ? 0.0 : 1 - (x + k); };
  return FromRGB(one(c), one(m), one(y));
}

Config::RGBColor FromHSB(double h, double s, double v) {
  if (s == 0) return FromRGB(v, v, v);
  double h6 = h >= 1 ? 0 : 6 * h;
  int i = int(h6);
  double f = h6 - i;
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return FromRGB(v, t, p);
    case 1: return FromRGB(q, v, p);
    case 2: return FromRGB(p, v, t);
    case 3: return FromRGB(p, q, v);
    case 4: return FromRGB(t, p, v);
    default: return FromRGB(v, p, q);
  }
}

// The next run of bytes above 32; at most `limit` of them are kept.
bool ColorToken(size_t limit, std::string& token) {
  while (byteptr < endbyte && *byteptr <= ' ') ++byteptr;
  if (byteptr >= endbyte) return false;
  token.clear();
  while (byteptr < endbyte && *byteptr > ' ') {
    if (token.size() < limit) token += char(*byteptr);
    ++byteptr;
  }
  return true;
}

bool GetColor(double& v) {
  std::string token;
  if (!ColorToken(kMaxColorValue, token)) {
    Error4(purpose, "Missing color value in \\special", "", "", "");
    return false;
  }
  if (ToReal(token, v) && v >= 0 && v <= 1) return true;
  Error4(purpose, "\\special color value \"", token, "\" must be a number from 0 to 1", "");
  return false;
}

// Reads n values; false (after the message) when one is missing or bad.
bool GetColors(double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!GetColor(v[i])) return false;
  return true;
}

bool LoadColorNames() {
  std::string& colornames = context->colornames;
  if (!colornames.empty()) return true;
  std::FILE* f = FileIO::OpenStream("color.pro", KxExtras::currVol, KxExtras::currDir, "rb");
  for (size_t i = 0; f == nullptr && i < Config::pslist.size(); ++i)
    f = FileIO::OpenStream(Config::pslist[i].str + "color.pro", LowLevel::appVol, LowLevel::appDir,
                           "rb");
  if (f == nullptr) {
    Error4(purpose, "Could not find color.pro", "", "", "");
    return false;
  }
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    Error4(purpose, "Could not read color.pro", "", "", "");
    return false;
  }
  colornames = std::move(text);
  return !colornames.empty();
}

// Finds the name's cmyk definition in color.pro, searching from the end so
// that the last definition wins; the file defines DC before every colour.
bool LookupColor(const std::string& name, const std::string& token, Config::RGBColor& colour) {
  if (!LoadColorNames()) return false;
  const std::string& t = context->colornames;
  size_t pos = t.size();
  while (pos >= 2) {
    size_t dc = t.rfind("DC", pos - 2);
    if (dc == std::string::npos || (dc > 0 && t[dc - 1] == '/')) break;
    if (dc < 21) break;
    size_t brace = t.rfind('{', dc - 21);
    if (brace == std::string::npos) break;
    size_t slash = t.rfind('/', brace);
    if (slash == std::string::npos) break;
    size_t end = brace;
    if (end > slash + 1 && uint8_t(t[end - 1]) < ' ') --end;
    std::string_view found(t.data() + slash + 1, end - slash - 1);
    if (found.size() == token.size() && LowLevel::Match(found, token)) {
      const uint8_t* savedptr = byteptr;
      const uint8_t* savedend = endbyte;
      byteptr = reinterpret_cast<const uint8_t*>(t.data()) + brace + 1;
      endbyte = reinterpret_cast<const uint8_t*>(t.data()) + t.size();
      double v[4];
      bool ok = GetColors(v, 4);
      byteptr = savedptr;
      endbyte = savedend;
      colour = ok ? FromCMYK(v[0], v[1], v[2], v[3]) : Config::blackRGB;
      return true;
    }
    pos = slash;
  }
  Error4(purpose, "Unknown name in ", name, " \\special: ", token);
  return false;
}

Config::RGBColor ReadColour(const std::string& name, const std::string& token) {
  double v[4];
  if (LowLevel::Match(token, "BLACK") || token[0] == '"') return Config::blackRGB;
  if (token == "gray") return GetColors(v, 1) ? FromRGB(v[0], v[0], v[0]) : Config::blackRGB;
  if (token == "rgb") return GetColors(v, 3) ? FromRGB(v[0], v[1], v[2]) : Config::blackRGB;
  if (token == "cmyk") return GetColors(v, 4) ? FromCMYK(v[0], v[1], v[2], v[3]) : Config::blackRGB;
  if (token == "hsb") return GetColors(v, 3) ? FromHSB(v[0], v[1], v[2]) : Config::blackRGB;
  Config::RGBColor c;
  return LookupColor(name, token, c) ? c : Config::blackRGB;
}

void ParseColorSpecial(SpecialRecord& s, const std::string& name) {
  std::string token;
  if (!ColorToken(kMaxColorWord, token)) {
    Error4(purpose, "Unexpected end to ", name, " \\special", "");
    return;
  }
  const bool color = name == "color";
  s.kind = color ? kColor : kBackground;
  if (color && token == "pop") {
    s.subkind = kPop;
    return;
  }
  s.subkind = kSet;
  if (color && token == "push") {
    s.subkind = kPush;
    if (!ColorToken(kMaxColorWord, token)) {
      Error4(purpose, "No color after color push \\special (using black)", "", "", "");
      s.colour = Config::blackRGB;
      return;
    }
  }
  s.colour = ReadColour(name, token);
}

}  // namespace

void ParseSpecial(SpecialRecord& s, Context& forWhat) {
  context = &forWhat;
  purpose = forWhat.purpose;
  s.kind = kIgnored;
  s.subkind = 0;
  s.bitmap = BitMap{};
  s.gworld.reset();
  currspecial = &s;
  byteptr = s.text;
  endbyte = s.text + s.length;
  const int32_t n = s.length;
  if (n == 0) return Fail("\\special command is empty", "");
  if (n > 5 && StartsWith(s, "html:")) return HtmlSpecial(s);
  if (n > 6 && StartsWith(s, "color ")) {
    byteptr = s.text + 6;
    return ParseColorSpecial(s, "color");
  }
  if (n > 11 && StartsWith(s, "background ")) {
    byteptr = s.text + 11;
    return ParseColorSpecial(s, "background");
  }
  if (StartsWith(s, "!") || StartsWith(s, "\" ") || StartsWith(s, "ps:"))
    return PostScriptOnly(s, "Ignoring dvips \\special: ", Shown(s));
  if (n >= 5 && StartsWith(s, "src:")) {
    s.kind = Printing() ? kMarker : kSource;
    return;
  }
  if (n >= 4 && StartsWith(s, "em:")) return PostScriptOnly(s, "Ignoring emTeX \\special: ", Shown(s));
  if (IsTpic(s)) return PostScriptOnly(s, "Ignoring tpic \\special: ", TextOf(s.text, s.text + 2));
  KeywordSpecial(s);
}

}  // namespace Special
