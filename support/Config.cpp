/*
 * Keeps the program's settings in globals, fills them from configuration files and writes them out
 * again in the same keyword form. ReadConfig makes a Reader around the table from Keys, whose
 * entries point at the globals or at handlers that check a value before storing it. Keys whose
 * checks need the finished settings raise loadencs, checkmodes or checkpaths, and EndTopLevel acts
 * on those when a top-level read is over. Paper sizes stay as texts until PaperAt turns them into
 * pixels for one resolution and UsePaper installs the result, on which the one-argument PxToString
 * and ShowDimension depend. Init comes before the rest, since it gives the settings their
 * defaults.
 */
#include "support/Config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/Events.h"
#include "platform/System.h"
#include "support/Convert.h"
#include "support/DocumentFiles.h"
#include "support/Encoding.h"
#include "support/FileIO.h"
#include "support/FolderLists.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TeXUnits.h"
#include "support/TermIO.h"
#include "support/ZevezaDizuv.h"

namespace Config {

using ConfigReader::Key;
using ConfigReader::kCR;
using ConfigReader::Reader;

const RGBColor blackRGB{0, 0, 0};
const RGBColor whiteRGB{65535, 65535, 65535};
const RGBColor redRGB{56683, 2242, 1698};
const RGBColor greenRGB{0, 32768, 4528};
const RGBColor blueRGB{0, 0, 54272};
const RGBColor cyanRGB{577, 43860, 60159};
const RGBColor magentaRGB{62167, 2134, 34028};
const RGBColor yellowRGB{64512, 62333, 1327};
// Stands for "invisible" and differs from black by one step of green. ShowColor tests for exactly
// these parts, so an rgb line that rounds to them, such as 0 0.00001 0, counts as invisible too.
const RGBColor invisRGB{0, 1, 0};

std::string TeXname, DVIname, PSname;
int16_t TeXvol = 0, DVIvol = 0, PSvol = 0;
int32_t TeXdirid = 0, DVIdirid = 0, PSdirid = 0;
std::string configdir = ":TeX:Configs:";
std::string defconfig = "Default";
std::string localcfg;
bool forcePS = false, forcenonPS = false;
// Handed to the table of keys beside their lists. In this code they are cleared in SetDefaults
// alone, not at the start of a reading.
bool newconfiglist = false, newformatlist = false, newhelplist = false, newdellist = false,
     newtoollist = false, newkeylist = false;
// ReadFonts replaces an entry whose TFM name matches a new one in its place instead of adding a
// second, so the order of first appearance is kept.
std::vector<PSFontEntry> psfontlist;

StringList keylist;
char firstpagech, lastpagech, forwardsch, backwardsch;
StringList configlist, formatlist, helplist, dellist;
StringList configfolders, helpfolders, formatfolders, texlist, tfmlist, vflist, pklist, pslist,
    encfolders, suffixlist;
std::string texthdr, missfontfile, poolname, dummyfont;
std::string screenfont;
uint8_t screenstyle;
std::string kxname, dvidvioutput, pstooloutput;
Platform::OSType mfapp, pscreator;
std::string selectline;
StringList toollist, droptex, dropdvi, dropps;

uint16_t printres, viewres;
std::string printmode, viewmode, printconfig, viewconfig;
DimenUnit units;
// Kept as text, number and unit together, because the pixels depend on the resolution. PaperAt
// converts them afresh for whatever resolution it is given.
std::string paperwdstr, paperhtstr, hoffsetstr, voffsetstr;
bool stats, reverse, manualfeed, addToption;
// Notes which of the paper size, statistics, page order and manual feed settings were named by a
// key, which the values alone can't tell when they equal the defaults.
SwitchesRead switchesread;
std::string dvipsopts, sendps;
RGBColor outsideColor, paperColor, gspecColor, sspecColor, ospecColor, fontColor, nopictColor,
    linkColor;
bool underlinelinks;
uint16_t pixmapdepth, converteps, imageres;
bool checkprinterres, toprinter, bypassprintdlg, bypassviewdlg, autofullview;
int16_t magwd, maght;

int32_t memmax, fontmemsize, stringvacancies, poolsize, memtop, memmin;
int16_t fontmax, bufsize, stacksize, maxinopen, paramsize, nestsize, savesize, trieopsize,
    hyphsize, errorline, halferrorline, maxprintline;
uint16_t maxstrings, triesize, hashsize, hashprime;
bool write8bit;

uint16_t resolution;
// In pixels at `resolution`. UsePaper sets all of these and the edges below together; changing one
// alone would leave them describing different papers.
int32_t paperwd, paperht, hoffset, voffset;
// The first and last pixel of each direction, both on the paper: with top -300 and a height of
// 3000 the bottom is 2699.
int32_t papertop, paperleft, paperbottom, paperright;

namespace {

constexpr size_t kFontNameChars = 64;
constexpr size_t kUnixPathChars = 4096;
constexpr uint16_t kDefaultRes = 300;
// CheckRes spells this limit out as "3000" in its message, so the two have to change together.
constexpr uint16_t kMostRes = 3000;
constexpr int16_t kMostMag = 8000;
constexpr uint16_t kDefaultConvertEPS = 1;
constexpr uint16_t kMostConvertEPS = 3;
// With a 16-bit resolution the largest product is 240 * 65535 = 15728400, well within int32_t.
// PaperAt's warnings name the 240 in their text.
constexpr int32_t kMostPaperInches = 240;
constexpr size_t kOptionChars = 128;
constexpr const char* kDefaultUnixPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/teTeX/bin";
constexpr const char* kAppUnixFolder = "TeX/Unix";

bool initialised = false;

// Work requested by keys for the end of a top-level read.
bool loadencs = false, checkmodes = false, checkpaths = false;

// Settings that only GetStr hands out.
std::string unixpath;
std::string unixshell;
// Lives outside GetStr because the caller gets a pointer into it. The next request for unix_path
// overwrites the text.
std::string unixpathresult;  // the buffer GetStr("unix_path") answers in

// The converter's search paths; empty while their list is empty.
std::string configpath, figpath, tfmpath, pkpath, vfpath;

// Has a value only while a reading is in progress: TheReader fills it and the outermost ReadConfig
// empties it.
std::optional<Reader> reader;

// ---- Units ----

// The units of the settings in the order of DimenUnit, but for px
// (device pixels, last), from the table of TeX's units.
constexpr TeXUnits::Unit kTeXUnits[] = {TeXUnits::Unit::in, TeXUnits::Unit::cm, TeXUnits::Unit::mm,
                                        TeXUnits::Unit::pc, TeXUnits::Unit::pt, TeXUnits::Unit::bp};
// The table's six units and px, which makes seven. px has to stay the last DimenUnit, since
// UnitName and PerInch use the unit's number as an index into the table.
constexpr size_t kUnitCount = std::size(kTeXUnits) + 1;

// Not for px: it has no entry in kTeXUnits, and its index would lie past the end. Callers deal
// with px before they come here.
double PerInch(DimenUnit unit) { return TeXUnits::PerInch(kTeXUnits[size_t(unit)]); }

// The unit of a two-letter text, ignoring case.
std::optional<DimenUnit> UnitOf(std::string_view s) {
  // The comparison below looks at two letters, so a shorter text is turned away first.
  if (s.size() < 2) return std::nullopt;
  // Runs one step past the table so that the last turn compares with "px", the name UnitName gives
  // to a unit outside it.
  for (size_t u = 0; u < kUnitCount; ++u)
    if (ConfigReader::FastMatch(s, UnitName(DimenUnit(u)), 2)) return DimenUnit(u);
  return std::nullopt;
}

// One dimension text to pixels at `res`; px is left alone (after a
// Warning) when the text is bad.
void StringToPx(const std::string& s, uint16_t res, int32_t& px) {
  // The last two characters are the unit and all before them is the number, so "8in" splits into
  // "8" and "in". A text under two characters has no unit and ends in the warning, which also
  // keeps the subtraction below from wrapping round.
  std::optional<DimenUnit> unit = s.size() >= 2 ? UnitOf(s.substr(s.size() - 2)) : std::nullopt;
  if (!unit) {
    LowLevel::Warning4("Bad units in dimension: ", s, "", "");
    return;
  }
  double value;
  if (!Convert::StrToReal(std::string_view(s).substr(0, s.size() - 2), value)) {
    LowLevel::Warning4("Bad dimension: ", s, "", "");
    return;
  }
  // The size is rounded without its sign, which is put back at the end, so that -1in and 1in give
  // pixels of equal size. At 300 pixels an inch, "8in" gives 8 / 1 * 300 = 2400 and "2.54cm" gives
  // 300. A px value is taken as it stands, whatever the resolution.
  float x = std::fabs(float(value));
  float r = float(res);
  float pixels = *unit == DimenUnit::px ? x : x / float(PerInch(*unit)) * r;
  int32_t n = KxExtras::MyRound(pixels);
  px = value < 0 ? -n : n;
}

// ---- Key procedures ----

uint8_t StyleBit(char c) {
  static constexpr char kLetters[] = "BIUOSCE";
  char upper = char(LowLevel::mycap[uint8_t(c)]);
  for (int i = 0; kLetters[i]; ++i)
    if (upper == kLetters[i]) return uint8_t(1 << i);
  // Zero can't be the bit of a letter, so ReadStyle takes it to mean a bad one.
  return 0;
}

// Style letters up to the end of the line; false after a bad letter.
bool ReadStyle(Reader& r, uint8_t& style) {
  // Cleared first, so a line without letters gives a plain style. "bi" or "b i" gives 1 | 2 = 3,
  // and a repeated letter changes nothing. After a bad letter the bits gathered so far stay in
  // `style`.
  style = 0;
  r.SkipBlanks();
  while (r.ch() != kCR) {
    uint8_t bit = StyleBit(r.ch());
    if (bit == 0) {
      r.LineError("Bad style char on line ", std::string(1, r.ch()));
      return false;
    }
    style |= bit;
    r.GetChar();
    r.SkipBlanks();
  }
  return true;
}

// The style is whatever follows the font's name on the same line. The result of ReadStyle can be
// dropped, as it has reported a bad letter itself and left a usable style behind.
void ReadScreenFont(Reader& r) {
  r.GetNextString(screenfont);
  ReadStyle(r, screenstyle);
}

void ReadUnits(Reader& r) {
  std::string s;
  r.GetNextString(s);
  r.SkipLine();
  // An unknown unit leaves `units` at its former value, so later dimensions are still shown in a
  // unit that exists.
  std::optional<DimenUnit> unit = UnitOf(s);
  if (unit)
    units = *unit;
  else
    r.LineError("Bad units on line ", s);
}

// Converter options from a document's configuration may name files only
// in its folder and the configured ones; false (with the line's error)
// when they name another.
bool DocumentOptionsAllowed(Reader& r, const std::string& options) {
  if (r.trusted()) return true;
  int16_t vol;
  int32_t dir;
  // The document's folder as volume and directory, which the option check needs beside the list of
  // folders. A file for which the Reader's trusted() holds has returned before this.
  KxExtras::DirOfUnixPath(r.folder(), vol, dir);
  std::vector<std::string> folders{r.folder()};
  // Adds the input_folders and ps_folders entries as they are at this moment, turned into Unix
  // paths relative to the application's folder. A folder key further down the file therefore comes
  // too late for this line.
  for (const StringList* list : {&texlist, &pslist})
    for (const auto& entry : *list)
      folders.push_back(FileIO::UnixPathOf(entry.str, LowLevel::appVol, LowLevel::appDir));
  // Filled in by the check with the name it turned down, so that the error can quote it.
  std::string refused;
  if (DocumentFiles::ConverterOptionsAllowed(options, vol, dir, DocumentFiles::Roots(folders, vol, dir), refused))
    return true;
  r.LineError("This file may not be named by a document's config file on line ", refused);
  return false;
}

// The options of dvips_options: one value, quoted when it has blanks. An
// unquoted value runs on to the end of the line, so that an option's
// value given as a word of its own ("-o out.ps") stays with it rather
// than being dropped.
void ReadDvipsOptions(Reader& r) {
  std::string s;
  // Has to be looked at before GetNextString, which moves past the quote. It decides whether the
  // rest of the line belongs to the value.
  const bool quoted = r.ch() == '"';
  r.GetNextString(s);
  // Joins the words with one blank each, whatever stood between them: -o out.ps is read as "-o"
  // and then "out.ps" and becomes "-o out.ps".
  while (!quoted && r.reading() && r.ch() != ConfigReader::kCR) {
    std::string word;
    r.GetNextString(word);
    // An empty word means there is nothing more to take; without this stop the loop could go round
    // without moving on.
    if (word.empty()) break;
    s += ' ' + word;
  }
  r.SkipLine();
  // Comes before either way of storing, so a refused line leaves dvipsopts as it was.
  if (!DocumentOptionsAllowed(r, s)) return;
  // A value starting with "$c" adds to the options instead of replacing them: with "-t a4" already
  // set, "$c -Z" gives "-t a4 -Z". A bare "$c" changes nothing.
  if (s.rfind("$c", 0) != 0) {
    dvipsopts = s;
    return;
  }
  size_t start = s.find_first_not_of(" \t", 2);
  if (start == std::string::npos) return;
  std::string extra = s.substr(start);
  // Options already contained in the text aren't added again, so reading the same file twice
  // doesn't pile up copies.
  if (dvipsopts.rfind(extra) != std::string::npos) return;
  if (!dvipsopts.empty()) dvipsopts += ' ';
  dvipsopts += extra;
  if (dvipsopts.size() > kOptionChars) dvipsopts.resize(kOptionChars);
}

void ReadDimen(Reader& r, std::string& setting) {
  // Stores the text before checking it, so a bad one stays in the setting after the error is
  // reported. That does no harm to the pixels, since PaperAt keeps the former ones when a text
  // can't be read.
  r.GetNextString(setting);
  r.SkipLine();
  std::string_view s = setting;
  // A text under two characters is passed on whole so that UnitOf refuses it. The number test
  // below, which takes two from the length, is then not reached.
  std::string_view unitText = s.size() >= 2 ? s.substr(s.size() - 2) : s;
  double x;
  if (!UnitOf(unitText))
    r.LineError("Bad units in dimension on line ", setting);
  else if (!Convert::StrToReal(s.substr(0, s.size() - 2), x))
    r.LineError("Bad dimension on line ", setting);
}

void ReadColor(Reader& r, RGBColor& c) {
  std::string s;
  r.GetNextString(s);
  // Three numbers follow, each from 0.0 to 1.0, and are scaled to 16 bits with rounding: 1.0 gives
  // 65535 and 0.5 gives 32767.5 + 0.5 = 32768.
  if (LowLevel::Match(s, "rgb")) {
    uint16_t* parts[3] = {&c.red, &c.green, &c.blue};
    for (uint16_t* part : parts) {
      std::string v;
      r.GetNextString(v);
      double x;
      if (!Convert::StrToReal(v, x) || x < 0.0 || x > 1.0) {
        // The parts are written straight into the setting as they are read, so a bad third number
        // would leave a mixture of new and old. The whole colour becomes black instead.
        c = blackRGB;
        r.LineError("Bad rgb value (must be from 0.0 to 1.0) on line ", v);
        return;
      }
      *part = uint16_t(x * 65535 + 0.5);
    }
    r.SkipLine();
    return;
  }
  r.SkipLine();
  struct Named {
    const char* name;
    const RGBColor* color;
  };
  // "invisible" has a place here because it is an ordinary name to the reader, while ShowColor
  // handles it apart. A name that matches none of these leaves the colour unchanged.
  static const Named kNames[] = {{"invisible", &invisRGB}, {"black", &blackRGB},
                                 {"blue", &blueRGB},       {"red", &redRGB},
                                 {"green", &greenRGB},     {"cyan", &cyanRGB},
                                 {"magenta", &magentaRGB}, {"yellow", &yellowRGB},
                                 {"white", &whiteRGB}};
  for (const auto& n : kNames)
    if (LowLevel::Match(s, n.name)) {
      c = *n.color;
      return;
    }
  r.LineError("Unknown color on line ", s);
}

void ReadPixmapDepth(Reader& r) {
  // GetCard stores the number in the setting itself, so a value outside the list has to be put
  // back to 0 below.
  if (!r.GetCard(pixmapdepth)) return;
  switch (pixmapdepth) {
    case 0: case 2: case 4: case 8: case 16: case 32:
      return;
    default:
      pixmapdepth = 0;
      r.Error4("pixmap_depth must be 0, 2, 4, 8, 16 or 32.");
  }
}

void ReadConvertEPS(Reader& r) {
  // Zero is a valid choice, so only the upper end is tested. A larger number falls back to 1, the
  // default, and not to the value before.
  if (r.GetCard(converteps) && converteps > kMostConvertEPS) {
    converteps = kDefaultConvertEPS;
    r.Error4("convert_eps must be 0, 1, 2 or 3.");
  }
}

void ReadMagSize(Reader& r, int16_t& setting) {
  // A size over the limit is cut without a message: 9000 becomes 8000.
  if (r.GetInt(setting) && setting > kMostMag) setting = kMostMag;
}

// The outline-font table: one entry a line up to end_fonts.
void ReadFonts(Reader& r, bool begin) {
  // begin_fonts starts the table afresh, while add_fonts keeps the entries and adds to them or
  // replaces some. The entries refer to encodings, so both are emptied together and the list goes
  // first.
  if (begin) {
    psfontlist.clear();
    Encoding::DisposeEncodings();
  }
  r.SkipLine();
  // Makes room once for the coming entries. It is a matter of memory only, and the loop doesn't
  // rely on the count being exact.
  psfontlist.reserve(psfontlist.size() + r.LinesBefore("end_fonts"));
  std::string tfm;
  for (;;) {
    // Failure has two causes: the file has run out, which is reported here because end_fonts was
    // due, or the Reader is still reading and has merely found no keyword. The table ends in both
    // cases.
    if (!r.GetKeyword(tfm, kFontNameChars)) {
      if (!r.reading()) r.Error4("Config file ended before end_fonts found.");
      break;
    }
    if (LowLevel::Match(tfm, "end_fonts")) {
      r.SkipLine();
      break;
    }
    PSFontEntry e;
    e.tfmname = tfm;
    r.GetNextString(e.psname, kFontNameChars);
    r.GetNextString(e.screenname, kFontNameChars);
    // A field starting with "<" is passed over and the next one is the screen font: from ptmr
    // Times-Roman <ptmr.pfb Times the entry keeps "Times". The passed-over field isn't stored, so
    // ShowPSFonts can't show it.
    if (!e.screenname.empty() && e.screenname[0] == '<')
      r.GetNextString(e.screenname, kFontNameChars);
    if (e.screenname.empty()) {
      r.LineError("Missing screen font on line ");
      break;
    }
    r.GetNextString(e.encname, kFontNameChars);
    ReadStyle(r, e.style);
    r.SkipLine();
    bool replaced = false;
    // The first letters, made capital, are compared before the full Match, which spares most of
    // the work when a long table is searched once for each new line.
    const uint8_t first = LowLevel::mycap[uint8_t(e.tfmname[0])];
    for (auto& old : psfontlist)
      if (LowLevel::mycap[uint8_t(old.tfmname[0])] == first &&
          LowLevel::Match(old.tfmname, e.tfmname)) {
        // The new entry takes over the loaded encoding of the one it replaces; LoadEncodings then
        // hands it to GetEncoding together with the new encoding name.
        e.encoding = old.encoding;
        old = std::move(e);
        replaced = true;
        break;
      }
    // After a replacement `e` has been moved from and must not be added as well.
    if (!replaced) psfontlist.push_back(std::move(e));
  }
  // Raised even when the table broke off early, so that the entries read up to then get their
  // encodings.
  loadencs = true;
}

void ReadBetterPictures(Reader& r) { r.Error4("Use image_resolution instead of better_pictures."); }

// ---- The table of keys, in the order they are compared ----

// The options of a drop-list task that runs the converter ("run,DVIPS,"
// or "DVIPS," and the options); empty for any other task.
std::string ConverterTaskOptions(const std::string& task) {
  // "run,DVIPS,-o out.ps" and "DVIPS,-o out.ps" both give "-o out.ps". Without a comma after DVIPS
  // there are no options and the result is empty, as it is for another program.
  std::string rest = task;
  if (rest.size() > 4 && LowLevel::Match(rest.substr(0, 4), "run,")) rest = rest.substr(4);
  size_t comma = rest.find(',');
  if (comma == std::string::npos || !LowLevel::Match(rest.substr(0, comma), "DVIPS")) return "";
  return rest.substr(comma + 1);
}

// A drop list. A document's own configuration files may arrange the
// tasks of its drops but not name Unix commands: their unix tasks are
// refused.
void ReadDropList(Reader& r, StringList& list) {
  // The list is read whole and then thinned out, so the tasks that pass keep their order.
  r.GetStringList(list, true);
  if (r.trusted()) return;
  // The index moves on only past a task that is kept. Erasing brings the next task to the same
  // place, and stepping on there would leave it unchecked.
  for (size_t k = 0; k < list.size();) {
    const std::string& task = list[k].str;
    // Either "unix" alone or "unix," and a command counts; a longer word that merely begins with
    // these letters doesn't.
    bool unix = task.size() >= 4 && LowLevel::Match(task.substr(0, 4), "unix") &&
                (task.size() == 4 || task[4] == ',');
    if (unix)
      r.LineError("This task may not be set by a document's config file on line ", task);
    // A unix task has already been reported, and the order of this test keeps the option check
    // from adding a second error for it.
    if (unix || !DocumentOptionsAllowed(r, ConverterTaskOptions(task))) {
      list.erase(list.begin() + std::ptrdiff_t(k));
      continue;
    }
    ++k;
  }
}

Key Handler(const char* name, std::function<void(Reader&)> f, uint32_t flags = 0) {
  return Key{name, ConfigReader::KeyHandler(std::move(f)), flags};
}

// The entries hold addresses of globals, which outlive the table, so the table can be thrown away
// and built again for each reading. Two names may share one setting, as help_folder and
// help_folders do. A key listed with checkpaths or checkmodes leaves its check to EndTopLevel, so
// such checks see the settings after the whole file has been read.
std::vector<Key> Keys() {
  using ConfigReader::kCommandKey;
  using ConfigReader::kFileKey;
  using ConfigReader::kFolderKey;
  using ConfigReader::kKeepDuplicates;
  auto colour = [](const char* name, RGBColor& c) {
    // Capturing the reference parameter binds to the global it refers to, not to the parameter, so
    // the handler remains valid after this lambda has returned.
    return Handler(name, [&c](Reader& r) { ReadColor(r, c); });
  };
  auto dimen = [](const char* name, std::string& s) {
    return Handler(name, [&s](Reader& r) { ReadDimen(r, s); });
  };
  // A dimension key that also notes in switchesread that the paper size was given. The offsets use
  // plain `dimen` and leave no such note.
  auto paper = [&dimen](const char* name, std::string& s) {
    Key k = dimen(name, s);
    k.alsoSet = &switchesread.paper;
    return k;
  };
  return {
      {"command_keys", &keylist, 0, &newkeylist},
      {"first_page", &firstpagech},
      {"last_page", &lastpagech},
      {"scroll_forwards", &forwardsch},
      {"scroll_backwards", &backwardsch},
      {"config_files", &configlist, 0, &newconfiglist},
      {"format_files", &formatlist, 0, &newformatlist},
      {"help_files", &helplist, 0, &newhelplist},
      {"delete_files", &dellist, 0, &newdellist},
      {"config_folders", &configfolders, kFolderKey, &checkpaths},
      {"help_folders", &helpfolders, kFolderKey, &checkpaths},
      {"help_folder", &helpfolders, kFolderKey, &checkpaths},
      {"format_folders", &formatfolders, kFolderKey, &checkpaths},
      {"format_folder", &formatfolders, kFolderKey, &checkpaths},
      {"input_folders", &texlist, kFolderKey, &checkpaths},
      {"tfm_folders", &tfmlist, kFolderKey, &checkpaths},
      {"vf_folders", &vflist, kFolderKey, &checkpaths},
      {"pk_files", &pklist, kFolderKey, &checkpaths},
      {"ps_folders", &pslist, kFolderKey, &checkpaths},
      {"enc_folders", &encfolders, kFolderKey, &checkpaths},
      {"input_file_suffixes", &suffixlist},
      {"text_to_ps_prolog", &texthdr, kFolderKey, &checkpaths},
      {"missing_fonts_file", &missfontfile, kFileKey},
      {"pool_file", &poolname, kFileKey, &checkpaths},
      {"dummy_tfm_file", &dummyfont, kFolderKey, &checkpaths},
      Handler("dummy_screen_font", ReadScreenFont),
      {"save_output", &kxname, kFileKey},
      {"dvidvi_output", &dvidvioutput, kFileKey},
      {"pstool_output", &pstooloutput, kFileKey},
      {"mf_application", &mfapp, kCommandKey},
      {"ps_creator", &pscreator, kCommandKey},
      {"text_editor", &KxExtras::textcreator, kCommandKey},
      {"select_line", &selectline, kCommandKey},
      {"unix_path", &unixpath, kCommandKey, nullptr, kUnixPathChars},
      {"unix_shell", &unixshell, kCommandKey},
      {"extra_tools", &toollist, kCommandKey, &newtoollist},
      Handler("drop_tex", [](Reader& r) { ReadDropList(r, droptex); }),
      Handler("drop_dvi", [](Reader& r) { ReadDropList(r, dropdvi); }),
      Handler("drop_ps", [](Reader& r) { ReadDropList(r, dropps); }),
      {"printing_resolution", &printres, 0, &checkmodes},
      {"viewing_resolution", &viewres, 0, &checkmodes},
      {"printing_mode", &printmode, 0, &checkmodes},
      {"viewing_mode", &viewmode, 0, &checkmodes},
      {"printing_config", &printconfig},
      {"viewing_config", &viewconfig},
      Handler("units", ReadUnits),
      paper("paper_width", paperwdstr),
      paper("paper_height", paperhtstr),
      dimen("horizontal_offset", hoffsetstr),
      dimen("vertical_offset", voffsetstr),
      {"show_statistics", &stats, 0, &switchesread.stats},
      {"reverse_page_order", &reverse, 0, &switchesread.reverse},
      {"manual_feed", &manualfeed, 0, &switchesread.manualfeed},
      {"add_T_option", &addToption},
      Handler("dvips_options", ReadDvipsOptions),
      {"send_ps", &sendps, kCommandKey},
      colour("outside_paper", outsideColor),
      colour("paper_edges", paperColor),
      colour("graphic_specials", gspecColor),
      colour("\\special_markers", gspecColor),
      colour("src_specials", sspecColor),
      colour("other_specials", ospecColor),
      colour("missing_fonts", fontColor),
      colour("missing_picts", nopictColor),
      colour("hypertex_links", linkColor),
      {"underline_links", &underlinelinks},
      Handler("pixmap_depth", ReadPixmapDepth),
      Handler("convert_eps", ReadConvertEPS),
      {"image_resolution", &imageres},
      Handler("better_pictures", ReadBetterPictures),
      {"check_printer_res", &checkprinterres},
      {"to_printer", &toprinter},
      {"bypass_print_dialog", &bypassprintdlg},
      {"bypass_view_dialog", &bypassviewdlg},
      {"auto_full_view", &autofullview},
      Handler("mag_width", [](Reader& r) { ReadMagSize(r, magwd); }),
      Handler("mag_height", [](Reader& r) { ReadMagSize(r, maght); }),
      {"mem_max", &memmax},
      {"font_max", &fontmax},
      {"font_mem_size", &fontmemsize},
      {"max_strings", &maxstrings},
      {"string_vacancies", &stringvacancies},
      {"pool_size", &poolsize},
      {"buf_size", &bufsize},
      {"stack_size", &stacksize},
      {"max_in_open", &maxinopen},
      {"param_size", &paramsize},
      {"nest_size", &nestsize},
      {"save_size", &savesize},
      {"trie_size", &triesize},
      {"trie_op_size", &trieopsize},
      {"mem_top", &memtop},
      {"hash_size", &hashsize},
      {"hash_prime", &hashprime},
      {"hyph_size", &hyphsize},
      {"mem_min", &memmin},
      {"error_line", &errorline},
      {"half_error_line", &halferrorline},
      {"max_print_line", &maxprintline},
      {"write_8_bit", &write8bit},
      Handler("begin_fonts", [](Reader& r) { ReadFonts(r, true); }),
      Handler("add_fonts", [](Reader& r) { ReadFonts(r, false); }),
  };
}

// ---- The end of a top-level read ----

struct Mode {
  const char* name;
  uint16_t res;
};
// The modes whose resolution is known. CheckMode compares the names exactly, capitals included,
// and leaves the resolution alone for a mode that isn't listed.
constexpr Mode kModes[] = {{"laserwriter", 300}, {"stylewriter", 360}, {"imagewriter", 144},
                           {"linohi", 1270},     {"ljfour", 600}};

void CheckRes(const char* key, uint16_t& res) {
  // Both ends of the range are allowed. Anything outside it becomes 300, with a warning, rather
  // than the nearest limit.
  if (res >= uint16_t(KxExtras::hmacres) && res <= kMostRes) return;
  ConfigReader::Warn4(std::string(key) + " must be from ", std::to_string(KxExtras::hmacres),
                      " to 3000.");
  res = kDefaultRes;
}

void CheckMode(const char* which, const std::string& mode, uint16_t& res) {
  for (const auto& m : kModes)
    if (mode == m.name && res != m.res) {
      res = m.res;
      ConfigReader::Warn4(std::string(which) + "_resolution changed to ", std::to_string(res),
                          std::string(" to match ") + which + "_mode: ", mode);
    }
}

bool CheckPaths() {
  // The lists are checked before any path is built from them. On failure the five search paths
  // keep their former contents, and the false result makes EndTopLevel stop.
  if (!FolderLists::CheckSearchPaths({&configfolders, &helpfolders, &formatfolders, &texlist,
                                      &tfmlist, &vflist, &pslist, &encfolders})) {
    LowLevel::ArrowCursor();
    return false;
  }
  FolderLists::KnownFile("text_to_ps_prolog", texthdr, LowLevel::appVol, LowLevel::appDir);
  FolderLists::KnownFile("pool_file", poolname, LowLevel::appVol, LowLevel::appDir);
  FolderLists::KnownFile("dummy_tfm_file", dummyfont, LowLevel::appVol, LowLevel::appDir);
  // These are the strings GetStr hands out. The ps_folders serve for configuration and header
  // files, the input_folders for figures and pictures.
  configpath = FolderLists::BuildDvipsPath(pslist, false);
  figpath = FolderLists::BuildDvipsPath(texlist, false);
  tfmpath = FolderLists::BuildDvipsPath(tfmlist, false);
  vfpath = FolderLists::BuildDvipsPath(vflist, false);
  pkpath = FolderLists::BuildDvipsPath(pklist, true);
  return true;
}

void LoadEncodings() {
  TermIO::WriteLn();
  bool failed = false;
  for (auto& e : psfontlist) {
    // After one failure the remaining entries get no encoding instead of being tried, so the
    // message appears once however long the table is. ShowPSFonts shows "nil" for those entries.
    if (failed) {
      e.encoding = nullptr;
    } else if (!Encoding::GetEncoding(e.encname, e.encoding)) {
      failed = true;
      TermIO::WriteLn();
      TermIO::WriteString("Please fix the problem and reload the config file");
      TermIO::WriteLn();
      TermIO::WriteString("before attempting to do anything else.");
      TermIO::WriteLn();
    }
  }
}

// Drops requests left from an earlier reading, so that EndTopLevel does only the work this one has
// asked for.
void BeginTopLevel() { loadencs = checkmodes = checkpaths = false; }

void EndTopLevel() {
  // Paths come first, and a failure there skips the resolution checks and the loading of
  // encodings.
  if (checkpaths && !CheckPaths()) return;
  if (checkmodes) {
    CheckRes("printing_resolution", printres);
    CheckRes("viewing_resolution", viewres);
    // Follows CheckRes so that a known mode has the last word: a printing_resolution of 5000 with
    // mode ljfour goes to 300 and then to 600.
    CheckMode("printing", printmode, printres);
    CheckMode("viewing", viewmode, viewres);
  }
  if (loadencs) LoadEncodings();
}

Reader& TheReader() {
  // Made at the first call and shared by readings that start inside another. The Reader is given
  // pointers to configdir, defconfig, configfolders and localcfg, so it works with the globals and
  // not with copies of its own.
  if (!reader)
    reader.emplace(ConfigReader::Application{kAppName, Keys(), &configdir, &defconfig,
                                             &configfolders, &localcfg, BeginTopLevel, EndTopLevel});
  return *reader;
}

}  // namespace

// Gives the settings their starting values and forgets the current TeX, DVI and PS files. A new
// setting needs a line here as well as in Keys and in one of the Show functions, or it would carry
// its old value through a reset.
void SetDefaults() {
  TeXname.clear();
  DVIname.clear();
  PSname.clear();
  TeXvol = DVIvol = PSvol = 0;
  TeXdirid = DVIdirid = PSdirid = 0;
  localcfg.clear();
  newconfiglist = newformatlist = newhelplist = newdellist = newtoollist = newkeylist = false;
  psfontlist.clear();
  keylist.clear();
  firstpagech = 'h';
  lastpagech = 'e';
  forwardsch = ' ';
  // Backspace, which ShowChar writes as "$" and hex because it can't be printed.
  backwardsch = 8;
  for (StringList* l : {&configlist, &formatlist, &helplist, &dellist, &configfolders,
                        &helpfolders, &formatfolders, &texlist, &tfmlist, &vflist, &pklist,
                        &pslist, &encfolders, &suffixlist, &toollist, &droptex, &dropdvi,
                        &dropps})
    l->clear();
  for (std::string* s : {&texthdr, &missfontfile, &poolname, &dummyfont, &screenfont, &kxname,
                         &dvidvioutput, &pstooloutput, &selectline, &printmode, &viewmode,
                         &printconfig, &viewconfig, &dvipsopts})
    s->clear();
  screenstyle = 0;
  mfapp = Platform::FourCC("Kxft");
  KxExtras::textcreator = Platform::FourCC("ALFA");
  pscreator = Platform::FourCC("ALFA");
  unixpath = kDefaultUnixPath;
  unixshell = "sh";
  printres = viewres = kDefaultRes;
  units = DimenUnit::in;
  // These texts and the pixel values further down describe the same paper and have to agree: 8in
  // at 300 is the 2400 of paperwd, and 10in is the 3000 of paperht.
  paperwdstr = "8in";
  paperhtstr = "10in";
  hoffsetstr = voffsetstr = "0in";
  stats = reverse = manualfeed = false;
  switchesread = {};
  addToption = true;
  sendps = "lpr";
  outsideColor = invisRGB;
  paperColor = blueRGB;
  gspecColor = greenRGB;
  sspecColor = blueRGB;
  ospecColor = invisRGB;
  fontColor = redRGB;
  nopictColor = redRGB;
  linkColor = greenRGB;
  underlinelinks = true;
  pixmapdepth = 0;
  converteps = kDefaultConvertEPS;
  imageres = 144;
  checkprinterres = true;
  toprinter = bypassprintdlg = bypassviewdlg = autofullview = false;
  magwd = 300;
  maght = 200;
  memmax = fontmemsize = stringvacancies = poolsize = memtop = memmin = 0;
  fontmax = bufsize = stacksize = maxinopen = paramsize = nestsize = savesize = trieopsize =
      hyphsize = errorline = halferrorline = maxprintline = 0;
  maxstrings = triesize = hashsize = hashprime = 0;
  write8bit = false;
  resolution = kDefaultRes;
  paperwd = 2400;
  paperht = 3000;
  hoffset = voffset = 0;
  // The same sums as in PaperAt and Paper::Resize: the edges start one inch before the origin, at
  // -300, so the bottom is 3000 - 300 - 1 = 2699 and the right edge 2400 - 300 - 1 = 2099.
  papertop = paperleft = -int32_t(kDefaultRes);
  paperbottom = paperht - kDefaultRes - 1;
  paperright = paperwd - kDefaultRes - 1;
  for (std::string* p : {&configpath, &figpath, &tfmpath, &pkpath, &vfpath}) p->clear();
  loadencs = checkmodes = checkpaths = false;
  // By now psfontlist is empty, so no entry still refers to an encoding that is disposed of here.
  Encoding::DisposeEncodings();
}

void Init() {
  if (initialised) return;
  initialised = true;
  ConfigReader::InitModules();
  Convert::Init();
  Encoding::Init();
  // Comes last because it calls into Encoding, which has to be initialised first. A second call of
  // Init returns early and so doesn't wipe settings that were read in between.
  SetDefaults();
}

bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID) {
  // The reader and its table of keys are made for each reading and given
  // back after it: readings are few, and the rest of the run uses the
  // memory.
  static int depth = 0;
  // Counts readings that are under way. One started from within another shares its Reader, and
  // only the outermost may destroy it; otherwise the outer one would go on with an object that is
  // gone.
  ++depth;
  bool read = TheReader().ReadConfig(dir, name, vol, dirID);
  if (--depth == 0) reader.reset();
  return read;
}

// The pointers lead into strings owned here, so they hold only until the setting changes. A search
// path that is empty gives null, while an unknown name gives a warning and an empty text, so
// callers have to allow for both.
const char* GetStr(std::string_view name) {
  struct PathName {
    const char* name;
    const std::string* path;
  };
  const PathName kPaths[] = {{"CONFIGPATH", &configpath}, {"HEADERPATH", &configpath},
                             {"FIGPATH", &figpath},       {"PICTPATH", &figpath},
                             {"TFMPATH", &tfmpath},       {"PKPATH", &pkpath},
                             {"VFPATH", &vfpath}};
  for (const auto& p : kPaths)
    if (LowLevel::Match(name, p.name)) return p.path->empty() ? nullptr : p.path->c_str();
  if (LowLevel::Match(name, "unix_path")) {
    // The application's own folder goes after the configured path, so programs found earlier in
    // the path win. The ":" is added only when there is something before it, since an empty
    // element in a Unix path means the current folder.
    unixpathresult = unixpath.empty() ? "" : unixpath + ":";
    unixpathresult += KxExtras::unxappdir + kAppUnixFolder;
    if (unixpathresult.size() > kUnixPathChars) unixpathresult.resize(kUnixPathChars);
    return unixpathresult.c_str();
  }
  if (LowLevel::Match(name, "unix_shell")) return unixshell.c_str();
  if (LowLevel::Match(name, "send_ps")) return sendps.c_str();
  LowLevel::Warning4("GetStr bug: unexpected keyword (", std::string(name), ")", "");
  static const char kEmpty[] = "";
  return kEmpty;
}

// ---- Dimensions, units and colours ----

void Paper::Resize(int32_t width, int32_t height) {
  // Needs `top` and `left` to be set already, as the other two edges are counted from them. The
  // far edges are the last pixels on the paper, hence the - 1.
  wd = width;
  ht = height;
  bottom = top + ht - 1;
  right = left + wd - 1;
}

// Starts from the pixels in force, because StringToPx leaves its target alone when a text is bad.
// `turned` swaps width and height in both the texts and these fallbacks, but not the offsets. Only
// the returned Paper is changed; the globals wait for UsePaper.
Paper PaperAt(uint16_t res, bool turned) {
  // A bad text keeps the previewer's pixels.
  Paper p{.resolution = res, .wd = turned ? paperht : paperwd, .ht = turned ? paperwd : paperht,
          .hoffset = hoffset, .voffset = voffset};
  StringToPx(turned ? paperhtstr : paperwdstr, res, p.wd);
  StringToPx(turned ? paperwdstr : paperhtstr, res, p.ht);
  StringToPx(hoffsetstr, res, p.hoffset);
  StringToPx(voffsetstr, res, p.voffset);
  const int32_t inch = res;
  // Sizes are held between 1 and 240 inches, which at 300 pixels an inch is 300 to 72000 pixels. A
  // width of "0in" therefore ends as 300, with a warning.
  if (p.wd < inch) {
    LowLevel::Warning("Tiny paper width set to 1in.");
    p.wd = inch;
  }
  if (p.ht < inch) {
    LowLevel::Warning("Tiny paper height set to 1in.");
    p.ht = inch;
  }
  if (p.wd > kMostPaperInches * inch) {
    LowLevel::Warning("Huge paper width set to 240in.");
    p.wd = kMostPaperInches * inch;
  }
  if (p.ht > kMostPaperInches * inch) {
    LowLevel::Warning("Huge paper height set to 240in.");
    p.ht = kMostPaperInches * inch;
  }
  // The origin lies one inch in from the top and left edges, as TeX places it, so both are
  // negative. They are set before Resize, which uses the sizes after the limits have been applied.
  p.top = -inch;
  p.left = -inch;
  p.Resize(p.wd, p.ht);
  return p;
}

void FixDimens(uint16_t res) { UsePaper(PaperAt(res)); }

// Copies every member, so that `resolution` and the pixel values always belong to the same paper.
void UsePaper(const Paper& p) {
  resolution = p.resolution;
  paperwd = p.wd;
  paperht = p.ht;
  hoffset = p.hoffset;
  voffset = p.voffset;
  papertop = p.top;
  paperleft = p.left;
  paperbottom = p.bottom;
  paperright = p.right;
}

std::string PxToString(int32_t px) { return PxToString(px, resolution); }

// Gives the number without its unit; ShowDimension adds that. Inches, centimetres and picas get
// one decimal, the smaller units are rounded to whole numbers, and px needs no conversion.
std::string PxToString(int32_t px, uint16_t res) {
  if (units == DimenUnit::px) return std::to_string(px);
  double v = double(px) / double(res) * PerInch(units);
  std::string s;
  if (v < 0) {
    s = "-";
    v = -v;
  }
  if (units == DimenUnit::in || units == DimenUnit::cm || units == DimenUnit::pc) {
    // Adding half a tenth and cutting off rounds to one decimal, and the carry comes by itself:
    // 450 pixels at 300 are 1.5, so w is 1.55 and the text "1.5", while 591 pixels are 1.97, so w
    // is 2.02 and the text "2.0".
    double w = v + 0.05;
    double whole = std::floor(w);
    int digit = int((w - whole) * 10.0);
    s += std::to_string(int64_t(whole)) + "." + char('0' + digit);
  } else {
    s += std::to_string(KxExtras::MyRound(float(v)));
  }
  return s;
}

// px has no entry in the table, so any unit past its end is called "px". UnitOf depends on this to
// recognise it.
const char* UnitName(DimenUnit unit) {
  return size_t(unit) < std::size(kTeXUnits) ? TeXUnits::Name(kTeXUnits[size_t(unit)]) : "px";
}

void ShowUnits() { TermIO::WriteString(UnitName(units)); }

void ShowDimension(int32_t px) { ShowDimension(px, resolution); }

void ShowDimension(int32_t px, uint16_t res) {
  constexpr size_t kDimensionChars = 12;
  // Only the number is cut to 12 characters; the unit is written in full after it.
  TermIO::WriteString(PxToString(px, res).substr(0, kDimensionChars));
  ShowUnits();
}

void ShowPtSize(int32_t size, int32_t mag) {
  // `size` counts 65536ths of a point and `mag` is in thousandths: 655360 with 1000 shows " at
  // 10pt" and with 1250 " at 12.5pt".
  double v = double(size) / 65536.0 * double(mag) / 1000.0;
  TermIO::WriteString(" at ");
  // Anything that would round to zero is written as a plain 0, so that a tiny negative size
  // doesn't come out as "-0".
  if (std::fabs(v) < 0.05) {
    TermIO::Write('0');
  } else {
    if (v < 0) TermIO::Write('-');
    double w = std::fabs(v) + 0.05;
    double whole = std::floor(w);
    int digit = int((w - whole) * 10.0);
    TermIO::WriteString(std::to_string(int64_t(whole)));
    // A zero decimal is left out, giving "10pt" and not "10.0pt".
    if (digit != 0) {
      TermIO::Write('.');
      TermIO::Write(char('0' + digit));
    }
  }
  TermIO::WriteString("pt");
}

bool EqualRGB(const RGBColor& c1, const RGBColor& c2) {
  return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue;
}

void GetScreenFont(const std::string& name, int16_t& fontNumber) {
  ZevezaDizuv::GetFontNumber(name, fontNumber);
  if (fontNumber != 0) return;
  // A number of 0 means no font was found, and the other spelling is tried: "%Name" without its
  // percent sign, or "Name" with one added. If that fails too, the caller sees what the second
  // lookup left in fontNumber.
  std::string other = !name.empty() && name[0] == '%' ? name.substr(1) : "%" + name;
  ZevezaDizuv::GetFontNumber(other, fontNumber);
}

}  // namespace Config

// ---- Showing the configuration ----

namespace Config {

namespace {

constexpr int kKeyWidth = 20;
constexpr int kKeyboardKeyWidth = 17;
constexpr int kListWrap = 76;

// Pads the key so that the equals signs line up. Lists get no blank after the sign because
// ShowList writes one before each item. A key as long as the width or longer isn't cut.
void KeyLine(const char* key, int width, bool list) {
  TermIO::WriteString(key);
  for (int n = int(std::string_view(key).size()); n < width; ++n) TermIO::Write(' ');
  TermIO::WriteString(list ? "=" : "= ");
}

void EndLine() { TermIO::WriteLn(); }

void ShowBool(const char* key, bool b) {
  KeyLine(key, kKeyWidth, false);
  TermIO::WriteString(b ? "true" : "false");
  EndLine();
}

void ShowNumber(const char* key, int64_t n) {
  KeyLine(key, kKeyWidth, false);
  // The 64-bit parameter takes the signed and the unsigned settings without loss, and each sign
  // then goes to the writer that fits it.
  if (n < 0)
    TermIO::WriteLongInt(int32_t(n));
  else
    TermIO::WriteLongCard(uint32_t(n));
  EndLine();
}

void ShowStr(const char* key, const std::string& s) {
  KeyLine(key, kKeyWidth, false);
  ConfigReader::ShowString(s);
  EndLine();
}

void ShowPathKey(const char* key, const std::string& s) {
  KeyLine(key, kKeyWidth, false);
  // An unset path shows as a key with nothing after it.
  if (!s.empty()) FolderLists::ShowPath(s);
  EndLine();
}

void ShowListKey(const char* key, const StringList& list, bool paths = false) {
  KeyLine(key, kKeyWidth, true);
  ShowList(list, paths);
  EndLine();
}

void ShowFolderKey(const char* key, const StringList& list, bool strings = false) {
  KeyLine(key, kKeyWidth, true);
  FolderLists::ShowPaths(list, strings);
  EndLine();
}

void ShowCodeKey(const char* key, Platform::OSType code) {
  KeyLine(key, kKeyWidth, false);
  ShowOSType(code);
  EndLine();
}

void ShowColor(const RGBColor& c) {
  // Tested first because the name isn't in the list below. Written as numbers it would come out as
  // rgb 0.0 0.0 0.0, which reads back as black.
  if (EqualRGB(c, invisRGB)) {
    TermIO::WriteString("invisible");
    return;
  }
  struct Named {
    const char* name;
    const RGBColor* color;
  };
  static const Named kNames[] = {{"black", &blackRGB},   {"red", &redRGB},
                                 {"green", &greenRGB},   {"blue", &blueRGB},
                                 {"cyan", &cyanRGB},     {"magenta", &magentaRGB},
                                 {"yellow", &yellowRGB}, {"white", &whiteRGB}};
  for (const auto& n : kNames)
    if (EqualRGB(c, *n.color)) {
      TermIO::WriteString(n.name);
      return;
    }
  TermIO::WriteString("rgb");
  for (uint16_t part : {c.red, c.green, c.blue}) {
    char text[16];
    // Three decimals, from which the loop below drops closing zeros but keeps one digit after the
    // point: 32768 gives "0.500" and then "0.5". This is coarser than 16 bits, so a colour may
    // read back slightly changed.
    std::snprintf(text, sizeof text, "%.3f", double(part) / 65535.0);
    std::string s = text;
    while (s.size() >= 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    TermIO::Write(' ');
    TermIO::WriteString(s);
  }
}

void ShowColorKey(const char* key, const RGBColor& c) {
  KeyLine(key, kKeyWidth, false);
  ShowColor(c);
  EndLine();
}

void ShowStyle(uint8_t style) {
  // The order has to match StyleBit, which gives each letter its bit. A style of 3 is written as
  // "bi".
  static constexpr char kLetters[] = "biuosce";
  for (int i = 0; kLetters[i]; ++i)
    if (style & (1 << i)) TermIO::Write(kLetters[i]);
}

// A character as itself when it reads back as itself, else "$" and hex.
void ShowChar(const char* key, char c) {
  KeyLine(key, kKeyboardKeyWidth, false);
  uint8_t code = uint8_t(c);
  // The range leaves out the blank and the control characters. The default for scroll_forwards, a
  // blank with code 32, is therefore shown as hex 20 after the "$".
  if (code >= 33 && code <= 126 && c != '"' && c != '|') {
    TermIO::Write(c);
  } else {
    TermIO::Write('$');
    TermIO::WriteString(Convert::HexToStr(code, 0));
  }
  EndLine();
}

void SectionTitle(const char* title) {
  // Ends a line that is still open, so the title starts in the first column.
  if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
  TermIO::Write('%');
  TermIO::WriteString(title);
  TermIO::WriteLn();
  TermIO::WriteLn();
}

void ShowKeyboardShortcuts() {
  SectionTitle(" Keyboard shortcuts:");
  KeyLine("command_keys", kKeyboardKeyWidth, true);
  ShowList(keylist);
  EndLine();
  ShowChar("first_page", firstpagech);
  ShowChar("last_page", lastpagech);
  ShowChar("scroll_forwards", forwardsch);
  ShowChar("scroll_backwards", backwardsch);
}

void ShowFilesAndFolders() {
  SectionTitle(" Files and folders:");
  ShowListKey("config_files", configlist, true);
  ShowListKey("help_files", helplist, true);
  ShowListKey("delete_files", dellist);
  ShowListKey("format_files", formatlist);
  ShowListKey("pk_files", pklist, true);
  ShowFolderKey("config_folders", configfolders);
  ShowFolderKey("help_folders", helpfolders);
  ShowFolderKey("format_folders", formatfolders);
  ShowFolderKey("input_folders", texlist);
  ShowFolderKey("tfm_folders", tfmlist);
  ShowFolderKey("vf_folders", vflist);
  ShowFolderKey("enc_folders", encfolders);
  ShowFolderKey("ps_folders", pslist);
  ShowPathKey("text_to_ps_prolog", texthdr);
  ShowPathKey("missing_fonts_file", missfontfile);
  ShowPathKey("pool_file", poolname);
  ShowPathKey("dummy_tfm_file", dummyfont);
  // Written by hand because name and style share a line, in the order in which ReadScreenFont
  // takes them.
  KeyLine("dummy_screen_font", kKeyWidth, false);
  ConfigReader::ShowString(screenfont);
  TermIO::Write(' ');
  ShowStyle(screenstyle);
  EndLine();
  ShowStr("save_output", kxname);
  ShowStr("dvidvi_output", dvidvioutput);
  ShowStr("pstool_output", pstooloutput);
  ShowListKey("input_file_suffixes", suffixlist);
  ShowCodeKey("mf_application", mfapp);
  ShowCodeKey("ps_creator", pscreator);
  ShowCodeKey("text_editor", KxExtras::textcreator);
  ShowStr("select_line", selectline);
  // The setting as configured, without the application's folder that GetStr adds to it.
  ShowStr("unix_path", unixpath);
  ShowStr("unix_shell", unixshell);
  ShowFolderKey("extra_tools", toollist, true);
  ShowListKey("drop_tex", droptex);
  ShowListKey("drop_dvi", dropdvi);
  ShowListKey("drop_ps", dropps);
}

void ShowPrintingAndPreviewing() {
  SectionTitle(" Printing and previewing:");
  ShowNumber("printing_resolution", printres);
  ShowStr("printing_mode", printmode);
  ShowStr("printing_config", printconfig);
  ShowNumber("viewing_resolution", viewres);
  ShowStr("viewing_mode", viewmode);
  ShowStr("viewing_config", viewconfig);
  KeyLine("units", kKeyWidth, false);
  ShowUnits();
  EndLine();
  // The texts as they were read, not the pixels, so the limits that PaperAt applies don't show
  // here.
  ShowStr("paper_width", paperwdstr);
  ShowStr("paper_height", paperhtstr);
  ShowStr("horizontal_offset", hoffsetstr);
  ShowStr("vertical_offset", voffsetstr);
  ShowBool("show_statistics", stats);
  ShowBool("reverse_page_order", reverse);
  ShowBool("manual_feed", manualfeed);
  ShowBool("add_T_option", addToption);
  ShowStr("dvips_options", dvipsopts);
  ShowStr("send_ps", sendps);
  ShowColorKey("outside_paper", outsideColor);
  ShowColorKey("paper_edges", paperColor);
  ShowColorKey("graphic_specials", gspecColor);
  ShowColorKey("src_specials", sspecColor);
  ShowColorKey("other_specials", ospecColor);
  ShowColorKey("missing_fonts", fontColor);
  ShowColorKey("missing_picts", nopictColor);
  ShowColorKey("hypertex_links", linkColor);
  ShowBool("underline_links", underlinelinks);
  ShowNumber("pixmap_depth", pixmapdepth);
  ShowNumber("convert_eps", converteps);
  ShowNumber("image_resolution", imageres);
  ShowBool("check_printer_res", checkprinterres);
  ShowBool("to_printer", toprinter);
  ShowBool("bypass_print_dialog", bypassprintdlg);
  ShowBool("bypass_view_dialog", bypassviewdlg);
  ShowBool("auto_full_view", autofullview);
  ShowNumber("mag_width", magwd);
  ShowNumber("mag_height", maght);
}

void ShowTeXParameters() {
  SectionTitle(" TeX parameters:");
  ShowNumber("mem_max", memmax);
  ShowNumber("mem_top", memtop);
  ShowNumber("font_max", fontmax);
  ShowNumber("font_mem_size", fontmemsize);
  ShowNumber("max_strings", maxstrings);
  ShowNumber("string_vacancies", stringvacancies);
  ShowNumber("pool_size", poolsize);
  ShowNumber("buf_size", bufsize);
  ShowNumber("stack_size", stacksize);
  ShowNumber("max_in_open", maxinopen);
  ShowNumber("param_size", paramsize);
  ShowNumber("nest_size", nestsize);
  ShowNumber("save_size", savesize);
  ShowNumber("trie_size", triesize);
  ShowNumber("trie_op_size", trieopsize);
  ShowNumber("hash_size", hashsize);
  ShowNumber("hash_prime", hashprime);
  ShowNumber("hyph_size", hyphsize);
  ShowNumber("error_line", errorline);
  ShowNumber("half_error_line", halferrorline);
  ShowNumber("max_print_line", maxprintline);
  ShowNumber("mem_min", memmin);
  ShowBool("write_8_bit", write8bit);
}

void PadTo(size_t column) {
  // One blank is written even when the column has been passed, so an overlong name can't run into
  // the next field.
  TermIO::Write(' ');
  while (size_t(TermIO::CharsOnLine()) < column) TermIO::Write(' ');
}

// The fields of a font line are told apart by their order, so an empty one needs something to hold
// its place.
void ShowName(const std::string& s) {
  if (s.empty())
    TermIO::WriteString("\"\"");
  else
    ConfigReader::ShowString(s);
}

void ShowPSFonts() {
  SectionTitle(" Outline fonts:");
  TermIO::WriteString("begin_fonts");
  TermIO::WriteLn();
  // The columns 10, 40, 62 and 74 given to PadTo below are where these headings start, and the two
  // have to be changed together.
  TermIO::WriteString(
      "% TFM     Printer font                  Screen font           Encoding    Style");
  TermIO::WriteLn();
  for (const auto& e : psfontlist) {
    ShowName(e.tfmname);
    PadTo(10);
    ShowName(e.psname);
    PadTo(40);
    // A screen font given by its file is shown as every path is, with
    // slashes.
    if (e.screenname.find(':') != std::string::npos)
      TermIO::WritePath(e.screenname);
    else
      ShowName(e.screenname);
    PadTo(62);
    // Shows whether an encoding is loaded, not merely named: an entry with an encoding name still
    // gets "nil" if LoadEncodings didn't load it.
    ShowName(e.encoding ? e.encname : "nil");
    if (e.style != 0) {
      PadTo(74);
      ShowStyle(e.style);
    }
    TermIO::WriteLn();
  }
  TermIO::WriteString("end_fonts");
  TermIO::WriteLn();
}

}  // namespace

void ShowHeading(std::string_view title) {
  TermIO::WriteString("%");
  TermIO::WriteString(title);
  TermIO::WriteLn();
  TermIO::WriteLn();
}

void ShowKeyboardShortcuts(const StringList& keys) {
  ShowHeading(" Keyboard shortcuts:");
  TermIO::WriteString("command_keys =");
  ShowList(keys);
  TermIO::WriteLn();
}

// Writes each label as it stands, so the label has to bring its own equals sign; the blank after
// it comes from ShowList. The list pointers must not be null.
void ShowListLines(std::initializer_list<ListLine> lines) {
  for (const ListLine& l : lines) {
    TermIO::WriteString(l.label);
    ShowList(*l.list, l.paths);
    TermIO::WriteLn();
  }
}

void ShowFolderLines(std::initializer_list<ListLine> lines) {
  for (const ListLine& l : lines) {
    TermIO::WriteString(l.label);
    FolderLists::ShowPaths(*l.list);
    TermIO::WriteLn();
  }
}

void ShowSections(int16_t section, std::initializer_list<void (*)()> sections) {
  // Sections count from 1, and a number outside the range, such as 0, shows them all. Testing for
  // 1 first keeps a negative number out of the conversion to size_t.
  if (section >= 1 && size_t(section) <= sections.size()) {
    sections.begin()[section - 1]();
    return;
  }
  for (auto show = sections.begin(); show != sections.end(); ++show) {
    // Puts a blank line between sections, with none before the first or after the last.
    if (show != sections.begin()) TermIO::WriteLn();
    (*show)();
  }
}

void ShowList(const StringList& list, bool paths) {
  for (const auto& node : list) {
    TermIO::Write(' ');
    // The column already includes the blank just written. At column 70 an item of 10 characters
    // would reach 80, so "|" and a new line come first, while one of 6 ends exactly at 76 and
    // stays. An item longer than a line is still written whole.
    if (node.str.size() + size_t(TermIO::CharsOnLine()) > size_t(kListWrap)) {
      TermIO::Write('|');
      TermIO::WriteLn();
      TermIO::WriteString("   ");
    }
    // An empty item would otherwise leave nothing to see in the list.
    if (node.str.empty())
      TermIO::WriteString("--");
    else if (paths)
      FolderLists::ShowPath(node.str);
    else
      ConfigReader::ShowString(node.str);
  }
}

void ShowOSType(Platform::OSType code) { ConfigReader::ShowOSType(code); }

void ShowConfig(int16_t section) {
  using Section = void (*)();
  // The element type picks the ShowKeyboardShortcuts without parameters from the two of that name.
  // The order fixes the section numbers, so a new section in the middle would renumber those after
  // it and has to fit with kEncodingsSection.
  static const Section kSections[] = {ShowKeyboardShortcuts, ShowFilesAndFolders,
                                      ShowPrintingAndPreviewing, ShowTeXParameters, ShowPSFonts};
  constexpr int16_t kEncodingsSection = 6;
  if (section >= 1 && section <= int16_t(std::size(kSections))) {
    kSections[section - 1]();
    return;
  }
  if (section == kEncodingsSection) {
    Encoding::ShowEncodings();
    return;
  }
  // Any other number shows everything: the five sections, a line with "!" and then the encodings,
  // which aren't in the array because they come from another module and follow that line.
  for (Section s : kSections) {
    s();
    TermIO::WriteLn();
  }
  TermIO::Write('!');
  TermIO::WriteLn();
  Encoding::ShowEncodings();
}

}  // namespace Config
