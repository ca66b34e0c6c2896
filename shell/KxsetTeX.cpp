// The typesetting task: the format a document asks for, the format's own
// configuration file beside it, the runs of TeX with the typeset-again
// requests typed meanwhile, and the DVI file remembered and viewed; the
// name filters of the open dialogs.
#include <cstdio>
#include <string>

#include "platform/SafeOutput.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tex/TeX.h"
#include "tex/TeXGlobals.h"

namespace Kxset {

namespace {

namespace C = Config;

// Detection looks at this many control words before it gives up.
constexpr int kDetectedWords = 5;
constexpr size_t kMaxControlWord = 16;
constexpr const char* kConfigEnding = ".config";
constexpr size_t kReadBuffer = 4096;

// The run of characters after "%&" up to a blank, tab or line end.
std::string FirstLineFormat(FileIO::FileRecord f) {
  std::string name;
  char c;
  while (FileIO::ReadChar(f, c) && uint8_t(c) > ' ') name += c;
  return name;
}

// The format the first control words of a document name: "\documentclass"
// or "\documentstyle" LaTeX, "\input" and "amstex" AMS-TeX; "" when none
// of the first five words does.
std::string DetectFormat(FileIO::FileRecord f) {
  int counted = 0;
  char c;
  bool have = FileIO::ReadChar(f, c);
  while (have) {
    if (c == '%') {
      while ((have = FileIO::ReadChar(f, c)) && c != '\r' && c != '\n') {
      }
      continue;
    }
    if (c != '\\') {
      have = FileIO::ReadChar(f, c);
      continue;
    }
    std::string word = "\\";
    while ((have = FileIO::ReadChar(f, c)) && c >= 'a' && c <= 'z')
      if (word.size() < kMaxControlWord) word += c;
    // The character that ended the word is used up.
    if (word == "\\documentclass" || word == "\\documentstyle") return "LATEX";
    if (word == "\\input" && have) {
      std::string next;
      char d;
      while (next.size() < 6 && FileIO::ReadChar(f, d)) next += char(LowLevel::mycap[uint8_t(d)]);
      if (next == "AMSTEX") return "AMSTEX";
    }
    if (++counted >= kDetectedWords) return "";
    if (have) have = FileIO::ReadChar(f, c);
  }
  return "";
}

// A format name that could name a file outside the format folders, or
// read as an option, is not used.
bool SafeFormatName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find(':') == std::string::npos &&
         name.find("..") == std::string::npos && name[0] != '-';
}

}  // namespace

std::string ChooseFormat(const std::string& name, int16_t vol, int32_t dir, bool detect,
                         bool& refused) {
  refused = false;
  FileIO::FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, name, vol, dir)) return "";
  // A buffer of its own spares the stream a second status of the file.
  char buffer[kReadBuffer];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  std::string format;
  char c1, c2;
  bool firstLine = FileIO::ReadChar(f, c1) && c1 == '%' && FileIO::ReadChar(f, c2) && c2 == '&';
  if (firstLine) {
    format = FirstLineFormat(f);
    if (!format.empty() && !SafeFormatName(format)) {
      refused = true;
      format.clear();
    }
  } else if (detect) {
    FileIO::SetFilePos(f, 0);
    format = DetectFormat(f);
  }
  FileIO::Close(f);
  return format;
}

void TypesetTeXFile(int16_t item) {
  CloseView();
  TerminalToFront();
  turnoff = false;
  viewaftertex = false;
  texagain = 0;
  cancelledDuringRuns = false;
  auto begin = [] {
    LowLevel::DisableMenusProc();
    LowLevel::WatchCursor();
    LowLevel::nextcheck = 0;
    LowLevel::interrupted = false;
  };
  // The log, DVI and format files go to folders listed once for the
  // leftovers of killed runs.
  const SafeOutput::ScanOnce scan;
  if (item == kINITEXItem) {
    begin();
    TeX::RunTeX("", "");
    LowLevel::ArrowCursor();
    return;
  }
  bool refused = false;
  std::string format =
      ChooseFormat(C::TeXname, KxExtras::currVol, KxExtras::currDir, autodetect, refused);
  if (refused)
    LowLevel::Warning("The format named on the first line is not a plain file name; the ticked "
                      "format is used.");
  if (format.empty()) format = deffmt;
  std::string formatConfig = format + kConfigEnding;
  if (FileIO::FileExists(formatConfig, KxExtras::currVol, KxExtras::currDir)) {
    if (!LoadThisConfig("", formatConfig, KxExtras::currVol, KxExtras::currDir)) return;
    TermIO::WriteLn();
  }
  begin();
  TeX::RunTeX(C::TeXname, format);
  // Reading TeX's answer to an interruption clears the cancel: the
  // series ends all the same.
  while (texagain > 0 && !LowLevel::interrupted && !cancelledDuringRuns) {
    TermIO::ClearTerm();
    --texagain;
    TeX::RunTeX(C::TeXname, format);
  }
  if (TeX::LastHistory() > TeXGlobals::warningissued) documentFailed = true;
  if (TeX::LastTotalPages() > 0 && !C::DVIname.empty()) {
    KxExtras::SetDefaultDir(C::DVIvol, C::DVIdirid);
    if (FileIO::FileExists(C::DVIname, C::DVIvol, C::DVIdirid)) {
      RecentDocs::RememberDoc(RecentDocs::Kind::DVI, C::DVIname, C::DVIvol, C::DVIdirid);
      if (viewaftertex && !LowLevel::interrupted && LoadConfig(C::viewconfig)) ViewDVIFile(true);
    }
  }
  LowLevel::ArrowCursor();
}

// ---- Filters ----

bool MatchingExtension(std::string_view name, std::string_view ext) {
  if (ext.empty()) return true;
  if (name.size() < ext.size()) return false;
  std::string_view tail = name.substr(name.size() - ext.size());
  for (size_t i = 0; i < ext.size(); ++i)
    if (LowLevel::mycap[uint8_t(tail[i])] != LowLevel::mycap[uint8_t(ext[i])]) return false;
  return true;
}

bool DVIFilter(const std::string& name) { return name.size() > 4 && MatchingExtension(name, ".dvi"); }

bool PSFilter(const std::string& name) {
  return (name.size() >= 4 && MatchingExtension(name, ".ps")) ||
         (name.size() > 4 && MatchingExtension(name, ".eps")) ||
         (name.size() > 5 && MatchingExtension(name, ".epsf"));
}

bool TeXFilter(const std::string& name) {
  for (const auto& node : C::suffixlist)
    if (!node.str.empty() && MatchingExtension(name, node.str)) return true;
  return false;
}

bool ExtensionFilter(const std::string& name) { return MatchingExtension(name, shell.currext); }

}  // namespace Kxset
