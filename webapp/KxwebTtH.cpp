// The translation of a TeX file into HTML by the outside translator tth:
// its search folders in TTHINPUTS, its argument vector, the run with its
// output in the terminal, the HTML file's type and creator, the time
// taken and the automatic actions afterwards; and the documents given to
// the program.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Events.h"
#include "platform/SignalCleanup.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/SafeOutput.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace Kxweb {

namespace {

namespace C = KxwebConfig;
namespace fs = std::filesystem;

constexpr const char* kTranslator = "tth";
constexpr uint32_t kTicksPerSecond = 60;
constexpr size_t kInputsBytesPerEntry = 256;
constexpr int16_t kBeep = ShellCommon::kBeepDuration;
const Platform::OSType kTextType = Platform::FourCC("TEXT");

// The words of tth_options, split at blanks and tabs.
std::vector<std::string> OptionWords() {
  std::vector<std::string> words;
  std::string word;
  for (char c : C::tthoptions + ' ') {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// One folder of input_folders as a slash path ending with "/", relative
// ones inside the application folder.
std::string InputFolder(const std::string& entry) {
  std::string path;
  if (KxExtras::IsUnixPath(entry)) {
    bool expand = !entry.empty() && (entry[0] == '~' || entry[0] == '$');
    path = expand ? WithSlash(UnixPaths::HFSToUnixPath(UnixPaths::UnixToHFSPath(entry))) : entry;
  } else {
    path = WithSlash(UnixPaths::HFSToUnixPath(entry));
  }
  if (path.empty() || path[0] != '/') path = KxExtras::unxappdir + path;
  return path;
}

// The HTML file as it was before the run: whether it existed and when it
// was last written, so that a file left by an earlier run does not count.
struct FileState {
  bool exists = false;
  fs::file_time_type written;
};

FileState StateOf(const std::string& path) {
  FileState s;
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return s;
  s.written = fs::last_write_time(path, ec);
  s.exists = !ec;
  return s;
}

bool Rewritten(const FileState& before, const FileState& after) {
  return after.exists && (!before.exists || after.written != before.written);
}

// The HTML file becomes a document of the configured browser.
void MarkAsBrowserDocument(const std::string& path) {
  FileIO::FinderInfo info;
  if (int16_t err = FileIO::GetFileInfo(htmlname, htmlvol, htmldir, info); err != FileIO::kNoErr) {
    LowLevel::WarnNum("FSpGetFInfo error: ", err, "", 0);
    return;
  }
  if (int16_t err = FileIO::SetTypeCreator(path, C::htmlcreator, kTextType); err != FileIO::kNoErr)
    LowLevel::WarnNum("FSpSetFInfo error: ", err, "", 0);
}

void ShowElapsed(uint32_t start) {
  TermIO::WriteLn();
  TermIO::WriteString("Time elapsed: " + ElapsedSeconds(Platform::TickCount() - start) +
                      " seconds.");
  TermIO::WriteLn();
}

// What the configuration asks for after a successful translation.
void AutomaticActions() {
  if (C::autoedit) KxExtras::EditDocument(htmlname, htmlvol, htmldir, 0);
  if (C::autobrowse)
    KxExtras::TellFinder(Platform::kCoreEventClass, Platform::kAEOpenDocuments, htmlname, htmlvol,
                         htmldir);
  if (C::autoquit) shell.quit = true;
}

// The extension of a name in upper case: the text after the last "."
// that is not its first character.
std::string UpperExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(LowLevel::mycap[uint8_t(c)]);
  return ext;
}

// The definitions of the kxbasic format's commands for tth, a file of the
// input folders; empty when there is none.
constexpr const char* kFormatDefinitions = "kxbasic.tex";
std::string FormatDefinitions() {
  for (const auto& node : C::texlist) {
    if (node.str.empty()) continue;
    std::string path = InputFolder(node.str) + kFormatDefinitions;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
  }
  return "";
}

// Whether a document is written for LaTeX, which has its own meaning of
// \section and \item: it names its document class near its beginning.
bool UsesLaTeX(const std::string& path) {
  constexpr std::streamsize kLooked = 1 << 16;
  std::ifstream in(path, std::ios::binary);
  std::string head(size_t(kLooked), '\0');
  in.read(head.data(), kLooked);
  head.resize(size_t(in.gcount()));
  return head.find("\\documentclass") != std::string::npos ||
         head.find("\\documentstyle") != std::string::npos;
}

// A kxbasic document goes to tth as a driver file: the format's
// definitions read on its first line, in front of the document's own
// text, so that tth's line numbers are the document's. The driver has the
// document's name, in a folder of its own where tth runs, so that tth
// names the document and writes an HTML file of its name there; the
// document's folder leads the input folders. The folder goes when the run
// is over.
class Driver {
 public:
  Driver(const std::string& document, const std::string& definitions) {
    // A path that would break the \input line is not handed over.
    if (definitions.find_first_of("{}%#\\ \n") != std::string::npos) return;
    std::ifstream in(document, std::ios::binary);
    if (!in) return;
    std::string pattern = (fs::temp_directory_path() / "kxweb-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    cleanup_ = Platform::SignalCleanupSlot(Platform::RemoveFolderOnSignal(folder_));
    name_ = fs::path(document).filename().string();
    std::ofstream out(fs::path(folder_) / name_, std::ios::binary);
    out << "\\input{" << definitions << "}" << in.rdbuf();
    if (!out.flush()) name_.clear();
  }
  ~Driver() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  // The driver's name in its folder; empty when it could not be written.
  const std::string& name() const { return name_; }
  const std::string& folder() const { return folder_; }
  // Moves the HTML file tth wrote beside the driver to `html`.
  void DeliverHTML(const std::string& html) const {
    fs::path made = (fs::path(folder_) / name_).replace_extension(".html");
    std::error_code ec;
    if (!fs::exists(made, ec)) return;
    fs::rename(made, html, ec);
    if (ec) {
      fs::copy_file(made, html, fs::copy_options::overwrite_existing, ec);
      fs::remove(made, ec);
    }
  }

 private:
  std::string folder_, name_;
  Platform::SignalCleanupSlot cleanup_;
};

// The process works in another folder while it lives, and comes back.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : back_(fs::current_path(ec_)) {
    if (!ec_) fs::current_path(folder, ec_);
  }
  ~InFolder() {
    std::error_code ec;
    if (!ec_) fs::current_path(back_, ec);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::error_code ec_;
  fs::path back_;
};

// tth ends with status 0 even when it gave up half-way; what it wrote is
// then no translation.
constexpr const char* kTtHFatal = "**** Error: Fatal";

// Whether bytes are well-formed UTF-8 (lead bytes and their
// continuation bytes; overlong forms are not looked for).
bool IsUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = uint8_t(s[i]);
    size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (more == 4 || i + more >= s.size()) return more == 0;
    for (size_t k = 1; k <= more; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

}  // namespace

bool DeclareCharset(const std::string& path) {
  std::string html;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (html.find("charset=") != std::string::npos) return true;
  std::string meta = std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                     (IsUTF8(html) ? "utf-8" : "iso-8859-1") + "\">\n";
  // Right after the head's tag, else the html tag, else at the start.
  size_t at = 0;
  for (const char* tag : {"<head>", "<html>"}) {
    size_t found = html.find(tag);
    if (found != std::string::npos) {
      at = found + std::strlen(tag);
      if (at < html.size() && html[at] == '\n') ++at;
      break;
    }
  }
  html.insert(at, meta);
  std::string temp = path + ".kxweb";
  {
    std::ofstream out(temp, std::ios::binary);
    out << html;
    if (!out.flush()) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

std::string HTMLName(std::string_view texName) {
  size_t dot = texName.rfind('.');
  std::string_view base = dot == std::string_view::npos || dot == 0 ? texName
                                                                     : texName.substr(0, dot);
  return std::string(base) + ".html";
}

std::vector<std::string> TtHArguments(std::string_view texName) {
  std::vector<std::string> args = {kTranslator};
  for (const std::string& word : OptionWords()) args.push_back(word);
  std::string name = UnixPaths::MacRomanToUTF8(texName);
  if (!name.empty() && name[0] == '-') name = "./" + name;
  args.push_back(name);
  return args;
}

std::string TtHCommand(std::string_view texName) {
  std::string command = kTranslator;
  for (const std::string& word : OptionWords()) command += " " + word;
  return command + " " + UnixPaths::HFSToShellPath(texName);
}

bool TTHInputs(std::string& value) {
  value.clear();
  if (C::texlist.empty()) return false;
  const size_t room = kInputsBytesPerEntry * C::texlist.size();
  for (const auto& node : C::texlist) {
    if (node.str.empty()) continue;
    std::string path = InputFolder(node.str);
    if (value.size() + path.size() + 2 >= room) {
      LowLevel::Warning("No room to add path to TTHINPUTS!");
      break;
    }
    if (!value.empty()) value += ':';
    value += path;
  }
  return true;
}

std::string ElapsedSeconds(uint32_t ticks) {
  uint32_t tenths = (ticks % kTicksPerSecond) * 10 / kTicksPerSecond;
  return std::to_string(ticks / kTicksPerSecond) + "." + std::to_string(tenths);
}

namespace {

// The HTML file of a run that did not translate is not left as if it
// were a result: the earlier one comes back, or the new one goes.
void DiscardHTML(SafeOutput::EarlierCopy& earlier, const std::string& htmlpath,
                 const FileState& before) {
  if (earlier.Restore() || !Rewritten(before, StateOf(htmlpath))) return;
  std::error_code ec;
  fs::remove(htmlpath, ec);
}

}  // namespace

bool CallTtH() {
  BeginTool();
  htmlname = HTMLName(TeXname);
  htmlvol = KxExtras::currVol;
  htmldir = KxExtras::currDir;
  uint32_t start = Platform::TickCount();
  std::string inputs;
  if (TTHInputs(inputs)) UnixPaths::SetEnv("TTHINPUTS", UnixPaths::MacRomanToUTF8(inputs));
  std::string document = FileIO::UnixPathOf(TeXname, TeXvol, TeXdir);
  std::string definitions = FormatDefinitions();
  std::optional<Driver> driver;
  std::error_code ec;
  // A document that is not there goes to tth as it is, which says so.
  if (!definitions.empty() && fs::is_regular_file(document, ec) && !UsesLaTeX(document))
    driver.emplace(document, definitions);
  bool driven = driver && !driver->name().empty();
  std::vector<std::string> args = TtHArguments(TeXname);
  // The command and the paths are UTF-8, the terminal's text MacRoman.
  TermIO::WriteString("Calling Unix command: " + UnixPaths::UTF8ToMacRoman(TtHCommand(TeXname)));
  TermIO::WriteLn();
  if (driven) {
    TermIO::WriteString("with the format's definitions: " + UnixPaths::UTF8ToMacRoman(definitions));
    TermIO::WriteLn();
  }
  std::string folder = KxExtras::PathFromDirID(htmlvol, htmldir);
  TermIO::WriteString("Current directory: " +
                      UnixPaths::UTF8ToMacRoman(UnixPaths::HFSToShellPath(folder)));
  TermIO::WriteLn();
  TermIO::WriteLn();
  std::string htmlpath = FileIO::UnixPathOf(htmlname, htmlvol, htmldir);
  FileState before = StateOf(htmlpath);
  // The translator writes its file in place: a run that fails or is
  // cancelled gets the earlier HTML file put back.
  SafeOutput::EarlierCopy earlier(htmlpath);
  std::string transcript;
  int status;
  if (driven) {
    // The driver's folder is where tth runs; the document's own folder is
    // searched first for the files it reads.
    const char* was = getenv("TTHINPUTS");
    std::optional<std::string> prior;
    if (was) prior = was;
    std::string documentFolder = fs::path(document).parent_path().string() + "/";
    UnixPaths::SetEnv("TTHINPUTS", prior ? documentFolder + ":" + *prior : documentFolder);
    args.back() = driver->name();
    {
      InFolder there(driver->folder());
      status = UnixCommands::CallUnixProgram(args, C::GetStr("unix_path"), true, &transcript);
    }
    if (prior)
      UnixPaths::SetEnv("TTHINPUTS", *prior);
    else
      unsetenv("TTHINPUTS");
  } else {
    status = UnixCommands::CallUnixProgram(args, C::GetStr("unix_path"), true, &transcript);
  }
  bool failed = LowLevel::interrupted || status == -1 || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0 || transcript.find(kTtHFatal) != std::string::npos;
  if (failed)
    DiscardHTML(earlier, htmlpath, before);
  else if (driven)
    driver->DeliverHTML(htmlpath);
  bool translated = !failed && Rewritten(before, StateOf(htmlpath));
  if (translated) {
    DeclareCharset(htmlpath);
    MarkAsBrowserDocument(htmlpath);
  }
  ShowElapsed(start);
  if (translated)
    AutomaticActions();
  else
    Platform::SysBeep(kBeep);
  EndTool();
  return translated;
}

int16_t HandleOpenDocs(const Platform::AppleEvent& event) {
  for (const std::string& document : event.documents) {
    fs::path p(document);
    int16_t vol;
    int32_t dir;
    KxExtras::DirOfUnixPath(p.parent_path().string(), vol, dir);
    KxExtras::SetDefaultDir(vol, dir);
    FileIO::FileLocation loc;
    loc.name = UnixPaths::UTF8ToMacRoman(p.filename().string());
    loc.vol = vol;
    loc.dir = dir;
    if (FileIO::NameWasTruncated(loc)) continue;
    std::string ext = UpperExtension(loc.name);
    if (ext != "TEX" && ext != "LTX") continue;
    TeXname = loc.name;
    TeXvol = vol;
    TeXdir = dir;
    if (!CallTtH()) documentFailed = true;
  }
  return Platform::noErr;
}

}  // namespace Kxweb
