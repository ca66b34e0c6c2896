// The make file of missing fonts: the typesetting application writes one
// "MakeTeXPK" request a line for every PK font it could not find, and the
// font application makes each one with METAFONT and GFtoPK.
//
// A request is "MakeTeXPK", the font name, the resolution, the base
// resolution, the magnification and the mode, separated by single
// blanks; the mode runs to the end of the line and may hold blanks. A line
// ends with CR, LF or CR LF. The resolutions must be unsigned decimal
// numbers but are otherwise used as text.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fontapp/Kxft.h"
#include "fontapp/KxftConfig.h"
#include "fontapp/KxftState.h"
#include "fontutils/GFtoPK.h"
#include "metafont/MFCallbacks.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/MakeRequests.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace Kxft {

namespace {

using namespace state;
namespace C = KxftConfig;

constexpr const char* kRequestWord = "MakeTeXPK";
constexpr const char* kNullMode = "nullmode";
constexpr const char* kDefaultBase = "plain";
// The magnification and the mode are kept to this many characters, so that
// the METAFONT line made from them always fits in one argument string
// (the rest of a longer field is read and dropped).
constexpr size_t kMaxSettingChars = 64;

// How a field read from the make file ended.
enum class End { Blank, Line, File };

// The make file, read character by character; CR LF counts as one line
// end.
class MakeFile {
 public:
  explicit MakeFile(std::FILE* f) : file_(f) {}
  bool Open() const { return file_ != nullptr; }

  // Reads up to a blank (unless `toLineEnd`), a line end or the end of
  // the file; characters beyond `limit` are dropped.
  End ReadField(std::string& text, bool toLineEnd = false, size_t limit = std::string::npos) {
    text.clear();
    char ch;
    while (Next(ch)) {
      if (ch == '\r' || ch == '\n') return LineEnd(ch);
      line_ += ch;
      if ((ch == ' ' || ch == '\t') && !toLineEnd) return End::Blank;
      if (text.size() < limit) text += ch;
    }
    return End::File;
  }

  // Skips what is left of the line and its line end.
  void SkipLine() {
    char ch;
    while (Next(ch)) {
      if (ch == '\r' || ch == '\n') {
        LineEnd(ch);
        return;
      }
      line_ += ch;
    }
  }

  // True when no request follows: the file ends, or an empty line ends
  // the work. Reads nothing away.
  bool NothingFollows() {
    char ch;
    if (!Next(ch)) return true;
    pending_ = uint8_t(ch);
    return ch == '\r' || ch == '\n';
  }

  // The line being read, as it stands in the file (without its end).
  void StartLine() { line_.clear(); }
  const std::string& Line() const { return line_; }

 private:
  bool Next(char& ch) {
    if (pending_ >= 0) {
      ch = char(pending_);
      pending_ = kNone;
      return true;
    }
    return FileIO::ReadChar(file_.get(), ch);
  }
  End LineEnd(char ch) {
    char after;
    if (ch == '\r' && Next(after) && after != '\n') pending_ = uint8_t(after);
    return End::Line;
  }

  static constexpr int kNone = -1;
  KxFiles::Stream file_;
  int pending_ = kNone;  // a character read after a CR, to be read again
  std::string line_;
};

// One request of the make file.
struct Request {
  std::string font, dpi, basedpi, mag, mode;
  bool NullMode() const { return LowLevel::Match(mode, kNullMode); }
  std::string GFName() const { return font + "." + dpi + "gf"; }
};

// One or more decimal digits whose value fits an unsigned 32-bit number.
bool IsUnsigned(const std::string& text) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  return value <= UINT32_MAX;
}

// The mode and magnification go into METAFONT's first line
// ("\mode:=MODE;mag:=MAG;scrollmode;input FONT") and the mode also into
// the PK file's name. Each may be anything METAFONT reads as a name or an
// expression there, and nothing that would end or cut short that line:
// no ";" (a statement of its own), "%" (the rest of the line, the input
// of the font with it, would be a comment), '"' (a string) or any other
// character. A mode is words of letters, digits and "_" ("kx_printer",
// "two words"), never "." or "/", so that in a PK path it names no other
// folder. A magnification is an expression of numbers, names and
// ".+-*/()[]": "1.0*1", "magstep(0.5)", "magstep(-1.0)", "1+1/300".
bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsModeName(const std::string& mode) {
  if (mode.empty() || mode.front() == ' ' || mode.back() == ' ') return false;
  for (char c : mode)
    if (!IsWordCharacter(c) && c != ' ') return false;
  return true;
}

bool IsMagnification(const std::string& mag) {
  static const std::string kOperators = ".+-*/()[]";
  if (mag.empty()) return false;
  for (char c : mag)
    if (!IsWordCharacter(c) && kOperators.find(c) == std::string::npos) return false;
  return true;
}

// METAFONT writes its files under the font's bare name in the current
// folder: a font name with a folder in it would make the GF, PK and
// deleted names point elsewhere. The name also goes on METAFONT's first
// line and the programs' command lines, so it is a font name and nothing
// else: a letter or digit first (never an option's "-"), then letters,
// digits, "-", "_", "+" and ".".
bool IsFontName(const std::string& font) {
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (font.empty() || !alnum(font[0]) || !KxExtras::NoPath(font)) return false;
  for (char c : font)
    if (!alnum(c) && c != '-' && c != '_' && c != '+' && c != '.') return false;
  return true;
}

// What reading a line gave: a request, the end of the work (an empty
// line or the end of the file), or a line error with its message.
struct LineResult {
  enum Kind { Made, Finished, Error } kind = Made;
  const char* message = "";
  bool lineEnded = false;  // the error's line end has been read already
};

LineResult Failure(const char* message, End end) {
  return {LineResult::Error, message, end != End::Blank};
}

// What separates the fields of a request.
constexpr const char* kBlanks = " \t";

LineResult ReadRequest(MakeFile& in, Request& r) {
  static const char* kUnexpectedEnd = "Unexpected end of line!";
  std::string word;
  End end = in.ReadField(word);
  if (end != End::Blank) {
    if (word.empty()) return {LineResult::Finished};
    return Failure(kUnexpectedEnd, end);
  }
  if (word != kRequestWord) return Failure("Line does not start with \"MakeTeXPK\"!", end);
  struct Field {
    std::string& text;
    size_t limit;
    bool (*valid)(const std::string&);
    const char* invalid;
  } fields[] = {{r.font, std::string::npos, IsFontName, "Bad font name!"},
                {r.dpi, std::string::npos, IsUnsigned, "Bad dpi value!"},
                {r.basedpi, std::string::npos, IsUnsigned, "Bad base dpi value!"},
                {r.mag, kMaxSettingChars, IsMagnification, "Bad magnification!"}};
  for (Field& f : fields) {
    end = in.ReadField(f.text, false, f.limit);
    if (end != End::Blank) return Failure(kUnexpectedEnd, end);
    if (f.valid && !f.valid(f.text)) return Failure(f.invalid, end);
  }
  end = in.ReadField(r.mode, true, kMaxSettingChars);
  if (end == End::File) return Failure(kUnexpectedEnd, end);
  // Blanks and tabs around the mode (one too many after the
  // magnification, one before the line end) are not part of it.
  r.mode.erase(0, r.mode.find_first_not_of(kBlanks));
  r.mode.erase(r.mode.find_last_not_of(kBlanks) + 1);
  if (!IsModeName(r.mode)) return Failure("Bad mode!", end);
  return {};
}

// METAFONT makes the GF font, the TFM file and the log in the current
// folder; answers its result.
int32_t MakeGF(const Request& r) {
  std::string base = C::makebase.empty() ? kDefaultBase : C::makebase;
  int32_t count = SetArgs({"mf", "&" + base,
                           "\\mode:=" + r.mode + ";mag:=" + r.mag + ";scrollmode;input", r.font});
  MFCallbacks::CloseScreen();
  int32_t result = 1;
  runMF(count, argv.data(), result);
  TerminalToFront();
  return result;
}

// The PK font a request makes: the configured template's name, else
// beside the GF font.
std::string PKName(const Request& r) {
  std::string pk = ExpandPKTemplate(C::pktemplate, r.font, r.dpi, r.basedpi, r.mode);
  if (pk.empty()) {
    std::string gf = r.GFName();
    pk = gf.substr(0, gf.size() - 2) + "pk";
  }
  return pk;
}

int32_t MakePK(const Request& r) {
  std::string gf = r.GFName();
  std::string pk = PKName(r);
  // A template that names a folder (a path ending in a separator, or an
  // existing folder) gives no file to write: the folder is named as the
  // user wrote it, in slash form.
  const std::string path = FileIO::UnixPathOf(pk, KxExtras::currVol, KxExtras::currDir);
  std::error_code ec;
  if (pk.ends_with(':') || pk.ends_with('/') || std::filesystem::is_directory(path, ec)) {
    std::string folder = path;
    if (!folder.ends_with('/')) folder += '/';
    TermIO::WriteString("Could not create PK file: pk_file names the folder " + folder +
                        ", not a file in it (such as " + folder + "%f.%dpk).");
    TermIO::WriteLn();
    return 1;
  }
  int32_t count = SetArgs({"gftopk", "-verbose", gf, pk});
  int32_t result = 1;
  GFtoPK::RunGFtoPK(count, argv.data(), result);
  return result;
}

// The TFM and GF files that a request's METAFONT run writes in place. A
// run that reported errors installs neither: the earlier files come back,
// and files that were not there before go.
class KeptFonts {
 public:
  // With `log`, METAFONT's log is one of the files kept as well.
  KeptFonts(const Request& r, bool log) {
    files_.push_back(Kept(r.font + ".tfm"));
    files_.push_back(Kept(r.GFName()));
    if (log) files_.push_back(Kept(r.font + ".log"));
  }
  void Restore() {
    for (File& f : files_) {
      std::error_code ec;
      if (!f.earlier->Restore() && !f.existed) std::filesystem::remove(f.path, ec);
    }
  }

 private:
  struct File {
    std::string path;
    bool existed;
    std::unique_ptr<SafeOutput::EarlierCopy> earlier;
  };
  static File Kept(const std::string& name) {
    std::string path = FileIO::UnixPathOf(name, KxExtras::currVol, KxExtras::currDir);
    std::error_code ec;
    return {path, std::filesystem::exists(path, ec),
            std::make_unique<SafeOutput::EarlierCopy>(path)};
  }
  std::vector<File> files_;
};

// The TFM file and the GF fonts ("FONT.NNNgf", any resolution) of a font
// in the current folder as they were before a METAFONT run, so that the
// files the run wrote can be told afterwards.
class RunOutputs {
 public:
  explicit RunOutputs(const Request& r) : font_(r.font) {
    for (const auto& [name, stamp] : Scan()) before_[name] = stamp;
  }
  // The files the run made or rewrote.
  bool WroteTFM() const { return Wrote(font_ + ".tfm"); }
  std::vector<std::string> WrittenGF() const {
    std::vector<std::string> gf;
    for (const auto& [name, stamp] : Scan())
      if (name != font_ + ".tfm" && Changed(name, stamp)) gf.push_back(name);
    return gf;
  }
  // The GF fonts the run made that were not there before, other than
  // the one the request asked for (KeptFonts looks after that one).
  void RemoveStrayGF(const Request& r) const {
    for (const std::string& name : WrittenGF())
      if (name != r.GFName() && !before_.count(name)) DeleteFile(name);
  }

 private:
  struct Stamp {
    std::filesystem::file_time_type time;
    uintmax_t size = 0;
    bool operator!=(const Stamp& o) const { return time != o.time || size != o.size; }
  };
  std::map<std::string, Stamp> Scan() const {
    std::map<std::string, Stamp> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(Folder(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!IsFontFile(name)) continue;
      std::error_code e1, e2;
      Stamp stamp{it->last_write_time(e1), it->file_size(e2)};
      if (!e1 && !e2) found[name] = stamp;
    }
    return found;
  }
  bool IsFontFile(const std::string& name) const {
    if (name == font_ + ".tfm") return true;
    const std::string prefix = font_ + ".";
    if (name.size() <= prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with("gf"))
      return false;
    const std::string dpi = name.substr(prefix.size(), name.size() - prefix.size() - 2);
    return dpi.find_first_not_of("0123456789") == std::string::npos;
  }
  bool Changed(const std::string& name, const Stamp& now) const {
    auto it = before_.find(name);
    return it == before_.end() || it->second != now;
  }
  bool Wrote(const std::string& name) const {
    for (const auto& [found, stamp] : Scan())
      if (found == name) return Changed(name, stamp);
    return false;
  }
  static std::string Folder() {
    return KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir);
  }
  static void DeleteFile(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(Folder() + "/" + name, ec);
  }

  std::string font_;
  std::map<std::string, Stamp> before_;
};

// The value of a magnification written as a number or as magstep(N);
// none for any other expression.
std::optional<double> MagnificationValue(const std::string& mag) {
  constexpr std::string_view kMagstep = "magstep(";
  constexpr double kMagstepBase = 1.2;
  auto number = [](std::string_view text) -> std::optional<double> {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  if (mag.starts_with(kMagstep) && mag.ends_with(")")) {
    auto step = number(std::string_view(mag).substr(kMagstep.size(), mag.size() - kMagstep.size() - 1));
    if (step) return std::pow(kMagstepBase, *step);
    return std::nullopt;
  }
  return number(mag);
}

// Why a GF font came out at another resolution than the one asked for:
// either the request's resolution is not its base resolution at its
// magnification, or the mode is of another resolution than the base
// resolution the request names.
std::string ResolutionMismatch(const Request& r, const std::string& madeDpi) {
  const std::string gives = "the mode " + r.mode + " at magnification " + r.mag + " gives " +
                            madeDpi + " dpi, not the " + r.dpi + " dpi asked for";
  const std::optional<double> mag = MagnificationValue(r.mag);
  if (!mag || *mag <= 0) return gives + " (the mode's resolution or the magnification does not fit).";
  const double asked = std::stod(r.dpi), base = std::stod(r.basedpi);
  // GF names round the resolution to whole dots.
  if (std::fabs(asked - base * *mag) > 1)
    return gives + " (the resolution and the magnification do not match).";
  const long modeDpi = std::lround(std::stod(madeDpi) / *mag);
  return gives + " (the mode is one of " + std::to_string(modeDpi) + " dpi, not of the base resolution " +
         r.basedpi + " dpi of the request).";
}

// Why a METAFONT run that reported no errors did not make what the
// request asked for, or empty when it did: a nullmode request wants the
// TFM file, any other the GF font at the asked resolution. A GF font at
// another resolution is told by ResolutionMismatch; a run in proof mode
// (a GF font and no TFM file) or one that made no GF font at all points
// at the mode; a nullmode run that made neither points at the font's
// program, which wrote no metrics.
std::string MissingOutput(const Request& r, const RunOutputs& outputs) {
  const std::string modeHint =
      "is " + r.mode + " a mode of the base? A mode it does not know means proof mode.";
  const std::vector<std::string> gf = outputs.WrittenGF();
  const bool tfm = outputs.WroteTFM();
  if (r.NullMode()) {
    if (tfm) return "";
    const std::string what = "METAFONT made no " + r.font + ".tfm";
    if (!gf.empty()) return what + " but " + gf.front() + ", as in proof mode: " + modeHint;
    return what + ": the font's program wrote no metrics (it shipped out no character, or turned "
                  "fontmaking off).";
  }
  if (std::find(gf.begin(), gf.end(), r.GFName()) != gf.end()) return "";
  if (gf.empty()) return "METAFONT made no " + r.GFName() + ": " + modeHint;
  const std::string& made = gf.front();
  if (!tfm)
    return "METAFONT made " + made + " and no " + r.font + ".tfm, as in proof mode, not " +
           r.GFName() + ": " + modeHint;
  const std::string madeDpi = made.substr(r.font.size() + 1, made.size() - r.font.size() - 3);
  return "METAFONT made " + made + ", not " + r.GFName() + ": " + ResolutionMismatch(r, madeDpi);
}

void DeleteIfThere(const std::string& name) {
  if (FileIO::FileExists(name, KxExtras::currVol, KxExtras::currDir))
    FileIO::DeleteFile(name, KxExtras::currVol, KxExtras::currDir);
}

// The companion files of a request, as configured, whether its runs
// failed or not; a "nullmode" request made no TFM or GF file.
void DeleteCompanions(const Request& r) {
  if (C::deletetfm && !r.NullMode()) DeleteIfThere(r.font + ".tfm");
  if (C::deletelog) DeleteIfThere(r.font + ".log");
  if (C::deletegf && !r.NullMode()) DeleteIfThere(r.GFName());
}

// Font applications started for runs of the typesetting application at
// the same time make fonts in one folder together: there one request at a
// time is made, under a lock of the folder (METAFONT's GF, TFM and log
// files of one font have the same names for every run). Waiting serves
// the events, so that the user can cancel it.
class FolderTurn {
 public:
  FolderTurn() {
    std::string folder = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;  // the folder cannot be locked: the work goes on without
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      LowLevel::EventProc();
      if (LowLevel::interrupted) return;
      std::this_thread::sleep_for(kTurnPause);
    }
  }
  ~FolderTurn() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  static constexpr auto kTurnPause = std::chrono::milliseconds(50);
  int fd_ = -1;
};

void ReportLineError(const LineResult& line, int32_t lineNumber, const std::string& makefile) {
  GotError();
  TermIO::WriteString(line.message);
  TermIO::WriteLn();
  TermIO::WriteString("Error detected on line ");
  TermIO::WriteLongInt(lineNumber);
  TermIO::WriteString(" in file ");
  TermIO::WriteString(makefile);
  TermIO::WriteLn();
}

// A failed request's line as the make file has it, on a line of its own,
// so that the failed requests can be gathered from the log and made again.
void ShowFailedRequest(const std::string& line, int32_t lineNumber, const std::string& makefile) {
  TermIO::WriteString("Failed request, line " + std::to_string(lineNumber) + " of " + makefile +
                      ":");
  TermIO::WriteLn();
  TermIO::WriteString(line);
  TermIO::WriteLn();
}

// The terminal text of a failed request goes to the end of the log.
void LogFailure() {
  TermIO::SaveTerm(kMakeLogName, KxExtras::currVol, KxExtras::currDir, KxExtras::textcreator,
                   true);
  if (!LowLevel::background) LowLevel::WatchCursor();
}

// A stop by the user ends the work at once: the request that was being
// made and the ones after it stay in the make file, not made.
void ReportCancel(MakeFile& in, bool requestCut, int32_t lineNumber, const std::string& makefile) {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("*** CANCELLED ***");
  TermIO::WriteLn();
  if (!requestCut && in.NothingFollows()) return;
  TermIO::WriteString("The requests from line " + std::to_string(lineNumber) + " of " + makefile +
                      " on were not made.");
  TermIO::WriteLn();
}

void WarnAboutErrors() {
  TermIO::WriteLn();
  TermIO::WriteLn();
  Platform::SysBeep(kBeep);
  TermIO::WriteString("*** WARNING ***");
  TermIO::WriteLn();
  TermIO::WriteString("Errors were detected, so check the MakeTeXPK.log file.");
  TermIO::WriteLn();
}

}  // namespace

std::string ExpandPKTemplate(const std::string& pktemplate, const std::string& font,
                             const std::string& dpi, const std::string& basedpi,
                             const std::string& mode) {
  std::string name;
  for (size_t i = 0; i < pktemplate.size(); ++i) {
    char c = pktemplate[i];
    if (c != '%' || i + 1 == pktemplate.size()) {
      name += c;
      continue;
    }
    char escape = pktemplate[++i];
    if (escape == '%')
      name += '%';
    else if (escape == 'b')
      name += basedpi;
    else if (escape == 'd')
      name += dpi;
    else if (escape == 'f')
      name += font;
    else if (escape == 'm')
      name += mode;
    else
      name += std::string{'%', escape};
  }
  if (KxExtras::IsUnixPath(name) && !KxExtras::NoPath(name)) name = UnixPaths::UnixToHFSPath(name);
  if (!name.empty() && name[0] == ':') name = KxExtras::macappdir + name;
  return name;
}

bool CallMakeTeXPK(const std::string& makefile) {
  MakeFile in(KxFiles::kxopen(makefile.c_str(), "rb"));
  if (!in.Open()) {
    Platform::SysBeep(kBeep);
    TermIO::WriteString("Could not open file: " + makefile);
    TermIO::WriteLn();
    return false;
  }
  const bool fromKxset = MakeRequests::IsRequestName(makefile);
  bool errors = false;
  int32_t lineNumber = 1;
  bool requestCut = false;  // a stop came while a request was being made
  for (;; ++lineNumber) {
    requestCut = false;
    LowLevel::EventProc();
    if (LowLevel::interrupted) break;
    requestCut = true;
    Request r;
    in.StartLine();
    LineResult line = ReadRequest(in, r);
    if (line.kind == LineResult::Finished) {
      TermIO::WriteString("MakeTeXPK has finished.");
      TermIO::WriteLn();
      break;
    }
    bool failed = false;
    if (line.kind == LineResult::Error) {
      ReportLineError(line, lineNumber, makefile);
      if (!line.lineEnded) in.SkipLine();
      failed = true;
    } else {
      FolderTurn turn;
      if (LowLevel::interrupted) break;
      // The typesetting application's request for a font that another
      // font application made while this one waited is answered.
      if (fromKxset && FileIO::FileExists(PKName(r), KxExtras::currVol, KxExtras::currDir)) {
        TermIO::WriteString(PKName(r) + " has been made already.");
        TermIO::WriteLn();
        continue;
      }
      if (!TermIO::TermEmpty()) {
        TermIO::ClearTerm();
        TerminalToFront();
      }
      // A font the typesetting application asked for is wanted as a PK
      // font, made where the pk_file template says; the GF font, the TFM
      // file and the log that METAFONT writes in the document's folder to
      // make it go again, and earlier files of those names stay as they
      // were, whatever the delete settings say.
      KeptFonts kept(r, fromKxset);
      const RunOutputs outputs(r);
      const bool reportedErrors = MakeGF(r) != 0;
      failed = reportedErrors;
      // A run without errors that did not make what was asked for.
      const std::string missing = failed ? "" : MissingOutput(r, outputs);
      if (!missing.empty()) {
        TermIO::WriteLn();
        TermIO::WriteString(missing);
        TermIO::WriteLn();
        failed = true;
      }
      if (failed) {
        kept.Restore();
        outputs.RemoveStrayGF(r);
        TermIO::WriteLn();
        TermIO::WriteString(std::string(reportedErrors ? "METAFONT reported errors: " : "") +
                            "nothing of " + r.font + " was installed; earlier files are kept.");
        TermIO::WriteLn();
      }
      if (LowLevel::interrupted) break;
      if (!failed && !r.NullMode()) {
        TermIO::WriteLn();
        failed = MakePK(r) != 0;
        if (LowLevel::interrupted) break;
      }
      if (fromKxset)
        kept.Restore();
      else
        DeleteCompanions(r);
    }
    if (failed) ShowFailedRequest(in.Line(), lineNumber, makefile);
    TermIO::WriteLn();
    if (failed) {
      LogFailure();
      errors = true;
    }
  }
  if (LowLevel::interrupted) ReportCancel(in, requestCut, lineNumber, makefile);
  if (errors)
    WarnAboutErrors();
  else if (C::autoquit && !LowLevel::interrupted)
    shell.quit = true;
  return !errors && !LowLevel::interrupted;
}

}  // namespace Kxft
