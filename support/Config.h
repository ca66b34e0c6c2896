// The settings of the typesetting application: folder and file lists,
// tools and their options, printing and previewing, colours, keyboard
// characters, the sizes of the TeX engine's arrays and the outline-font
// table, all read from configuration files of keyword lines. Every
// setting keeps its value until a later file names its key.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"
#include "support/ConfigReader.h"

namespace Encoding {
class EncodingEntry;
}

namespace Config {

using StringListNode = ConfigReader::StringListNode;
using StringList = ConfigReader::StringList;

using RGBColor = Platform::RGBColor;

// One entry of the outline-font table.
struct PSFontEntry {
  std::string tfmname;      // at most 64 characters each
  std::string psname;
  std::string screenname;
  std::string encname;
  uint8_t style = 0;        // 1 bold, 2 italic, 4 underline, 8 outline,
                            // 16 shadow, 32 condense, 64 extend
  Encoding::EncodingEntry* encoding = nullptr;  // none when null
};

// Units in which lengths are given and shown.
enum class DimenUnit : uint8_t { in = 0, cm, mm, pc, pt, bp, px };

// The application's name in current_app lines.
constexpr const char* kAppName = "Kxset";

// ---- Named colours ----
extern const RGBColor blackRGB, whiteRGB, redRGB, greenRGB, blueRGB, cyanRGB, magentaRGB,
    yellowRGB, invisRGB;

// ---- Settings without a key ----
extern std::string TeXname, DVIname, PSname;  // the current documents
extern int16_t TeXvol, DVIvol, PSvol;
extern int32_t TeXdirid, DVIdirid, PSdirid;
extern std::string configdir;   // the configuration folder, relative to the app
extern std::string defconfig;   // the default configuration file's name
extern std::string localcfg;    // the local file's name while it exists
extern bool forcePS, forcenonPS;
extern bool newconfiglist, newformatlist, newhelplist, newdellist, newtoollist, newkeylist;
extern std::vector<PSFontEntry> psfontlist;  // the outline-font table

// ---- Keyboard ----
extern StringList keylist;
extern char firstpagech, lastpagech, forwardsch, backwardsch;

// ---- Files and folders ----
extern StringList configlist, formatlist, helplist, dellist;
extern StringList configfolders, helpfolders, formatfolders, texlist, tfmlist, vflist, pklist,
    pslist, encfolders, suffixlist;
extern std::string texthdr, missfontfile, poolname, dummyfont;
extern std::string screenfont;
extern uint8_t screenstyle;
extern std::string kxname, dvidvioutput, pstooloutput;
extern Platform::OSType mfapp, pscreator;
extern std::string selectline;
extern StringList toollist, droptex, dropdvi, dropps;

// ---- Printing and previewing ----
extern uint16_t printres, viewres;
extern std::string printmode, viewmode, printconfig, viewconfig;
extern DimenUnit units;
extern std::string paperwdstr, paperhtstr, hoffsetstr, voffsetstr;
extern bool stats, reverse, manualfeed, addToption;
// The switches and the paper that a configuration file has set since the
// owner of the run's switches last took them (it clears these): a file
// read later overrides the run's choice of those, and only of those.
struct SwitchesRead {
  bool stats = false, reverse = false, manualfeed = false, paper = false;
};
extern SwitchesRead switchesread;
extern std::string dvipsopts, sendps;
extern RGBColor outsideColor, paperColor, gspecColor, sspecColor, ospecColor, fontColor,
    nopictColor, linkColor;
extern bool underlinelinks;
extern uint16_t pixmapdepth, converteps, imageres;
extern bool checkprinterres, toprinter, bypassprintdlg, bypassviewdlg, autofullview;
extern int16_t magwd, maght;

// ---- Sizes of the TeX engine (0: not set; the engine checks them) ----
extern int32_t memmax, fontmemsize, stringvacancies, poolsize, memtop, memmin;
extern int16_t fontmax, bufsize, stacksize, maxinopen, paramsize, nestsize, savesize,
    trieopsize, hyphsize, errorline, halferrorline, maxprintline;
extern uint16_t maxstrings, triesize, hashsize, hashprime;
extern bool write8bit;

// ---- Paper in device pixels ----
// The configured paper at a resolution: its size, the offsets of the
// page, and its edges around the TeX origin, which lies one inch in from
// the top and the left edge.
struct Paper {
  uint16_t resolution = 0;
  int32_t wd = 0, ht = 0, hoffset = 0, voffset = 0;
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  // Another size; the top left corner stays.
  void Resize(int32_t width, int32_t height);
};

// The previewer's paper: the configured paper at the resolution of the
// last FixDimens.
extern uint16_t resolution;
extern int32_t paperwd, paperht, hoffset, voffset;
extern int32_t papertop, paperleft, paperbottom, paperright;

void Init();
// Puts every setting back to its built-in value (the start of a program).
void SetDefaults();

// Reads a configuration file; false only when it cannot be opened. dir is
// configdir or empty; a bare name with configdir is searched along
// config_folders.
bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID);

// A search path or setting by name: CONFIGPATH, HEADERPATH, FIGPATH,
// PICTPATH, TFMPATH, PKPATH, VFPATH (null while the list is empty),
// unix_path, unix_shell, send_ps.
const char* GetStr(std::string_view name);

// ---- Showing the configuration ----
// 1 keyboard, 2 files and folders, 3 printing and previewing, 4 TeX
// parameters, 5 outline fonts, 6 encodings; anything else: all of them.
void ShowConfig(int16_t section);
void ShowList(const StringList& list, bool paths = false);

// ---- Pieces of the other programs' listings ----
// "%" and the title, then a blank line.
void ShowHeading(std::string_view title);
// The heading " Keyboard shortcuts:" and the command_keys line.
void ShowKeyboardShortcuts(const StringList& keys);
// One line a list: the label and the entries (with `paths`, as Unix
// paths).
struct ListLine {
  const char* label;
  const StringList* list;
  bool paths = false;
};
void ShowListLines(std::initializer_list<ListLine> lines);
// One line a folder list: the label and the folders.
void ShowFolderLines(std::initializer_list<ListLine> lines);
// Section n of the sections for n from 1 to their number; all of them,
// separated by a blank line, for any other n.
void ShowSections(int16_t section, std::initializer_list<void (*)()> sections);
void ShowOSType(Platform::OSType code);

// ---- Dimensions, units and colours ----
// The paper of paper_width, paper_height and the offsets at `res`, with
// width and height swapped when `turned` (landscape); a size under an
// inch or over 240 inches is warned of and made that.
Paper PaperAt(uint16_t res, bool turned = false);
// The previewer's paper becomes p, or PaperAt(res).
void UsePaper(const Paper& p);
void FixDimens(uint16_t res);
// A length in pixels at `res` (the previewer's resolution when left out)
// in the configured units.
std::string PxToString(int32_t px, uint16_t res);
std::string PxToString(int32_t px);
// The name of a unit as the settings and the position box write it.
const char* UnitName(DimenUnit unit);
void ShowUnits();
void ShowDimension(int32_t px, uint16_t res);
void ShowDimension(int32_t px);
// A 16.16 fixed-point size magnified by mag per 1000, in points.
void ShowPtSize(int32_t size, int32_t mag);
bool EqualRGB(const RGBColor& c1, const RGBColor& c2);

// ---- Screen fonts ----
// The platform's number of a screen font, 0 when there is none.
void GetScreenFont(const std::string& name, int16_t& fontNumber);

}  // namespace Config
