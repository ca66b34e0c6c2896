#include "postscript/DVItoPS.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "document/PrintSession.h"
#include "platform/PrintDelivery.h"
#include "platform/SignalCleanup.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "postscript/DVIPS.h"
#include "support/ByteReader.h"
#include "support/Config.h"
#include "support/DVIDecoder.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/MakeRequests.h"
#include "support/Prefs.h"
#include "support/PrintOptions.h"
#include "support/QDPrinting.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace DVItoPS {

namespace {

constexpr int kDeleteRetries = 100;
constexpr int kPassesAfterQuit = 5;
// How often one request is handed to the font application.
constexpr int kMaxSends = 3;
constexpr auto kWaitPause = std::chrono::milliseconds(20);
// The longest wait for a font the font application is asked to make
// (ticks): five minutes.
constexpr uint32_t kMakeFontTicks = 5 * 60 * 60;
constexpr double kPointsPerInch = 72.0;

// A file named by the user's -o that is there already is replaced only
// when the user says so. The DVI file itself is not asked about: the
// converter refuses to write over its input.
bool MayWriteOutput(const std::string& name, const FileIO::FileLocation& dvi) {
  if (name.empty() || name[0] == '!' || name[0] == '|') return true;
  const std::string path = FileIO::UnixPathOf(name, dvi.vol, dvi.dir);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  std::error_code ec;
  if (std::filesystem::equivalent(path, FileIO::UnixPathOf(dvi.name, dvi.vol, dvi.dir), ec)) return true;
  return LowLevel::ReplaceFile(path);
}

bool requestwaiting(const std::string& request) {
  std::FILE* f = KxFiles::kxopen(request.c_str(), "rb");
  if (!f) return false;
  KxFiles::kxclose(f);
  return true;
}

}  // namespace

void MakeMissingPK(const std::string& line, const std::function<bool()>& made) {
  std::string app;
  int16_t vol;
  int32_t dir;
  if (!KxExtras::FindApp(Config::mfapp, app, vol, dir)) return;
  // A request file of its own: other runs in this folder write theirs.
  const std::string request = MakeRequests::Write(line);
  if (request.empty()) return;
  std::istringstream words(line);
  std::string first, font, dpi;
  words >> first >> font >> dpi;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("Calling " + app + " to create " + font + "." + dpi + "pk");
  TermIO::WriteLn();
  int16_t curvol;
  int32_t curdir;
  KxExtras::GetCurrDir(curvol, curdir);
  if (!KxExtras::SendOpenDoc(request, "", app, vol, dir, curvol, curdir, 0)) {
    KxFiles::kxremove(request.c_str());
    return;
  }
  bool quit = false;
  const uint32_t started = Platform::TickCount();
  for (int sends = 1;;) {
    LowLevel::EventProc();
    if (LowLevel::interrupted || made()) break;
    // The font application removes the request file when it has handled
    // the request, made or not; the wait also has its limit.
    if (!requestwaiting(request) || Platform::TickCount() - started > kMakeFontTicks) break;
    if (!KxExtras::KnownProcess(Config::mfapp)) {
      // It quit without taking the request up (it was handed to an
      // instance that was ending its work for another run): asked again.
      if (sends < kMaxSends && KxExtras::SendOpenDoc(request, "", app, vol, dir, curvol, curdir, 0)) {
        ++sends;
        continue;
      }
      quit = true;
      break;
    }
    std::this_thread::sleep_for(kWaitPause);
  }
  for (int i = 0; i < kDeleteRetries && KxFiles::kxremove(request.c_str()) != 0; ++i) {
    std::FILE* still = KxFiles::kxopen(request.c_str(), "rb");
    if (!still) break;
    KxFiles::kxclose(still);
    if (LowLevel::interrupted) break;
    LowLevel::EventProc();
    std::this_thread::sleep_for(kWaitPause);
  }
  if (quit)
    for (int i = 0; i < kPassesAfterQuit; ++i) LowLevel::EventProc();
  // A font application that still runs in front gives the front back.
  KxExtras::ComeBackToFront(Config::mfapp);
  LowLevel::UpdateProc();
}

void AddMissingPK(const std::string& line) {
  if (Config::missfontfile.empty()) return;
  TermIO::WriteString("Appending font creation command to " + Config::missfontfile);
  TermIO::WriteLn();
  const MakeRequests::Appended result = MakeRequests::AppendMissing(line);
  if (result != MakeRequests::Appended::done)
    LowLevel::Warning4(result == MakeRequests::Appended::cannotAppend ? "Could not append to file: "
                                                                      : "Could not create file: ",
                       Config::missfontfile, "", "");
}

}  // namespace DVItoPS

// ---- The converter caller ----

namespace DVItoPS {

std::function<void(const std::string& name, int16_t vol, int32_t dir)> WrotePSFile;

// The options pop-up: its title, then a converter option on each item,
// its first word the text added to the options (a word holding "<" is a
// place to type over), the rest a reminder of what it does.
// (Characters rather than pointers: the table needs no relocation when
// the program is loaded.)
constexpr char kOptionChoices[][46] = {
    "Options",
    "-A  odd pages only",
    "-B  even pages only",
    "-c<copies>  copies of each page",
    "-C<copies>  collated copies",
    "-D<dpi>  resolution",
    "-E  an EPSF file with a tight bounding box",
    "-h<file>  a header file",
    "-k  crop marks",
    "-l<page>  the last page",
    "-m  manual feed",
    "-mode <mode>  METAFONT mode for missing fonts",
    "-n<count>  at most so many pages",
    "-O<h,v>  page offset",
    "-p<page>  the first page",
    "-pp<list>  pages of a list",
    "-r  reverse order",
    "-s  each page in a save/restore",
    "-t<paper>  paper format or landscape",
    "-T<w,h>  paper size",
    "-x<mag>  magnification",
    "-z  hypertext links",
    "-Z  compressed bitmap fonts",
};
constexpr size_t kMaxOptionWord = 64;

// Adds the first word of a pop-up choice to the option text, after a
// blank; a word with "<" is selected from there on, so that typing
// replaces the placeholder; otherwise the insertion point goes to the end.
void AddChosenOption(Platform::DialogItem& text, int choice) {
  if (choice < 2 || choice > int(std::size(kOptionChoices))) return;
  std::string item = kOptionChoices[choice - 1];
  size_t from = item.find_first_not_of(' ');
  if (from == std::string::npos) return;
  std::string word = item.substr(from, std::min(item.find(' ', from), item.size()) - from);
  if (word.size() > kMaxOptionWord) word.resize(kMaxOptionWord);
  if (!text.title.empty()) text.title += ' ';
  size_t start = text.title.size();
  text.title += word;
  size_t lt = word.find('<');
  if (lt == std::string::npos) {
    text.selStart = text.selEnd = -1;
  } else {
    text.selStart = int(start + lt);
    text.selEnd = int(text.title.size());
  }
}

namespace {

constexpr int kMaxOptionWords = 17;
constexpr size_t kMaxArgument = 63;
constexpr const char* kLandscapeWord = "landscape";
constexpr int kTicksPerSecond = 60;
constexpr int kPrefMakeFonts = 210;
const char* const kBanner = "This is dvips 5.86d (Kxset's DVI-to-PostScript converter)";

// The pages of a DVI file: each page's \count0, and the magnification.
struct Outline {
  std::vector<int32_t> counts;
  int32_t mag = 1000;
};

// Reads `n` bytes at `at` of the file; false when it ends before.
bool ReadAt(std::FILE* f, int64_t at, unsigned char* to, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t k = pread(fileno(f), to + got, n - got, static_cast<off_t>(at + static_cast<int64_t>(got)));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

// Reads the postamble and follows the back pointers, reading only those
// places of the file; false with a Warning when the file is not a
// readable DVI file.
bool ReadOutline(const std::string& name, Outline& out) {
  constexpr size_t kFirstTail = 4096;
  KxFiles::Stream f(KxFiles::kxopen(name.c_str(), "rb"));
  if (!f) {
    LowLevel::Warning4("Could not open DVI file: ", name, "", "");
    return false;
  }
  auto bad = [&name] {
    LowLevel::Warning4("Bad DVI file: ", name, "", "");
    return false;
  };
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || st.st_size <= 0) return bad();
  const uint64_t size = uint64_t(st.st_size);
  // The bytes at `at`, `n` of them, as a cursor that names the file's places.
  std::vector<uint8_t> bytes;
  auto read = [&](uint64_t at, size_t n) -> std::optional<ByteReader::Cursor> {
    bytes.resize(n);
    if (!ReadAt(f.get(), int64_t(at), bytes.data(), n)) return std::nullopt;
    return ByteReader::Cursor(bytes, 0, size_t(at));
  };
  try {
    // The end of the file, a larger window while the padding fills it.
    DVIDecoder::Tail tail;
    for (size_t n = kFirstTail;; n *= 2) {
      n = size_t(std::min<uint64_t>(n, size));
      if (!read(size - n, n)) return bad();
      try {
        tail = DVIDecoder::FindPostamble(bytes, size);
        break;
      } catch (const DVIDecoder::BadTail& e) {
        if (e.fault != DVIDecoder::TailFault::kWindow) throw;
      }
    }
    auto c = read(uint64_t(tail.post), size_t(DVIFormat::kPostLength));
    if (!c) return bad();
    DVIDecoder::Post post = DVIDecoder::ReadPostCommand(*c);
    out.mag = post.mag;
    int32_t bop = post.lastbop;
    out.counts.clear();
    while (bop != -1) {
      if (bop < 0 || uint64_t(bop) + DVIFormat::kBopLength > size || out.counts.size() >= post.pages) return bad();
      c = read(uint64_t(bop), size_t(DVIFormat::kBopLength));
      if (!c || c->Byte("bop") != DVIFormat::kBop) return bad();
      DVIDecoder::Bop b = DVIDecoder::ReadBop(*c);
      out.counts.push_back(b.counts[0]);
      if (b.back >= bop) return bad();
      bop = b.back;
    }
  } catch (const DVIDecoder::BadTail&) {
    return bad();
  } catch (const ByteReader::Truncated&) {
    return bad();
  }
  std::reverse(out.counts.begin(), out.counts.end());
  return true;
}

bool Exists(const std::string& name, int16_t vol, int32_t dir) {
  FileIO::FileLocation loc;
  return FileIO::FileFound(name, vol, dir, loc);
}

// The page label: the page number, "/[", its \count0 and "]".
std::string PageLabel(const Outline& o, int page) {
  return std::to_string(page) + "/[" + std::to_string(o.counts[static_cast<size_t>(page - 1)]) + "]";
}

// The PostScript file beside the DVI file, named after it.
void PSBeside(Documents& docs) {
  docs.ps.name = MakePSName(docs.dvi.name);
  docs.ps.vol = docs.dvi.vol;
  docs.ps.dir = docs.dvi.dir;
}

// The save dialog of an option-click on Save: the PostScript file goes
// where the user says. False when the dialog is cancelled.
bool SaveAs(Documents& docs, std::string& pspath) {
  KxExtras::SetDefaultDir(docs.dvi.vol, docs.dvi.dir);
  FileIO::FileLocation loc;
  bool chosen = FileIO::PutFile("Save PostScript", MakePSName(docs.dvi.name), nullptr, loc);
  LowLevel::UpdateProc();
  if (!chosen) return false;
  docs.ps.name = loc.name;
  docs.ps.vol = loc.vol;
  docs.ps.dir = loc.dir;
  // The converter runs in the DVI file's folder: another folder is named
  // in front of the file, as a path the converter opens.
  std::string folder = KxExtras::UnixDirPath(loc.vol, loc.dir);
  pspath = folder == KxExtras::UnixDirPath(docs.dvi.vol, docs.dvi.dir) ? "" : folder + "/";
  return true;
}

// The options dialog: its pages and switches go to the run's options, and
// its switches and the paper's orientation are also kept in the session's
// for the next run (making missing fonts in the preferences too). False
// when it is cancelled.
bool OptionsDialog(const Outline& o, PrintOptions::Options& options, int& first, int& final, bool& toprinter,
                   bool& toPDF, std::string& pspath, Documents& docs, RunSwitches::Switches& session) {
  using Platform::DialogItem;
  using Platform::ItemKind;
  const int last = static_cast<int>(o.counts.size());
  Platform::Dialog d;
  d.id = kOptionsDialog;
  d.items = {DialogItem{ItemKind::Button, toprinter ? "Print" : "Save"},
             DialogItem{ItemKind::Button, "Cancel"},
             DialogItem{ItemKind::StaticText, "DVI to PostScript"},
             DialogItem{ItemKind::ScrollBar, ""},
             DialogItem{ItemKind::ScrollBar, ""},
             DialogItem{ItemKind::StaticText, ""},
             DialogItem{ItemKind::StaticText, ""},
             DialogItem{ItemKind::StaticText, "First page:"},
             DialogItem{ItemKind::StaticText, "Final page:"},
             DialogItem{ItemKind::CheckBox, "Landscape"},
             DialogItem{ItemKind::CheckBox, "Reverse page order"},
             DialogItem{ItemKind::CheckBox, "Compress bitmap fonts"},
             DialogItem{ItemKind::CheckBox, "Manual feed"},
             DialogItem{ItemKind::CheckBox, "Statistics"},
             DialogItem{ItemKind::CheckBox, "Make missing fonts"},
             DialogItem{ItemKind::RadioButton, "Print"},
             DialogItem{ItemKind::RadioButton, "File"},
             DialogItem{ItemKind::EditText, options.converteropts},
             DialogItem{ItemKind::PopUp, ""},
             DialogItem{ItemKind::RadioButton, Platform::kPDFFileChoice}};
  d.title = "DVI to PostScript";
  // The labels of the rows that have none, after the numbered items so
  // that those keep their numbers.
  constexpr int kDestinationText = 21, kSwitchText = 22, kOptionText = 23;
  for (const char* label : {"Destination:", "Options:", "dvips options:"})
    d.items.push_back(DialogItem{ItemKind::StaticText, label});
  // Rows as a frontend lays them out: each page bar between its label and
  // the page it shows, the destination, the switches, the option text
  // with its pop-up, each after its label; the heading is the title.
  constexpr int kFirstRow = 1, kFinalRow = 2, kDestinationRow = 3, kSwitchRow = 4, kOptionRow = 5;
  constexpr int kHeading = 3, kFirstPageText = 8, kFinalPageText = 9;
  d.Item(kHeading).row = -1;
  for (auto [row, items] :
       {std::pair{kFirstRow, std::vector<int>{kFirstPageText, kOptFirstBar, kOptFirstLabel}},
        std::pair{kFinalRow, std::vector<int>{kFinalPageText, kOptFinalBar, kOptFinalLabel}},
        std::pair{kDestinationRow, std::vector<int>{kDestinationText, kOptPrint, kOptFile, kOptPDF}},
        std::pair{kSwitchRow, std::vector<int>{kSwitchText, kOptLandscape, kOptReverse, kOptCompress,
                                               kOptManualFeed, kOptStats, kOptMakeFonts}},
        std::pair{kOptionRow, std::vector<int>{kOptionText, kOptText, kOptPopUp}}})
    for (int item : items) d.Item(item).row = row;
  d.Item(kOptPopUp).choices.assign(std::begin(kOptionChoices), std::end(kOptionChoices));
  d.Item(kOptPopUp).value = 1;
  d.defaultItem = kOptOK;
  d.keyboardFocus = kOptText;
  bool landscape = options.Landscape();
  d.Item(kOptLandscape).value = landscape;
  d.Item(kOptReverse).value = options.reverse;
  d.Item(kOptCompress).value = options.compress;
  d.Item(kOptManualFeed).value = options.manualfeed;
  d.Item(kOptStats).value = options.stats;
  d.Item(kOptMakeFonts).value = options.makemissingfont;
  d.Item(kOptPrint).value = toprinter;
  d.Item(kOptFile).value = !toprinter;
  for (int bar : {kOptFirstBar, kOptFinalBar}) {
    d.Item(bar).minimum = 1;
    d.Item(bar).maximum = last;
  }
  d.Item(kOptFirstBar).value = 1;
  d.Item(kOptFinalBar).value = last;
  auto labels = [&] {
    d.Item(kOptFirstLabel).title = PageLabel(o, d.Item(kOptFirstBar).value);
    d.Item(kOptFinalLabel).title = PageLabel(o, d.Item(kOptFinalBar).value);
  };
  labels();
  LowLevel::DisableMenusProc();
  // An option-click on Save asks where the file goes, and saves there.
  bool savedAs = false;
  auto filter = [&](Platform::Dialog& dlg, Platform::EventRecord& ev, int& item) {

    if (ev.what == Platform::mouseDown && ev.message == uint32_t(kOptOK) &&
        (ev.modifiers & Platform::optionKey) != 0 && dlg.Item(kOptFile).value != 0) {
      savedAs = SaveAs(docs, pspath);
      item = savedAs ? kOptOK : 0;
      return true;
    }
    return LowLevel::DlgFilter(dlg, ev, item);
  };
  for (;;) {
    int item = Platform::ModalDialog(d, filter);
    switch (item) {
      case kOptFirstBar:
      case kOptFinalBar:
        // The first page stays between 1 and the final page, the final
        // page between the first page and the last.
        if (item == kOptFirstBar)
          d.Item(kOptFirstBar).value = std::clamp(d.Item(kOptFirstBar).value, 1, d.Item(kOptFinalBar).value);
        else
          d.Item(kOptFinalBar).value = std::clamp(d.Item(kOptFinalBar).value, d.Item(kOptFirstBar).value, last);
        labels();
        break;
      case kOptPopUp:
        AddChosenOption(d.Item(kOptText), d.Item(kOptPopUp).value);
        d.Item(kOptPopUp).value = 1;
        break;
      case kOptLandscape: case kOptReverse: case kOptCompress: case kOptManualFeed: case kOptStats:
      case kOptMakeFonts:
        d.Item(item).value = !d.Item(item).value;
        break;
      case kOptPrint:
      case kOptFile:
      case kOptPDF:
        d.Item(kOptPrint).value = item == kOptPrint;
        d.Item(kOptFile).value = item == kOptFile;
        d.Item(kOptPDF).value = item == kOptPDF;
        d.Item(kOptOK).title = item == kOptPrint ? "Print" : "Save";
        break;
      case kOptOK: {
        toprinter = d.Item(kOptPrint).value != 0;
        toPDF = d.Item(kOptPDF).value != 0;
        if (!toprinter && !toPDF && !savedAs) {
          PSBeside(docs);
          pspath.clear();
        }
        if ((d.Item(kOptLandscape).value != 0) != landscape) {
          options.Turn();
          session.paperturned = !session.paperturned;
        }
        options.manualfeed = session.manualfeed = d.Item(kOptManualFeed).value != 0;
        options.compress = session.compress = d.Item(kOptCompress).value != 0;
        options.reverse = session.reverse = d.Item(kOptReverse).value != 0;
        options.stats = session.stats = d.Item(kOptStats).value != 0;
        options.makemissingfont = session.makemissingfont = d.Item(kOptMakeFonts).value != 0;
        Prefs::PutPrefSTR(kPrefMakeFonts, "make_missing_fonts", session.makemissingfont ? "T" : "F");
        options.converteropts = d.Item(kOptText).title;
        first = d.Item(kOptFirstBar).value;
        final = d.Item(kOptFinalBar).value;
        return true;
      }
      case kOptCancel:
        return false;
      default:
        break;
    }
  }
}

// The words of the option string, in the order they are given.
// The words of an option line, split at blanks; a part of a word in
// double or single quotes keeps its blanks ("-pp" "1-3, 5").
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      else w += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(w.substr(0, kMaxArgument));
      w.clear();
      inWord = false;
    } else {
      w += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(w.substr(0, kMaxArgument));
  return out;
}

// Whether the user's words choose the paper themselves (-t PAPER, -T);
// "-t landscape" only turns it.
bool NamesPaper(const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-' || (w[1] != 't' && w[1] != 'T')) continue;
    const std::string value = w.size() > 2 ? w.substr(2) : i + 1 < words.size() ? words[i + 1] : "";
    if (w[1] == 'T' || value != kLandscapeWord) return true;
  }
  return false;
}

// The option line without its "-t landscape" words, and whether it had
// them: the dialog turns its own paper for them, as its Landscape box
// does, since the converter takes no -T and "-t landscape" together and
// without a -T would use its own first paper, not the one set here.
bool TakeLandscape(std::string& line) {
  static const std::regex turn("(^|[ \t])-t[ \t]*landscape(?=[ \t]|$)");
  if (!std::regex_search(line, turn)) return false;
  line = std::regex_replace(line, turn, "$1");
  return true;
}

}  // namespace

std::string MakePSName(const std::string& dviname) {
  std::string name = dviname;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".ps";
}

void WriteFullPath(const std::string& label, const std::string& name, int16_t vol, int32_t dir) {
  std::string path = !name.empty() && name[0] == '/' ? name : FileIO::UnixPathOf(name, vol, dir);
  TermIO::WriteString(label + (path.empty() ? name : path));
  TermIO::WriteLn();
}

void Cancelled() {
  Platform::FlushEvents(Platform::keyDownMask | Platform::autoKeyMask);
  TermIO::SayCancelled();
}

namespace {

// The converter's output option of standard PostScript.
constexpr const char kStdPSOption[] = "-\xb9";

// Standard PostScript: the paper of the printing session, its print
// dialog over the DVI file, and the job ready for the converter's prolog.
// False (with LowLevel::interrupted) when the job does not go ahead.
// What the print dialog shows of the file: no pages is no job, and a
// magnification beyond 1..10000 is taken as 1000.
bool DialogPages(const Outline& outline, QDPrinting::DVIPages& pages) {
  constexpr int32_t kMaxMag = 10000;
  if (outline.counts.empty()) {
    LowLevel::Warning("Number of pages must be > 0!");
    return false;
  }
  int32_t mag = outline.mag;
  if (mag < 1 || mag > kMaxMag) {
    LowLevel::Warning("Bad DVI magnification changed to 1000.");
    mag = 1000;
  }
  pages.counts = outline.counts;
  pages.mag = uint16_t(mag);
  return true;
}

// The print job of a run through standard PostScript, handed to the
// converter's output while it lasts.
struct StdJob {
  std::unique_ptr<QDPrinting::PrintJob> job;
  ~StdJob() { EndStdPostScript(); }
};

bool StartStdJob(const Outline& outline, const FileIO::FileLocation& dvi, bool bypass, PrintOptions::Options& options,
                 RunSwitches::Switches& session, int& first, int& final, StdJob& stdjob) {
  Platform::Rect page;
  int16_t hres = 0, vres = 0;
  QDPrinting::GetPrinterInfo(options.paper, page, hres, vres);
  if (hres == 0 || vres == 0) {
    TermIO::WriteString("GetPrinterInfo failed!");
    TermIO::WriteLn();
    LowLevel::interrupted = true;
    return false;
  }
  options.FitPrinterPaper(page, hres, vres);
  QDPrinting::DVIPages pages;
  if (!DialogPages(outline, pages)) {
    LowLevel::interrupted = true;
    return false;
  }
  uint16_t f = 1, l = 1, copies = 1;
  stdjob.job = std::make_unique<QDPrinting::PrintJob>(QDPrinting::kDVIJob, true);
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  if (!stdjob.job->Start(dvi.name, pages, bypass, options, f, l, copies)) {
    stdjob.job->Stop(true);
    Cancelled();
    LowLevel::interrupted = true;
    return false;
  }
  // The print dialog's switches hold for the next dialog of the run.
  if (!bypass) PrintOptions::KeepDialogSwitches(options, session);
  KxExtras::SetDefaultDir(dvi.vol, dvi.dir);
  StartStdPostScript(*stdjob.job);
  first = f;
  final = l;
  options.copies = int16_t(std::min<uint16_t>(copies, 32767));
  if (options.stats) {
    const Config::Paper& p = options.paper;
    TermIO::WriteString("printing_resolution: " + std::to_string(p.resolution));
    TermIO::WriteLn();
    TermIO::WriteString("Printer resolution: h=" + std::to_string(hres) + " v=" + std::to_string(vres));
    TermIO::WriteLn();
    TermIO::WriteString("Printer rectangle: top=" + std::to_string(page.top) + " left=" +
                        std::to_string(page.left) + " bottom=" + std::to_string(page.bottom) +
                        " right=" + std::to_string(page.right));
    TermIO::WriteLn();
    TermIO::WriteString("Paper wd by ht: ");
    Config::ShowDimension(p.wd, p.resolution);
    TermIO::WriteString(" by ");
    Config::ShowDimension(p.ht, p.resolution);
    TermIO::WriteLn();
  }
  return true;
}

// The name a print job and its PDF file take: the DVI file's without its
// extension.
std::string JobName(const std::string& dviname) {
  size_t dot = dviname.rfind('.');
  return dot == std::string::npos || dot == 0 ? dviname : dviname.substr(0, dot);
}

// The PostScript file of a print to a PDF file, made in a work folder of
// the print's own beside the PDF file and removed with it when the print
// ends, also by SIGTERM or SIGHUP. No other print, of the same document
// or not, touches it while it is in use; a later print removes the folder
// that a print killed outright (SIGKILL) left.
class WorkPostScript {
 public:
  // False, with errno, when the folder cannot be made.
  bool Make(const std::string& pdfpath) {
    folder_.emplace(pdfpath);
    if (folder_->path().empty()) return false;
    const size_t slash = pdfpath.rfind('/');
    std::string stem = pdfpath.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    path_ = folder_->path() + "/" + (stem.empty() ? "print" : stem) + ".ps";
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::optional<Platform::PrintWorkFolder> folder_;
  std::string path_;
};

// Ghostscript turns the PostScript into the PDF file, which starts on the
// configured paper and is titled after the job. False after a message.
bool MakePDF(const std::string& ps, const std::string& pdf, const std::string& title, const Config::Paper& paper) {
  Platform::PDFFromPostScript info;
  info.title = title;
  if (paper.resolution > 0) {
    info.widthPoints = paper.wd * kPointsPerInch / paper.resolution;
    info.heightPoints = paper.ht * kPointsPerInch / paper.resolution;
  }
  std::string said;
  int16_t err = Platform::MakePDFFromPostScript(ps, pdf, info, &said);
  const int why = errno;
  if (err == Platform::kPrintUserCancelled) {
    // Ctrl-C while Ghostscript ran: the user's cancel, not its failure.
    // The run's ending says so, once.
    LowLevel::interrupted = true;
    return false;
  }
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  if (err == Platform::kPrintNoErr) {
    TermIO::WriteString("PDF file written: " + pdf);
    TermIO::WriteLn();
    return true;
  }
  TermIO::WriteString(err == Platform::kPrintDeliveryError
                          ? "Ghostscript (gs) could not make the PDF file " + pdf + " from the PostScript" +
                                (said.empty() ? "." : ":")
                          : "The PDF file " + pdf + " could not be written" +
                                (said.empty() && why != 0 ? std::string(": ") + std::strerror(why) : std::string()) +
                                ".");
  TermIO::WriteLn();
  if (!said.empty()) {
    TermIO::WriteString(said.substr(0, said.find_last_not_of('\n') + 1));
    TermIO::WriteLn();
  }
  return false;
}

}  // namespace

void CallDVIPS(Documents& docs, bool bypass, bool toprinter, bool usestdps, RunSwitches::Switches& session) {
  Convert(PrintOptions::Configured(Config::printres, session), docs, bypass, toprinter, usestdps, session);
}

void Convert(PrintOptions::Options options, Documents& docs, bool bypass, bool toprinter, bool usestdps,
             RunSwitches::Switches& session) {
  const FileIO::FileLocation& dvi = docs.dvi;
  TermIO::WriteString(kBanner);
  TermIO::WriteLn();
  TermIO::WriteLn();
  WriteFullPath("Input file: ", dvi.name, dvi.vol, dvi.dir);
  KxExtras::SetDefaultDir(dvi.vol, dvi.dir);
  Outline outline;
  if (!ReadOutline(dvi.name, outline)) {
    LowLevel::interrupted = true;
    return;
  }
  const int last = static_cast<int>(outline.counts.size());
  int first = 1, final = last;
  std::string pspath;
  bool toPDF = false;
  StdJob stdjob;
  // A PDF file is made from the converter's own PostScript file by
  // Ghostscript, with the hypertext option on: its links and targets
  // become the PDF file's, and its text stays text.
  std::string pdfpath;
  bool fromPrintDialog = false;  // the print dialog chose the PDF file
  if (usestdps) {
    if (!StartStdJob(outline, dvi, bypass, options, session, first, final, stdjob)) return;
    const Platform::PrintDestination& d = stdjob.job->Session()->Destination();
    if (d.kind == Platform::PrintDestination::kPDFFile) {
      pdfpath = d.path;
      fromPrintDialog = true;
      stdjob.job->Stop(true);
      stdjob.job.reset();
      EndStdPostScript();
      usestdps = false;
    }
  } else if (bypass) {
    PSBeside(docs);
  } else if (!OptionsDialog(outline, options, first, final, toprinter, toPDF, pspath, docs, session)) {
    Cancelled();
    LowLevel::interrupted = true;
    return;
  }
  if (toPDF) pdfpath = FileIO::UnixPathOf(JobName(dvi.name) + ".pdf", dvi.vol, dvi.dir);
  WorkPostScript work;
  if (!pdfpath.empty()) {
    if (!work.Make(pdfpath)) {
      TermIO::WriteString("No PostScript file could be made beside " + pdfpath + ": " + std::strerror(errno));
      TermIO::WriteLn();
      LowLevel::interrupted = true;
      return;
    }
    toprinter = false;
  }
  if (!usestdps) options.copies = 1;
  // The print dialog's magnification holds; else the file's.
  if (!usestdps && !fromPrintDialog) options.mag = outline.mag;

  // The dialog's own options come first and the user's words after them,
  // so that what the user typed wins; a paper the user names replaces
  // the dialog's (a -T would make the converter ignore "-t landscape").
  std::string userWords = options.converteropts;
  const std::vector<std::string> own = Words(userWords);
  std::string line;
  auto prepend = [&line](const std::string& opt) { line = opt + " " + line; };
  if (options.addToption && !NamesPaper(own)) {
    const bool turn = TakeLandscape(userWords) && !options.Landscape();
    prepend("-T" + (turn ? options.paperhtstr + "," + options.paperwdstr : options.paperwdstr + "," + options.paperhtstr));
  }
  if (options.mag != outline.mag) prepend("-x" + std::to_string(options.mag));
  if (options.copies > 1) prepend("-c" + std::to_string(options.copies));
  if (options.makemissingfont) prepend("-M0");
  if (options.stats) prepend("-d7");
  if (options.manualfeed) prepend("-m");
  if (options.compress) prepend("-Z");
  if (options.reverse) prepend("-r");
  if (!pdfpath.empty()) prepend("-z");
  if (first > 1 || final < last) {
    prepend("-l=" + std::to_string(final));
    prepend("-p=" + std::to_string(first));
  }
  line += userWords;
  TermIO::WriteString("Options: " + line);
  TermIO::WriteLn();
  TermIO::WriteLn();

  std::vector<std::string> args{"dvips"};
  std::vector<std::string> words = Words(line);
  // The output the user's -o names (the last one holds): a file, or "!"
  // and a command.
  std::optional<std::string> userOutput;
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i].size() >= 2 && own[i][0] == '-' && own[i][1] == 'o')
      userOutput = own[i].size() > 2 ? own[i].substr(2) : i + 1 < own.size() ? own[i + 1] : "";
  const bool valueMissing = !words.empty() && DVIPS::TakesNextWord(words.back());
  if (static_cast<int>(words.size()) > kMaxOptionWords || valueMissing) {
    Platform::SysBeep(1);
    TermIO::WriteString(valueMissing ? "The option " + words.back() + " has no value!" : "Too many options!");
    TermIO::WriteLn();
    LowLevel::interrupted = true;
    if (usestdps) stdjob.job->Stop(LowLevel::interrupted);
    return;
  }
  if (!usestdps && userOutput && !MayWriteOutput(*userOutput, dvi)) {
    Cancelled();
    LowLevel::interrupted = true;
    return;
  }
  // The output goes before the words, so that a -o or -F the user typed
  // holds.
  if (usestdps) {
  } else if (toprinter) {
    args.push_back("-o!");
  } else {
    // The converter takes the file system's names (UTF-8); blanks of the
    // output folder's path travel as byte 1.
    std::string out = work.path().empty() ? pspath + docs.ps.name : work.path();
    if (!userOutput && work.path().empty())
      WriteFullPath("Output file: ", pspath + docs.ps.name, dvi.vol, dvi.dir);
    // The converter takes a relative name in the DVI file's folder.
    if (userOutput && !userOutput->empty() && (*userOutput)[0] != '!')
      WriteFullPath("Output file: ", *userOutput, dvi.vol, dvi.dir);
    for (char& c : out)
      if (c == ' ') c = '\1';
    args.push_back("-o" + out);
  }
  args.insert(args.end(), words.begin(), words.end());
  if (usestdps) args.push_back(kStdPSOption);
  // The DVI file's name is never taken for an option.
  args.push_back("--");
  args.push_back(dvi.name);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());

  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  LowLevel::WatchCursor();
  uint32_t start = Platform::TickCount();
  int32_t result = 1;
  DVIPS::RunDVIPS(static_cast<int>(argv.size()), argv.data(), result);
  uint32_t ticks = Platform::TickCount() - start;
  LowLevel::ArrowCursor();
  if (usestdps) {
    // A run that failed delivers nothing; its prolog file goes too. Pages
    // without fonts that could not be made or figures left out are
    // delivered, and the run fails all the same.
    bool cancelled = LowLevel::interrupted;
    if (!DVIPS::Delivered(result)) {
      LowLevel::interrupted = true;
      FileIO::DeleteFile(kPrologFile, dvi.vol, dvi.dir);
    }
    if (!stdjob.job->Stop(LowLevel::interrupted)) LowLevel::interrupted = true;
    if (LowLevel::interrupted && result == 0) result = 1;  // the session failed
    if (result != 0) LowLevel::interrupted = cancelled;
  }
  // Only a run that delivered its pages replaced the work file: the PDF
  // file is made from it (also when fonts could not be made or figures
  // were left out: the run still fails). Any other failed run makes none,
  // and an earlier PDF file stays.
  if (DVIPS::Delivered(result) && !pdfpath.empty()) {
    if (!MakePDF(work.path(), pdfpath, JobName(dvi.name), options.paper)) result = 1;
  } else if (!pdfpath.empty()) {
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    // The converter named its work file; the user knows the PDF file.
    TermIO::WriteString("No PDF file was written: " + pdfpath);
    TermIO::WriteLn();
  }
  if (result == 0) {
    TermIO::WriteLn();
    TermIO::WriteString("Time elapsed: " + std::to_string(ticks / kTicksPerSecond) + "." +
                        std::to_string((ticks % kTicksPerSecond) * 10 / kTicksPerSecond) + " seconds.");
    TermIO::WriteLn();
    if (usestdps || fromPrintDialog) {
      // A PostScript file of the document's name beside it becomes the
      // current PostScript document.
      const std::string name = MakePSName(dvi.name);
      if (Exists(name, dvi.vol, dvi.dir)) {
        PSBeside(docs);
        if (WrotePSFile) WrotePSFile(docs.ps.name, docs.ps.vol, docs.ps.dir);
      }
      return;
    }
    if (toprinter || !pdfpath.empty()) return;
    if (!Exists(docs.ps.name, docs.ps.vol, docs.ps.dir))
      docs.ps.name.clear();
    else if (WrotePSFile)
      WrotePSFile(docs.ps.name, docs.ps.vol, docs.ps.dir);
    return;
  }
  docs.ps.name.clear();
  Platform::SysBeep(1);
  if (LowLevel::interrupted) Cancelled();
  LowLevel::interrupted = true;
}

}  // namespace DVItoPS
