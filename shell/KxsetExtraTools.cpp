// The user's own Tools items from extra_tools: an application asked to
// open the current TeX, DVI or PostScript file, or a Unix command run in
// that file's folder with the file's name put in for "%f" and "%b".
//
// A command without shell syntax is run by its argument vector: its words
// with the names put in as they are, so that no name is ever read by a
// shell. A command that needs a shell (pipes, redirections, quotes,
// variables) gets each name quoted; a line too long to hold the quoted
// names is refused rather than cut.
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appshell/ShellCommon.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/Convert.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "viewer/DVIReader.h"
#include "viewer/DVItoMac.h"

namespace Kxset {

namespace {

namespace C = Config;

const Platform::OSType kUnixSignature = Platform::FourCC("unix");
const Platform::OSType kAnyType = Platform::FourCC("****");
constexpr size_t kSignatureChars = 4;
constexpr size_t kHexSignatureChars = 9;
constexpr size_t kMaxName = 64;
constexpr size_t kMaxCommand = 512;
constexpr size_t kMaxToolItemText = 63;
constexpr const char* kQuietWord = "quiet ";
constexpr const char* kBadEntryName = "BAD ENTRY";
// Characters that give a command line shell syntax.
constexpr const char* kShellSyntax = "|&;<>()$`\\\"'*?[]#~{}\n";

bool Option() { return (shell.modifiers & Platform::optionKey) != 0; }

// The next field of an entry from `at`: up to the next comma (false when
// there is none) or to the end.
bool NextField(const std::string& entry, size_t& at, std::string& field) {
  size_t comma = entry.find(',', at);
  field = entry.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
  at = comma == std::string::npos ? entry.size() : comma + 1;
  return comma != std::string::npos;
}

bool KnownSuffix(const std::string& s) {
  return s == "*" || LowLevel::Match(s, "tex") || LowLevel::Match(s, "dvi") || LowLevel::Match(s, "ps");
}

// A name as a shell reads it back unchanged.
std::string ShellQuoted(const std::string& name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file name given to a command: one that begins with "-" is not taken
// for an option.
std::string AsArgument(const std::string& name) { return !name.empty() && name[0] == '-' ? "./" + name : name; }

std::string WithoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The page last shown or printed, 1 before any.
std::string PageNumber() { return std::to_string(std::max<int16_t>(DVIReader::LastDVIPage(), 1)); }

// The current document of a kind letter, with its extension replaced by
// suffix2 when given (empty when that file does not exist).
struct Candidate {
  std::string name;
  int16_t vol = 0;
  int32_t dir = 0;
};
Candidate Document(char kind, const std::string& suffix2) {
  Candidate c;
  if (kind == 't') c = {C::TeXname, C::TeXvol, C::TeXdirid};
  if (kind == 'd') c = {C::DVIname, C::DVIvol, C::DVIdirid};
  if (kind == 'p') c = {C::PSname, C::PSvol, C::PSdirid};
  if (!suffix2.empty() && !GetFileExtn(c.name).empty()) ReplaceSuffix(suffix2, c.vol, c.dir, c.name);
  return c;
}

// The file an entry works on (none when its suffix is empty); `ext` the
// extension the file dialog asks for.
Candidate ToolFile(const ToolEntry& tool, std::string& ext, std::string& tried) {
  Candidate file;
  if (tool.suffix.empty()) return file;
  char kind = char(std::tolower(static_cast<unsigned char>(tool.suffix[0])));
  bool any = tool.suffix == "*";
  const struct {
    char kind;
    const char* ext;
  } kinds[] = {{'t', ".tex"}, {'d', ".dvi"}, {'p', ".ps"}};
  for (const auto& k : kinds) {
    if ((kind == k.kind || any) && file.name.empty()) {
      Candidate c = Document(k.kind, tool.suffix2);
      if (tried.empty()) tried = k.kind == 't' ? C::TeXname : k.kind == 'd' ? C::DVIname : C::PSname;
      if (!c.name.empty()) {
        file = c;
        ext = k.ext;
      } else if (!any) {
        ext = k.ext;
      }
    }
  }
  if (!tool.suffix2.empty()) ext = "." + tool.suffix2;
  return file;
}

// The file chosen in the dialog becomes the current document of its kind.
void MakeChosenCurrent(const FileIO::FileLocation& loc) {
  std::string ext = GetFileExtn(loc.name);
  RecentDocs::Kind kind;
  if (LowLevel::Match(ext, "dvi")) {
    C::DVIname = loc.name, C::DVIvol = loc.vol, C::DVIdirid = loc.dir;
    kind = RecentDocs::Kind::DVI;
  } else if (LowLevel::Match(ext, "ps")) {
    C::PSname = loc.name, C::PSvol = loc.vol, C::PSdirid = loc.dir;
    kind = RecentDocs::Kind::PS;
  } else if (std::any_of(C::suffixlist.begin(), C::suffixlist.end(),
                         [&ext](const auto& n) { return LowLevel::Match("." + ext, n.str); })) {
    C::TeXname = loc.name, C::TeXvol = loc.vol, C::TeXdirid = loc.dir;
    kind = RecentDocs::Kind::TeX;
  } else {
    return;
  }
  RecentDocs::RememberDoc(kind, loc.name, loc.vol, loc.dir);
}

// The command of a Unix entry for one file: an argument vector when the
// command has no shell syntax, else a shell line with quoted names.
struct Command {
  std::vector<std::string> argv;
  std::string line;  // the shell line, or the words as shown
  bool viaShell = false;
};
// The program a command runs, as its message names it: the first word
// (without its quotes) of a shell line.
std::string CommandName(const Command& cmd) {
  if (!cmd.viaShell) return cmd.argv.empty() ? std::string() : cmd.argv[0];
  const std::vector<std::string> words = UnixCommands::CommandWords(cmd.line);
  std::string name = words.empty() ? cmd.line : words[0];
  std::erase_if(name, [](char c) { return c == '\'' || c == '"'; });
  return name;
}

bool BuildCommand(const std::string& command, const std::string& full, const std::string& base,
                  Command& out) {
  out.viaShell = command.find_first_of(kShellSyntax) != std::string::npos;
  if (out.viaShell) {
    bool named = !full.empty();
    out.line = DoSubstitutions(command, named ? ShellQuoted(AsArgument(full)) : "",
                               named ? ShellQuoted(AsArgument(base)) : "");
    return out.line.size() <= kMaxCommand;
  }
  size_t at = 0;
  for (;;) {
    at = command.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    size_t end = command.find(' ', at);
    std::string word = command.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A word that starts with a name keeps a leading "-" from looking
    // like an option.
    bool startsWithName = word.size() >= 2 && word[0] == '%' && (word[1] == 'f' || word[1] == 'b');
    std::string f = startsWithName ? AsArgument(full) : full;
    std::string b = startsWithName ? AsArgument(base) : base;
    out.argv.push_back(DoSubstitutions(word, f, b));
    out.line += (out.line.empty() ? "" : " ") + ShellQuoted(out.argv.back());
    if (end == std::string::npos) break;
    at = end;
  }
  return !out.argv.empty();
}

bool RunUnixEntry(const ToolEntry& tool, const Candidate& file, const std::string& fileExt) {
  std::string command = tool.command;
  const std::string quiet = kQuietWord;
  bool echo = !(command.size() >= quiet.size() && LowLevel::Match(command.substr(0, quiet.size()), quiet));
  if (!echo) command.replace(0, quiet.size(), quiet.size(), ' ');
  if (echo) TerminalToFront();
  LowLevel::DisableMenusProc();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  std::string full = file.name;
  Command cmd;
  if (!BuildCommand(command, full, WithoutExtension(file.name), cmd)) {
    Platform::SysBeep(ShellCommon::kBeepDuration);
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString(cmd.viaShell ? "Unix command too long: " : "Empty Unix command: ");
    TermIO::WriteString(command);
    TermIO::WriteLn();
    return false;
  }
  if (echo) {
    TermIO::WriteString("Calling Unix command: " + cmd.line);
    TermIO::WriteLn();
  }
  if (!file.name.empty()) {
    KxExtras::SetDefaultDir(file.vol, file.dir);
    if (echo) {
      TermIO::WriteString("Current directory: ");
      TermIO::WritePath(KxExtras::PathFromDirID(file.vol, file.dir));
      TermIO::WriteLn();
      TermIO::WriteLn();
    }
  } else if (echo) {
    TermIO::WriteLn();
  }
  LowLevel::WatchCursor();
  int status = cmd.viaShell ? UnixCommands::CallUnixCommand(cmd.line, echo)
                            : UnixCommands::CallUnixProgram(cmd.argv, C::GetStr("unix_path"), echo);
  LowLevel::ArrowCursor();
  // The command's last line ends here when its output did not end it: a
  // console shows only whole lines, and what comes next starts a line.
  // A quiet command leaves the terminal as it was.
  if (echo && TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  // A command that could not run, or that says it failed, fails the
  // tool (a cancel has said so already).
  if (!LowLevel::interrupted && (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    const std::string name = CommandName(cmd);
    TermIO::WriteString("The command " +
                        (cmd.viaShell ? UnixCommands::DescribeShellEnd(name, status)
                                      : UnixCommands::DescribeEnd(name, status)) +
                        ".");
    TermIO::WriteLn();
    return false;
  }
  if (!file.name.empty() && !LowLevel::interrupted) {
    bool texFile = std::any_of(C::suffixlist.begin(), C::suffixlist.end(),
                               [&fileExt](const auto& n) { return LowLevel::Match(fileExt, n.str); });
    if (texFile) SetDVIFile(file.name, file.vol, file.dir);
    if (texFile || LowLevel::Match(fileExt, ".dvi")) SetPSFile(file.name, file.vol, file.dir);
  }
  return true;
}

// Builds one extra item: its text set after it is added, so that no
// character of the name acts on the menu.
void AppendItem(const std::string& text, bool enabled) {
  Platform::GetMenu(kToolsMenu)->items.push_back({"NUL", enabled});
  ShellCommon::SetItemText(kToolsMenu, ShellCommon::CountItems(kToolsMenu), text);
}

}  // namespace

bool ToolEntry::IsUnix() const { return signature == kUnixSignature; }

bool StringToSig(const std::string& text, Platform::OSType& signature) {
  if (text.size() == kSignatureChars) {
    signature = Platform::OSType(uint8_t(text[0])) << 24 | Platform::OSType(uint8_t(text[1])) << 16 |
                Platform::OSType(uint8_t(text[2])) << 8 | Platform::OSType(uint8_t(text[3]));
    return true;
  }
  int32_t n;
  if (text.size() == kHexSignatureChars && text[0] == '$' && Convert::StrToHexLong(text.substr(1), n)) {
    signature = Platform::OSType(n);
    return true;
  }
  return false;
}

void BadToolEntry(const std::string& problem, const std::string& text) {
  Platform::SysBeep(ShellCommon::kBeepDuration);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("*** WARNING ***");
  TermIO::WriteLn();
  TermIO::WriteString(problem + " in extra_tools entry: " + text);
  TermIO::WriteLn();
}

bool ExtractToolData(const std::string& entry, ToolEntry& tool, bool report) {
  tool = ToolEntry{};
  auto bad = [&](const char* problem, const std::string& text) {
    if (report) BadToolEntry(problem, text);
    return false;
  };
  size_t at = 0;
  std::string field;
  if (!NextField(entry, at, field)) return bad("Missing signature", entry);
  if (!StringToSig(field, tool.signature)) return bad("Bad signature", entry);
  if (LowLevel::Match(field, "unix")) {
    tool.signature = kUnixSignature;
    if (at == entry.size()) return bad("Missing Unix command", entry);
    bool more = NextField(entry, at, tool.command);
    if (!more) return true;
  }
  if (at == entry.size()) return bad("Missing name", entry);
  bool more = NextField(entry, at, tool.name);
  tool.name.resize(std::min(tool.name.size(), kMaxName));
  if (!more) return true;
  more = NextField(entry, at, tool.suffix);
  if (!tool.suffix.empty() && !KnownSuffix(tool.suffix)) return bad("Unknown suffix", tool.suffix);
  if (more) tool.suffix2 = entry.substr(at);
  return true;
}

std::string DoSubstitutions(const std::string& command, const std::string& fullName,
                            const std::string& baseName) {
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '%' || i + 1 == command.size()) {
      out += command[i];
      continue;
    }
    char c = command[++i];
    switch (c) {
      case '%': out += '%'; break;
      case 'b': out += baseName; break;
      case 'c': out += ','; break;
      case 'f': out += fullName; break;
      case 'p': out += PageNumber(); break;
      default:
        out += '%';
        out += c;
        break;
    }
  }
  return out;
}

void AddTools() {
  numtools = 0;
  auto& list = C::toollist;
  if (list.empty()) return;
  // A later entry of a name replaces the earlier one in its place.
  for (size_t k = 0; k < list.size(); ++k) {
    ToolEntry later;
    if (list[k].str.empty() || !ExtractToolData(list[k].str, later, false)) continue;
    for (size_t j = 0; j < k; ++j) {
      ToolEntry earlier;
      if (list[j].str.empty() || !ExtractToolData(list[j].str, earlier, false)) continue;
      if (earlier.name == later.name) {
        list[j] = list[k];
        list.erase(list.begin() + std::ptrdiff_t(k));
        --k;
        break;
      }
    }
  }
  Platform::GetMenu(kToolsMenu)->items.push_back({ShellCommon::kSeparator, false});
  for (const auto& node : list) {
    ++numtools;
    if (node.str.empty()) {
      Platform::GetMenu(kToolsMenu)->items.push_back({ShellCommon::kSeparator, false});
      continue;
    }
    ToolEntry tool;
    bool good = ExtractToolData(node.str, tool, true);
    AppendItem(good ? tool.name : kBadEntryName, good);
  }
}

void RebuildTools() {
  if (!C::newtoollist) return;
  C::newtoollist = false;
  auto& items = Platform::GetMenu(kToolsMenu)->items;
  if (items.size() >= size_t(kToolsSeparatorItem)) items.resize(size_t(kToolsSeparatorItem - 1));
  AddTools();
}

void UpdateExtraTools(bool option) {
  for (int16_t k = 0; k < numtools && size_t(k) < C::toollist.size(); ++k) {
    const std::string& entry = C::toollist[size_t(k)].str;
    int16_t item = int16_t(kToolsSeparatorItem + 1 + k);
    if (entry.empty() || item > ShellCommon::CountItems(kToolsMenu)) continue;
    ToolEntry tool;
    if (!ExtractToolData(entry, tool, false)) {
      ShellCommon::EnableItem(kToolsMenu, item, false);
      continue;
    }
    ShellCommon::EnableItem(kToolsMenu, item, true);
    if (tool.suffix.empty()) continue;
    std::string ext, tried;
    Candidate file = ToolFile(tool, ext, tried);
    std::string text = file.name.empty() || option ? tool.name + "\xC9" : tool.name + " " + file.name;
    ShellCommon::SetItemText(kToolsMenu, item, text.substr(0, kMaxToolItemText));
    ShellCommon::SetItemOption(kToolsMenu, item, option);
  }
}

bool RunTool(const ToolEntry& tool, bool fromMenu) {
  std::string ext, tried;
  Candidate file = ToolFile(tool, ext, tried);
  if (!tool.suffix.empty()) {
    if (fromMenu && (file.name.empty() || Option())) {
      FileIO::openTitle = "Select";
      FileIO::openMsg = '!';
      FileIO::FileLocation loc;
      std::string wanted = ext;
      auto filter = [wanted](const std::string& name) {
        return wanted.empty() || (name.size() >= wanted.size() &&
                                  LowLevel::Match(name.substr(name.size() - wanted.size()), wanted));
      };
      if (!FileIO::GetFile(kAnyType, "Select " + (ext.empty() ? std::string("any") : ext) + " file",
                           nullptr, filter, loc))
        return false;
      file = {loc.name, loc.vol, loc.dir};
      ext = "." + GetFileExtn(loc.name);
      MakeChosenCurrent(loc);
    } else if (file.name.empty() || !FileIO::FileExists(file.name, file.vol, file.dir)) {
      LowLevel::Warning4("File not found: ", file.name.empty() ? tried : file.name, "", "");
      return false;
    }
    KxExtras::SetDefaultDir(file.vol, file.dir);
  }
  if (tool.IsUnix()) return RunUnixEntry(tool, file, ext);
  // The text editor's signature opens the file as Edit > Edit does: with
  // the program text_editor names, else $VISUAL or $EDITOR.
  if (tool.signature == KxExtras::textcreator) {
    KxExtras::EditDocument(file.name, file.vol, file.dir, 0);
    return true;
  }
  std::string app;
  int16_t vol;
  int32_t dir;
  if (KxExtras::FindApp(tool.signature, app, vol, dir))
    KxExtras::SendOpenDoc(file.name, "", app, vol, dir, file.vol, file.dir, 0);
  return true;
}

}  // namespace Kxset
