// The translation of a TeX file into HTML by the outside translator tth:
// its search folders in TTHINPUTS, its argument vector, the run with its
// output in the terminal, the HTML file's type and creator, the time
// taken and the automatic actions afterwards; and the documents given to
// the program.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Events.h"
#include "platform/SafeOutput.h"
#include "platform/SignalCleanup.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"
#include "webapp/KxwebInputs.h"
#include "webapp/KxwebPlain.h"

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
    KxExtras::BrowseDocument(htmlname, htmlvol, htmldir);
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

// The input folders as tth searches them.
std::vector<std::string> InputFolders() {
  std::vector<std::string> folders;
  for (const auto& node : C::texlist)
    if (!node.str.empty()) folders.push_back(InputFolder(node.str));
  return folders;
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

// tth runs in a private folder of its own, where it finds the document
// under its name and writes the HTML file of that name; nothing in the
// document's folder is written until the translation is complete (a link
// there is never written through, a failed or ended run leaves the earlier
// HTML as it was). A kxbasic document goes there as a driver file: the
// format's definitions read on its first line, in front of the document's
// own text, so that tth's line numbers are the document's. Any other
// document is a link to itself, and so are its companions (NAME.aux,
// NAME.bbl and the like, which tth reads from where it runs). The
// document's folder leads the input folders. The folder goes when the run
// is over, or at an ending signal.
class WorkFolder {
 public:
  WorkFolder() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    std::string pattern = (temp / "kxweb-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error_ = errno;
      return;
    }
    folder_ = pattern;
    cleanup_ = Platform::SignalCleanupSlot(Platform::RemoveFolderOnSignal(folder_));
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& folder() const { return folder_; }
  // Why the folder or the document in it could not be made ready: the
  // system's reason for the first step that failed, 0 when none did.
  int error() const { return error_; }
  // Puts the document in as a driver; false when it cannot be.
  bool Drive(const std::string& document, const std::string& definitions) {
    std::string name = WorkName(document);
    if (folder_.empty() || !WriteDriver(document, definitions, name)) return false;
    name_ = name;
    return true;
  }
  // Puts the document in as a link; false when it cannot be.
  bool Link(const std::string& document) {
    std::string name = WorkName(document);
    if (folder_.empty() || !LinkCompanions(document, name)) return false;
    name_ = name;
    return true;
  }
  // The name tth is given: the document's, as a path when it would read
  // as a switch.
  std::string Argument() const { return name_.starts_with('-') ? "./" + name_ : name_; }
  // The HTML file tth wrote for the document, or empty.
  std::string MadeHTML() const {
    fs::path made = (fs::path(folder_) / name_).replace_extension(".html");
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(made, ec)) ? made.string() : "";
  }

 private:
  bool WriteDriver(const std::string& document, const std::string& definitions,
                   const std::string& name) {
    // A path that would break the \input line is not handed over.
    if (definitions.find_first_of("{}%#\\ \n") != std::string::npos) return false;
    std::ifstream in(document, std::ios::binary);
    if (!in) return false;
    const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return false;
    const std::string text = "\\input{" + definitions + "}" + KxwebPlain::ForTtH(body);
    errno = 0;
    if (SafeOutput::WriteWhole((fs::path(folder_) / name).string(), text)) return true;
    // A driver that could not be written whole (a full temporary folder)
    // is not there, and the reason is kept for the message.
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  // The document's name in the work folder: tth reads only files whose
  // names end in ".tex", so a LaTeX file "notes.ltx" (or "notes.LTX",
  // "notes.TEX") goes there as "notes.tex".
  static std::string WorkName(const std::string& document) {
    fs::path name = fs::path(document).filename();
    if (name.extension() != ".tex") name.replace_extension(".tex");
    return name.string();
  }
  // Links the document under `name` and every other file of its folder
  // named after it, except HTML files, which are tth's to write.
  bool LinkCompanions(const std::string& document, const std::string& workName) {
    fs::path doc = fs::absolute(document);
    std::string stem = doc.stem().string() + ".";
    std::error_code ec;
    fs::create_symlink(doc, fs::path(folder_) / workName, ec);
    if (ec) {
      if (error_ == 0) error_ = ec.value();
      return false;
    }
    for (fs::directory_iterator it(doc.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      fs::path p = it->path();
      std::string name = p.filename().string();
      std::string ext = p.extension().string();
      if (name == doc.filename().string() || name == workName || !name.starts_with(stem) ||
          ext == ".html" || ext == ".htm")
        continue;
      std::error_code ignored;
      fs::create_symlink(p, fs::path(folder_) / name, ignored);
    }
    return true;
  }

  std::string folder_, name_;
  int error_ = 0;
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

// The messages with which tth's scanner stops half-way, with exit status
// 2, at the start of a line: "fatal flex scanner internal error--end of
// buffer missed", "fatal error - scanner input buffer overflow", "flex
// scanner push-back overflow", "input in flex scanner failed", "out of
// dynamic memory in yy_create_buffer()".
constexpr std::string_view kScannerStops[] = {"fatal flex scanner", "fatal error - scanner",
                                              "flex scanner", "input in flex scanner",
                                              "out of dynamic memory in yy"};

// tth ends with status 0 even when it gave up half-way; what it wrote is
// then no translation. It says so in several spellings ("**** Error:
// Fatal", "**** Error: FATAL.", "**** Error Fatal:", "**** Error!
// Fatal!", "Error: Fatal!"): a line that starts, after stars and blanks,
// with "error" and then, after punctuation and blanks only, "fatal", in
// any case; or its scanner stops with one of its own messages, and the
// HTML file ends where it stopped. The first such line, or empty.
std::string_view FatalLine(std::string_view transcript) {
  auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
  auto word = [&](std::string_view line, size_t& at, std::string_view w) {
    if (line.size() - at < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (lower(line[at + k]) != w[k]) return false;
    at += w.size();
    return true;
  };
  auto skip = [](std::string_view line, size_t& at, std::string_view chars) {
    while (at < line.size() && chars.find(line[at]) != std::string_view::npos) ++at;
  };
  for (size_t start = 0; start < transcript.size();) {
    size_t end = transcript.find('\n', start);
    if (end == std::string_view::npos) end = transcript.size();
    std::string_view line = transcript.substr(start, end - start);
    size_t at = 0;
    skip(line, at, "* \t");
    for (std::string_view stop : kScannerStops) {
      size_t from = at;
      if (word(line, from, stop)) return line;
    }
    if (word(line, at, "error")) {
      skip(line, at, " \t:!.,;-");
      if (word(line, at, "fatal")) return line;
    }
    start = end + 1;
  }
  return {};
}

// The last line tth wrote that is not empty (where a program that stops
// with an error status leaves its reason), or empty.
std::string_view LastLine(std::string_view transcript) {
  size_t end = transcript.find_last_not_of("\r\n");
  if (end == std::string_view::npos) return {};
  size_t start = transcript.rfind('\n', end);
  start = start == std::string_view::npos ? 0 : start + 1;
  return transcript.substr(start, end + 1 - start);
}

}  // namespace

std::string TtHFailure(int status, std::string_view transcript) {
  if (status == -1) return "tth could not be run.";
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "tth crashed (signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(", ") + name : "") +
           ") without a message.";
  }
  if (!WIFEXITED(status)) return "tth did not end normally.";
  std::string_view fatal = FatalLine(transcript);
  if (!fatal.empty()) return "tth gave up: " + std::string(fatal);
  if (WEXITSTATUS(status) == 0) return {};
  std::string_view last = LastLine(transcript);
  return "tth gave up (exit status " + std::to_string(WEXITSTATUS(status)) + ")" +
         (last.empty() ? "." : ": " + std::string(last));
}

namespace {

// A case-blind search for `tag` in `text` from `from` on.
size_t FindTag(std::string_view text, std::string_view tag, size_t from = 0) {
  auto same = [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); };
  auto at = std::search(text.begin() + long(std::min(from, text.size())), text.end(), tag.begin(), tag.end(), same);
  return at == text.end() ? std::string_view::npos : size_t(at - text.begin());
}

}  // namespace

std::string CutShort(const std::string& path) {
  // What a whole file ends with, blanks after it aside.
  constexpr std::string_view kOpen = "<html", kClose = "</html>";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "it cannot be read";
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "it cannot be read";
  // Writes past the limit fail after the bytes up to it are in: a cut
  // file holds just as many.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && html.size() == limit.rlim_cur)
    return "it reached the file-size limit of " + std::to_string(limit.rlim_cur) + " bytes";
  const size_t opened = FindTag(html, kOpen);
  if (opened == std::string::npos) return {};  // raw output, without the html element
  const size_t end = html.find_last_not_of(" \t\r\n");
  const size_t closed = end == std::string::npos || end + 1 < kClose.size() ? std::string::npos
                                                                            : FindTag(html, kClose, end + 1 - kClose.size());
  if (closed == std::string::npos) return "it does not end with " + std::string(kClose);
  return {};
}

namespace {

// Why nothing ran when tth is not installed where it is looked for, and
// what would make it run: lines of their own, each short enough for the
// terminal's width, the folders searched on one of them.
std::string TtHNotFound(const std::string& searched) {
  return "tth could not be run: it is not in any folder of unix_path (\n" + searched +
         ").\nInstall it (the Debian package tth: apt install tth),\nor name its folder in unix_path.";
}

// Writes text of several lines, each ended.
void WriteLines(const std::string& text) {
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    TermIO::WriteString(text.substr(start, end - start));
    TermIO::WriteLn();
  }
  TermIO::WriteString(text.substr(start));
  TermIO::WriteLn();
}

// Copies the HTML file tth made over the document's, as every output is
// written: into a temporary file beside it, renamed into place only when
// the whole of it was written. False, after a message, when it could not
// be: the earlier file is then as it was.
bool DeliverHTML(const std::string& made, const std::string& html) {
  std::FILE* in = std::fopen(made.c_str(), "rbe");
  std::FILE* out = in ? SafeOutput::OpenPath(html) : nullptr;
  bool copied = out != nullptr;
  char buffer[1 << 16];
  for (size_t n; copied && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    copied = std::fwrite(buffer, 1, n, out) == n;
  copied = copied && !std::ferror(in);
  if (copied)
    copied = SafeOutput::Commit(out);
  else
    SafeOutput::Discard(out);
  int error = errno;
  if (in) std::fclose(in);
  if (!copied) {
    TermIO::WriteString("*** Could not write " + html + ": " +
                        SafeOutput::Reason(error) + " ***");
    TermIO::WriteLn();
  }
  return copied;
}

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

// Whether tth was ended by an interrupt (SIGINT).
bool EndedByInterrupt(int status) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
}

// Takes a cancel that is waiting (Ctrl-C, Esc), whatever the time of the
// next poll, and says so once; with `cancel` the run is cancelled in any
// case. Answers whether it is.
bool TakeCancel(bool cancel) {
  const bool shown = LowLevel::interrupted;
  LowLevel::EventProc();
  if (cancel) LowLevel::interrupted = true;
  if (LowLevel::interrupted && !shown) {
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString("*** CANCELLED ***");
    TermIO::WriteLn();
  }
  return LowLevel::interrupted;
}

// Ctrl-C at a terminal interrupts the whole process group, tth with this
// program, and tth often ends before the poll of its output has taken the
// key: that is the user's cancel all the same, as when the program alone
// gets it. The key still waiting is taken here, so that it cancels nothing
// after this run.
void TakeInterruptAsCancel() { TakeCancel(true); }

}  // namespace

std::vector<std::string> UnknownCommands(std::string_view transcript) {
  constexpr std::string_view kUnknown = "**** Unknown command ";
  std::vector<std::string> names;
  for (size_t at = transcript.find(kUnknown); at != std::string_view::npos;
       at = transcript.find(kUnknown, at + 1)) {
    size_t from = at + kUnknown.size();
    size_t to = transcript.find_first_of(", \n", from + 1);
    std::string name(transcript.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

namespace {

// tth copies the text of an html: special as it was typed, and a document
// writes \string before a # there (TeX would double it in a macro's
// argument): inside the tags, a \string before a character that is no
// letter goes, so that <a href="\string#results"> links to #results.
bool DropStringInTags(std::string& html) {
  constexpr std::string_view kString = "\\string";
  std::string out;
  out.reserve(html.size());
  bool inTag = false, dropped = false;
  for (size_t i = 0; i < html.size(); ++i) {
    const size_t next = i + kString.size();
    if (inTag && html.compare(i, kString.size(), kString) == 0 && next < html.size() &&
        !std::isalpha(uint8_t(html[next]))) {
      i = next - 1;
      dropped = true;
      continue;
    }
    if (html[i] == '<') inTag = true;
    if (html[i] == '>') inTag = false;
    out += html[i];
  }
  if (dropped) html = std::move(out);
  return dropped;
}

// Declares the character set: right after the head's tag, else the html
// tag, else at the start.
void InsertCharset(std::string& html) {
  std::string meta = std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                     (IsUTF8(html) ? "utf-8" : "iso-8859-1") + "\">\n";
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
}

}  // namespace

bool MendHTML(const std::string& path) {
  std::string html;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const bool declared = html.find("charset=") != std::string::npos;
  const bool mended = DropStringInTags(html);
  if (declared && !mended) return true;
  if (!declared) InsertCharset(html);
  return SafeOutput::WriteWhole(path, html);
}

std::string AsUsersName(std::string_view text, std::string_view copy, std::string_view user) {
  if (copy.empty() || copy == user) return std::string(text);
  // Characters that continue a name on its left (a folder's slash too) or
  // on its right (not a full stop, which may end a sentence).
  auto before = [](char c) { return std::isalnum(uint8_t(c)) || std::strchr("._-/", c) || uint8_t(c) >= 0x80; };
  auto after = [](char c) { return std::isalnum(uint8_t(c)) || std::strchr("_-", c) || uint8_t(c) >= 0x80; };
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(copy); at != std::string_view::npos; at = text.find(copy, at + 1)) {
    size_t end = at + copy.size();
    bool whole = (at == 0 || !before(text[at - 1])) && (end == text.size() || !after(text[end]));
    if (!whole || at < from) continue;
    out.append(text.substr(from, at - from)).append(user);
    from = end;
  }
  return out.append(text.substr(from));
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
  std::string name(texName);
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

bool CallTtH() {
  BeginTool();
  htmlname = HTMLName(TeXname);
  htmlvol = KxExtras::currVol;
  htmldir = KxExtras::currDir;
  uint32_t start = Platform::TickCount();
  std::string inputs;
  if (TTHInputs(inputs)) UnixPaths::SetEnv("TTHINPUTS", inputs);
  std::string document = FileIO::UnixPathOf(TeXname, TeXvol, TeXdir);
  std::string definitions = FormatDefinitions();
  std::error_code ec;
  WorkFolder work;
  // A document that is not there goes to tth as it is, which says so.
  bool driven = !definitions.empty() && fs::is_regular_file(document, ec) &&
                !UsesLaTeX(document) && work.Drive(document, definitions);
  // A driver that could not be written (a full temporary folder) is not
  // followed by a link in its place: that run would fail the same way.
  bool ready = driven || (work.error() == 0 && work.Link(document));
  std::vector<std::string> args = TtHArguments(TeXname);
  // The command and the paths are shown as their bytes are: the terminal
  // shows UTF-8 as such.
  TermIO::WriteString("Running: " + TtHCommand(TeXname));
  TermIO::WriteLn();
  if (driven) {
    TermIO::WriteString("with the format's definitions: " + definitions);
    TermIO::WriteLn();
  }
  std::string folder = KxExtras::PathFromDirID(htmlvol, htmldir);
  TermIO::WriteString("Current directory: " +
                      UnixPaths::HFSToShellPath(folder));
  TermIO::WriteLn();
  TermIO::WriteLn();
  std::string htmlpath = FileIO::UnixPathOf(htmlname, htmlvol, htmldir);
  std::string transcript;
  int status = -1;
  // A file in a hidden place outside the document's folder is not handed
  // to tth, which would copy its text into the HTML file.
  const std::string hidden =
      ready ? KxwebInputs::HiddenInput(document, InputFolders(), work.folder()) : "";
  const std::string refused =
      hidden.empty() ? "" : "tth may not read " + hidden +
                              ":\nit lies in a hidden place outside the document's folder.";
  // What a run that made no translation means for the HTML file.
  auto sayNotWritten = [&] {
    TermIO::WriteString("No HTML file was written" +
                        std::string(FileIO::FileExists(htmlname, htmlvol, htmldir)
                                        ? "; the earlier " + htmlname + " is as it was."
                                        : "."));
    TermIO::WriteLn();
  };
  if (!ready) {
    const int why = work.error() != 0 ? work.error() : errno;
    TermIO::WriteString(std::string("*** No work folder for tth: ") + std::strerror(why) + " ***");
    TermIO::WriteLn();
    sayNotWritten();
  } else if (refused.empty()) {
    // tth runs in the work folder; the document's own folder is searched
    // first for the files it reads.
    const char* was = getenv("TTHINPUTS");
    std::optional<std::string> prior;
    if (was) prior = was;
    std::string documentFolder = fs::path(document).parent_path().string() + "/";
    UnixPaths::SetEnv("TTHINPUTS", prior ? documentFolder + ":" + *prior : documentFolder);
    args.back() = work.Argument();
    {
      InFolder there(work.folder());
      // tth names the copy it reads: the terminal names the user's file.
      const std::string copy = work.Argument(), user = TtHArguments(TeXname).back();
      status = UnixCommands::CallUnixProgram(
          args, C::GetStr("unix_path"), true, &transcript,
          [&](std::string_view piece) { return AsUsersName(piece, copy, user); });
    }
    if (prior)
      UnixPaths::SetEnv("TTHINPUTS", *prior);
    else
      unsetenv("TTHINPUTS");
  }
  if (ready && EndedByInterrupt(status)) TakeInterruptAsCancel();
  const bool ran = ready && !LowLevel::interrupted;
  std::string failure = !ran ? "" : !refused.empty() ? refused : TtHFailure(status, transcript);
  std::string made = ran && refused.empty() ? work.MadeHTML() : "";
  // A run that wrote its HTML file has translated the document, whatever
  // tth's exit status, unless tth said it gave up (a fatal line) or did
  // not end by itself; the status is then only worth a warning.
  if (!made.empty() && !failure.empty() && WIFEXITED(status) && FatalLine(transcript).empty()) {
    TermIO::WriteLn();
    TermIO::WriteString("*** WARNING ***");
    TermIO::WriteLn();
    TermIO::WriteString("tth ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                        "; its HTML file was written all the same.");
    TermIO::WriteLn();
    failure.clear();
  }
  // tth may go on after its writes fail (a file-size limit, a full disk)
  // and end as if all were well.
  if (!made.empty() && failure.empty()) {
    const std::string cut = CutShort(made);
    if (!cut.empty()) failure = "tth's HTML file " + htmlname + " was cut short: " + cut + ".";
  }
  if (!failure.empty()) made.clear();
  if (ran && made.empty()) {
    // tth's reason, and what it means for the HTML file.
    if (failure.empty()) failure = "tth wrote no HTML file.";
    if (status == -1 && refused.empty() && UnixCommands::FindProgram(args[0], C::GetStr("unix_path")).empty())
      failure = TtHNotFound(C::GetStr("unix_path"));
    TermIO::WriteLn();
    WriteLines(failure);
    sayNotWritten();
  }
  bool translated = !made.empty();
  if (translated) {
    MendHTML(made);
    // A cancel after tth ended, while its HTML file was mended, keeps the
    // earlier file: it is asked for just before the copy replaces it.
    translated = !TakeCancel(false) && DeliverHTML(made, htmlpath);
    // Commands tth does not know lose their text, but the translation
    // stands: a warning names them once each, after tth's own lines.
    std::vector<std::string> unknown = translated ? UnknownCommands(transcript) : std::vector<std::string>{};
    if (!unknown.empty()) {
      std::string list;
      for (const std::string& name : unknown) list += " " + name;
      TermIO::WriteLn();
      TermIO::WriteString("*** WARNING ***");
      TermIO::WriteLn();
      TermIO::WriteString("tth does not know these commands, and their text may be missing:" + list);
      TermIO::WriteLn();
      TermIO::WriteString("Define them for tth in a file of the input folders, or leave them out.");
      TermIO::WriteLn();
    }
  }
  if (translated) MarkAsBrowserDocument(htmlpath);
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
    std::string name = p.filename().string();
    std::string ext = UpperExtension(name);
    if (ext != "TEX" && ext != "LTX") {
      // A document it does not translate is named, and the run fails,
      // rather than passing over it in silence.
      TermIO::WriteString("Kxweb does not translate " + name + " (it takes .tex and .ltx files).");
      TermIO::WriteLn();
      documentFailed = true;
      continue;
    }
    TeXname = name;
    TeXvol = vol;
    TeXdir = dir;
    if (!CallTtH()) documentFailed = true;
  }
  return Platform::noErr;
}

}  // namespace Kxweb
