#include "support/Special.h"

#include <sys/stat.h>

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
#include "support/SpecialSyntax.h"
#include "support/TermIO.h"

namespace Special {

namespace Maths = Platform::Maths;

namespace {

constexpr size_t kMaxWarningChars = 256;
constexpr size_t kShownChars = 128;     // text quoted in an "Ignoring" message
constexpr size_t kTpicChars = 2;        // a tpic special is named by its command
constexpr double kMaxBP = 32000.0;
constexpr int kSizeSlack = 3;           // big points a box may differ from its picture
constexpr int kBeepTicks = 1;
constexpr size_t kMaxColorValue = 32;
constexpr Platform::OSType kEPSFType = Platform::FourCC("EPSF");
constexpr Platform::OSType kTextType = Platform::FourCC("TEXT");
constexpr Platform::OSType kPICTType = Platform::FourCC("PICT");
constexpr Platform::OSType kPNTGType = Platform::FourCC("PNTG");

std::string TextOf(const uint8_t* from, const uint8_t* to) {
  return std::string(reinterpret_cast<const char*>(from), size_t(to - from));
}

int16_t Nearest(double v) { return int16_t(Maths::LRound(v)); }

// The picture's size in big points, from its image bounds and resolution.
int32_t WidthBP(const SpecialRecord& s) {
  return int32_t(Maths::LRound((s.bitmap.right - s.bitmap.left) * 72.0 / s.hres));
}
int32_t HeightBP(const SpecialRecord& s) {
  return int32_t(Maths::LRound((s.bitmap.bottom - s.bitmap.top) * 72.0 / s.vres));
}

bool BoxEmpty(const SpecialRecord& s) {
  return s.llx == 0 && s.lly == 0 && s.urx == 0 && s.ury == 0;
}

bool HasPicture(const SpecialRecord& s) { return s.bitmap.baseAddr != nullptr; }

bool HasMagic(const SpecialRecord& s, std::string_view magic) {
  std::FILE* f = FileIO::OpenStream(s.filename, s.vol, s.dirid, "rb");
  if (f == nullptr) return false;
  uint8_t head[8];
  size_t got = std::fread(head, 1, magic.size(), f);
  std::fclose(f);
  return got == magic.size() && std::memcmp(head, magic.data(), magic.size()) == 0;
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
// regular file of at most DocumentFiles::kMaxFileBytes whose real path
// lies in the document's folder or a configured one is found; `refusal`
// tells why a file that is there was not taken (empty when none is
// there).
bool FindFile(SpecialRecord& s, const Config::StringList& folders, std::string& refusal) {
  const std::vector<std::string> roots = PictureRoots(s);
  auto found = [&](const std::string& name, int16_t vol, int32_t dir) {
    bool outside = false;
    const std::string real = DocumentFiles::Resolve(name, vol, dir, roots, outside);
    if (outside && refusal.empty()) refusal = "\\special file outside the document's and the configured folders refused: ";
    if (real.empty()) return false;
    // Neither a named pipe (which would keep the window waiting) nor a
    // device is read, and a file too large is refused before any of it is
    // read or handed to Ghostscript.
    struct stat st;
    if (stat(real.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
      refusal = "\\special file that is not a regular file refused: ";
      return false;
    }
    if (uint64_t(st.st_size) > DocumentFiles::kMaxFileBytes) {
      refusal = "\\special file too large refused: ";
      return false;
    }
    return true;
  };
  refusal.clear();
  if (found(s.filename, s.vol, s.dirid)) return true;
  if (!KxExtras::NoPath(s.filename)) return false;
  for (const auto& entry : folders) {
    std::string joined = entry.str + s.filename;
    if (joined.size() > FileIO::kMaxColonName) continue;
    if (found(joined, LowLevel::appVol, LowLevel::appDir)) {
      refusal.clear();
      s.vol = LowLevel::appVol;
      s.dirid = LowLevel::appDir;
      s.filename = joined;
      return true;
    }
  }
  return false;
}

// ---- Colours ----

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

// A scan over colour values: the text behind a special's colour word, or
// a colour's definition in color.pro.
struct Values {
  const uint8_t* at;
  const uint8_t* end;
  // The next run of bytes above 32; at most `limit` of them are kept.
  bool Next(size_t limit, std::string& token) {
    while (at < end && *at <= ' ') ++at;
    if (at >= end) return false;
    token.clear();
    for (; at < end && *at > ' '; ++at)
      if (token.size() < limit) token += char(*at);
    return true;
  }
};

// One special being parsed: its record, what it is parsed for, what its
// text says, and the parse's own state.
class Parse {
 public:
  Parse(SpecialRecord& s, Context& context)
      : s_(s), context_(context), purpose_(context.purpose), words_(Read({s.text, size_t(s.length)})) {}

  void Run() {
    switch (words_.form) {
      case Form::kEmpty: return Fail("\\special command is empty", "");
      case Form::kHtml: return HtmlSpecial();
      case Form::kColor: return ParseColorSpecial("color");
      case Form::kBackground: return ParseColorSpecial("background");
      case Form::kLiteral: return PostScriptOnly("Ignoring dvips \\special: ", Shown());
      case Form::kSource:
        s_.kind = Printing() ? kMarker : kSource;
        return;
      case Form::kEmTeX: return PostScriptOnly("Ignoring emTeX \\special: ", Shown());
      case Form::kTpic: return PostScriptOnly("Ignoring tpic \\special: ", TextOf(s_.text, s_.text + kTpicChars));
      default: return KeywordSpecial();
    }
  }

 private:
  bool Printing() const { return purpose_ == Purpose::kPrinting; }

  Pictures::Target PictureTarget() const {
    return {dvihres_, dvivres_, purpose_, context_.ignorebad, PictureRoots(s_)};
  }

  // The first 128 bytes of the special, "..." when there are more.
  std::string Shown() const {
    size_t n = std::min(size_t(s_.length), kShownChars);
    std::string t = TextOf(s_.text, s_.text + n);
    if (size_t(s_.length) > kShownChars) t += "...";
    return t;
  }

  void Fail(const std::string& msg, const std::string& what) {
    s_.kind = kIgnored;
    Error4(context_.Report(), msg, what, "", "");
  }

  // Reports a special only a PostScript device carries out: while printing
  // it is dropped with a message, while viewing it becomes a marker.
  void PostScriptOnly(const std::string& msg, const std::string& what) {
    if (Printing())
      Warn4(context_.Report(), msg, what, "", "");
    else
      s_.kind = kMarker;
  }

  void ReportTruncated(const Token& t) {
    if (t.truncated) Fail("Truncated \\special string: ", t.text);
  }

  bool StringToBBox(const std::string& t, double& v) {
    if (ToReal(t, v) && std::fabs(v) <= kMaxBP) return true;
    Fail("\\special bounding box coordinate \"", t + "\" must have an absolute value <= 32000.0");
    return false;
  }

  bool StringToBP(const std::string& t, double& v) {
    if (ToReal(t, v) && v > 0 && v <= kMaxBP) return true;
    Fail("\\special bp value \"", t + "\" must be a number > 0.0 and <= 32000.0");
    return false;
  }

  // The PSFILE keys: the box and the wanted width and height; false when
  // the key is not one of them.
  bool PSFileKey(const KeyValue& kv) {
    auto is = [&](const char* k) { return LowLevel::Match(kv.key.text, k); };
    double v = 0;
    if (is("LLX") || is("LLY") || is("URX") || is("URY")) {
      if (StringToBBox(kv.value.text, v)) {
        int16_t n = Nearest(v);
        if (is("LLX")) s_.llx = n;
        else if (is("LLY")) s_.lly = n;
        else if (is("URX")) s_.urx = n;
        else s_.ury = n;
      }
    } else if (is("RWI") || is("RHI")) {
      if (StringToBP(kv.value.text, v)) (is("RWI") ? rwi_ : rhi_) = Nearest(v);
    } else if (!is("CLIP")) {
      return false;
    }
    return true;
  }

  enum class KeySet { Scale, PSFile };

  // The rest of the text as pairs of key and value words, applied in the
  // order written.
  void ParseKeysAndVals(KeySet set) {
    Scales scales{s_.hscale, s_.vscale};
    for (const KeyValue& kv : ReadKeys({s_.text, size_t(s_.length)}, words_.rest)) {
      ReportTruncated(kv.key);
      ReportTruncated(kv.value);
      if (set == KeySet::PSFile) {
        if (!PSFileKey(kv)) Fail("Unknown \\special keyword: ", kv.key.text);
        continue;
      }
      const double width = s_.hres > 0 ? WidthBP(s_) : 0, height = s_.vres > 0 ? HeightBP(s_) : 0;
      KeyResult r = ApplyScaleKey(kv, width, height, scales);
      if (r != KeyResult::kApplied) Fail(KeyMessage(r, kv), "");
      s_.hscale = float(scales.hscale);
      s_.vscale = float(scales.vscale);
    }
  }

  // The file exists and has the expected type; a file without a type is
  // judged by its extension (and, for PostScript, by its first bytes).
  bool CorrectType(Platform::OSType type) const {
    FileIO::FileLocation loc;
    if (!FileIO::FileFound(s_.filename, s_.vol, s_.dirid, loc)) return false;
    FileIO::FinderInfo info;
    if (FileIO::GetFileInfo(s_.filename, s_.vol, s_.dirid, info) != FileIO::kNoErr) return false;
    if (info.type != 0) return info.type == type;
    if (s_.filename.rfind('.') == std::string::npos) return false;
    if (type == kEPSFType || type == kTextType)
      return ExtensionFits(Picture::kEPSF, s_.filename) || HasMagic(s_, "%!PS") || HasMagic(s_, "%PDF-");
    return ExtensionFits(type == kPICTType ? Picture::kPICT : Picture::kMacPaint, s_.filename);
  }

  void BadType(const std::string& name, const std::string& expected) {
    s_.kind = kIgnored;
    Error4(context_.Report(), "\\special file \"", name, "\" is not of the expected type ", expected);
  }

  // While viewing, a picture whose size differs from its box is reported.
  void SizeTest() const {
    if (Printing() || context_.ignorebad) return;
    // A box's corners may stand in either order.
    if (std::abs(std::abs(s_.urx - s_.llx) - WidthBP(s_)) > kSizeSlack ||
        std::abs(std::abs(s_.ury - s_.lly) - HeightBP(s_)) > kSizeSlack)
      LowLevel::Warning4("BoundingBox size does not match PICT size in \\special file: ", s_.filename, "", "");
  }

  void PSFileSpecial() {
    if (CorrectType(kPICTType)) {
      s_.kind = kPICT;
      Pictures::GetPICTImage(s_, PictureTarget());
    } else {
      size_t dot = s_.filename.rfind('.');
      if (dot != std::string::npos && LowLevel::Match(s_.filename.substr(dot + 1, 4), "PICT")) s_.kind = kPICT;
      if (Pictures::GetEPSFImage(s_, PictureTarget()) && s_.kind == kPICT) Pictures::FindMinimalBox(s_);
    }
    rwi_ = rhi_ = 0;
    ParseKeysAndVals(KeySet::PSFile);
    // Without a box among the keys, the file's own box comment gives the
    // figure's size, which PostScript draws whole.
    if (BoxEmpty(s_) && s_.kind == kEPSF && FileIO::FileExists(s_.filename, s_.vol, s_.dirid) &&
        !Pictures::ReadBoundingBox(s_.filename, s_.vol, s_.dirid, s_.llx, s_.lly, s_.urx, s_.ury, context_.Report()))
      s_.llx = s_.lly = s_.urx = s_.ury = 0;
    s_.ownorigin = rwi_ == 0 && rhi_ == 0;
    if (s_.urx > s_.llx && s_.ury > s_.lly) {
      if (rwi_ > 0) s_.hscale = float(rwi_ / 10.0 / (s_.urx - s_.llx));
      if (rhi_ > 0) {
        s_.vscale = float(rhi_ / 10.0 / (s_.ury - s_.lly));
        if (rwi_ == 0) s_.hscale = s_.vscale;
      } else {
        s_.vscale = s_.hscale;
      }
      if (HasPicture(s_)) SizeTest();
    }
    if (s_.urx < s_.llx || s_.ury < s_.lly) Fail("Bad BoundingBox values for \\special file: ", s_.filename);
  }

  void EPSFSpecial() {
    if (!CorrectType(kEPSFType) && !CorrectType(kTextType)) return BadType(s_.filename, "(EPSF or TEXT)");
    if (!FileIO::FileExists(s_.filename, s_.vol, s_.dirid)) return Fail("Couldn't open \\special file: ", s_.filename);
    if (!Pictures::ReadBoundingBox(s_.filename, s_.vol, s_.dirid, s_.llx, s_.lly, s_.urx, s_.ury, context_.Report())) {
      Error4(context_.Report(), "Couldn't read BoundingBox comment in \\special file: ", s_.filename, "", "");
      s_.llx = s_.lly = s_.urx = s_.ury = 0;
    }
    if (Pictures::GetEPSFImage(s_, PictureTarget())) {
      if (!BoxEmpty(s_)) SizeTest();
    } else {
      s_.hres = s_.vres = 72;
      s_.bitmap.top = s_.bitmap.left = 0;
      s_.bitmap.right = int16_t(std::abs(s_.urx - s_.llx));
      s_.bitmap.bottom = int16_t(std::abs(s_.ury - s_.lly));
    }
    ParseKeysAndVals(KeySet::Scale);
  }

  void ImageSpecial(Platform::OSType type, const char* expected) {
    if (!CorrectType(type)) return BadType(s_.filename, expected);
    if (!FileIO::FileExists(s_.filename, s_.vol, s_.dirid)) return Fail("Couldn't open \\special file: ", s_.filename);
    if (type == kPICTType)
      Pictures::GetPICTImage(s_, PictureTarget());
    else
      Pictures::GetPNTGImage(s_, context_.Report());
    ParseKeysAndVals(KeySet::Scale);
  }

  // A user's warning: "Warning:" and the text behind it.
  void UserWarning() {
    s_.kind = kIgnored;
    const uint8_t* from = s_.text + words_.rest;
    const uint8_t* end = s_.text + s_.length;
    if (size_t(end - from) > kMaxWarningChars) end = from + kMaxWarningChars;
    std::string text = TextOf(from, end);
    if (Printing()) {
      Platform::SysBeep(kBeepTicks);
      if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
      TermIO::WriteString("*** \\special warning ***");
      TermIO::WriteLn();
      TermIO::WriteString(text);
      TermIO::WriteLn();
    } else if (!context_.ignorebad) {
      LowLevel::Warning4("\\special warning: ", text, "", "");
    }
  }

  void HtmlSpecial() {
    switch (words_.html) {
      case HtmlTag::kHref: s_.subkind = kHref; break;
      case HtmlTag::kName: s_.subkind = kName; break;
      case HtmlTag::kEnd: s_.subkind = kEndTag; break;
      case HtmlTag::kItalic: s_.subkind = kItalic; break;
      case HtmlTag::kBold: s_.subkind = kBold; break;
      case HtmlTag::kNoHrefOrName: return Fail("Missing href or name in html \\special", "");
      case HtmlTag::kUnexpected: {
        const size_t at = words_.htmlat;
        std::string b = at < size_t(s_.length) ? std::string(1, char(s_.text[at])) : std::string();
        return Fail("Unexpected character in html \\special: \"", b + "\"");
      }
      default: return Fail("Missing \"<\" in html \\special", "");
    }
    s_.kind = kHtml;
  }

  SpecialKind KindOf(Picture picture) const {
    switch (picture) {
      case Picture::kEPSF: return kEPSF;
      case Picture::kPICT: return kPICT;
      case Picture::kMacPaint: return kMacPaint;
      default: return kPSFile;
    }
  }

  void KeywordSpecial() {
    ReportTruncated(words_.word);
    bool truncated = words_.word.truncated;
    if (words_.form == Form::kDvips) {
      s_.kind = kIgnored;
      return PostScriptOnly("Ignoring dvips \\special: ", words_.word.text);
    }
    if (words_.form == Form::kUnknownKeyword) return Fail("Unknown \\special keyword: ", words_.word.text);
    const SpecialKind kind = KindOf(words_.picture);
    s_.kind = truncated ? kIgnored : kind;
    if (words_.keyword) {
      ReportTruncated(words_.file);
      truncated = truncated || words_.file.truncated;
    }
    s_.filename = words_.file.text;
    if (kind == kPSFile) s_.rawps = s_.text + words_.rest;
    s_.vol = KxExtras::currVol;
    s_.dirid = KxExtras::currDir;
    s_.llx = s_.lly = s_.urx = s_.ury = 0;
    s_.nosize = false;
    s_.hscale = s_.vscale = 1;
    s_.hres = s_.vres = 72;
    rwi_ = rhi_ = 0;
    dvihres_ = dvivres_ = context_.resolution;
    if (words_.form == Form::kWarning) return UserWarning();
    PictureSpecial(kind, truncated);
    // A figure that could not be made is left out of the page (while
    // viewing, a frame or nothing stands in its place), which the print or
    // the viewing run counts as a failure.
    if (kind != kPSFile && !HasPicture(s_) && !s_.nosize) context_.figuresleftout = true;
  }

  // The file of a picture special, and its picture.
  void PictureSpecial(SpecialKind kind, bool truncated) {
    // A truncated name is still looked up, and the special stays unshown.
    std::string refusal;
    if (!FindFile(s_, kind == kPSFile ? Config::pslist : Config::texlist, refusal))
      return Fail(refusal.empty() ? "Couldn't open \\special file: " : refusal, s_.filename);
    if (truncated) {
      s_.kind = kIgnored;
      return;
    }
    if (words_.psfile) return PSFileSpecial();
    switch (kind) {
      case kEPSF: return EPSFSpecial();
      case kPICT: return ImageSpecial(kPICTType, "(PICT)");
      case kMacPaint: return ImageSpecial(kPNTGType, "(PNTG)");
      default: return;
    }
  }

  // ---- Colour specials ----

  bool GetColor(Values& in, double& v) {
    std::string token;
    if (!in.Next(kMaxColorValue, token)) {
      Error4(context_.Report(), "Missing color value in \\special", "", "", "");
      return false;
    }
    if (ToReal(token, v) && v >= 0 && v <= 1) return true;
    Error4(context_.Report(), "\\special color value \"", token, "\" must be a number from 0 to 1", "");
    return false;
  }

  // Reads n values; false (after the message) when one is missing or bad.
  bool GetColors(Values& in, double* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!GetColor(in, v[i])) return false;
    return true;
  }

  bool LoadColorNames() {
    std::string& colornames = context_.colornames;
    if (!colornames.empty()) return true;
    std::FILE* f = FileIO::OpenStream("color.pro", KxExtras::currVol, KxExtras::currDir, "rb");
    for (size_t i = 0; f == nullptr && i < Config::pslist.size(); ++i)
      f = FileIO::OpenStream(Config::pslist[i].str + "color.pro", LowLevel::appVol, LowLevel::appDir, "rb");
    if (f == nullptr) {
      Error4(context_.Report(), "Could not find color.pro", "", "", "");
      return false;
    }
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
      Error4(context_.Report(), "Could not read color.pro", "", "", "");
      return false;
    }
    // An empty file is read like any other: no name is found in it.
    colornames = std::move(text);
    return true;
  }

  // Finds the name's cmyk definition in color.pro, searching from the end
  // so that the last definition wins; the file defines DC before every
  // colour.
  bool LookupColor(const std::string& name, const std::string& token, Config::RGBColor& colour) {
    if (!LoadColorNames()) return false;
    const std::string& t = context_.colornames;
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
        const uint8_t* text = reinterpret_cast<const uint8_t*>(t.data());
        Values definition{text + brace + 1, text + t.size()};
        double v[4];
        colour = GetColors(definition, v, 4) ? FromCMYK(v[0], v[1], v[2], v[3]) : Config::blackRGB;
        return true;
      }
      pos = slash;
    }
    Error4(context_.Report(), "Unknown name in ", name, " \\special: ", token);
    return false;
  }

  Config::RGBColor ReadColour(const std::string& name, const std::string& token) {
    double v[4];
    Values in{s_.text + words_.valuesat, s_.text + s_.length};
    if (LowLevel::Match(token, "BLACK") || token[0] == '"') return Config::blackRGB;
    if (token == "gray") return GetColors(in, v, 1) ? FromRGB(v[0], v[0], v[0]) : Config::blackRGB;
    if (token == "rgb") return GetColors(in, v, 3) ? FromRGB(v[0], v[1], v[2]) : Config::blackRGB;
    if (token == "cmyk") return GetColors(in, v, 4) ? FromCMYK(v[0], v[1], v[2], v[3]) : Config::blackRGB;
    if (token == "hsb") return GetColors(in, v, 3) ? FromHSB(v[0], v[1], v[2]) : Config::blackRGB;
    Config::RGBColor c;
    return LookupColor(name, token, c) ? c : Config::blackRGB;
  }

  void ParseColorSpecial(const std::string& name) {
    if (!words_.hasword) {
      Error4(context_.Report(), "Unexpected end to ", name, " \\special", "");
      return;
    }
    s_.kind = words_.form == Form::kColor ? kColor : kBackground;
    switch (words_.op) {
      case ColourOp::kPop: s_.subkind = kPop; return;
      case ColourOp::kPush: s_.subkind = kPush; break;
      case ColourOp::kSet: s_.subkind = kSet; break;
    }
    if (words_.colour.empty()) {
      Error4(context_.Report(), "No color after color push \\special (using black)", "", "", "");
      s_.colour = Config::blackRGB;
      return;
    }
    s_.colour = ReadColour(name, words_.colour);
  }

  SpecialRecord& s_;
  Context& context_;
  const Purpose purpose_;
  const Parsed words_;
  int16_t rwi_ = 0, rhi_ = 0;  // PSFILE widths in tenths of a big point; 0 = not given
  // The resolution pictures are made at while printing (and while viewing
  // when the configuration gives no image resolution): the context's.
  int dvihres_ = 0, dvivres_ = 0;
};

}  // namespace

void ParseSpecial(SpecialRecord& s, Context& context) {
  s.kind = kIgnored;
  s.subkind = 0;
  s.bitmap = BitMap{};
  s.gworld.reset();
  Parse(s, context).Run();
}

}  // namespace Special
