#include "viewer/DVItoMac.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "platform/Desktop.h"
#include "platform/PNG.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "viewer/DVIReader.h"
#include "viewer/Special.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

Platform::WindowID viewWindow = 0;
bool updatingview = false;
int16_t backlevel = 0, forwardlevel = 0;
bool reltopage = false;
uint32_t dvidate = 0;
char gopagech = 0, texpagech = 0, prevpagech = 0, nextpagech = 0, backlinkch = 0,
     forwardlinkch = 0, defviewch = 0, fullch = 0, actualch = 0, zoominch = 0, zoomoutch = 0,
     savedefch = 0, infoch = 0;
View view;

namespace {

using Platform::MakeRect;
using Platform::Rect;

// What the window's owner calls it (the toolbox's document window kind).
constexpr int32_t kViewKind = 8;
constexpr int kMinWidth = 472, kMinHeight = 200;
constexpr int kMenuBarHeight = 20;
// Preference items of the last and the default view.
constexpr int16_t kPrefOldPage = 263, kPrefOldScale = 264, kPrefOldTop = 265, kPrefOldLeft = 266,
                  kPrefOldRes = 267;
constexpr int16_t kPrefDefScale = 270, kPrefDefTop = 271, kPrefDefLeft = 272, kPrefDefRes = 273,
                  kPrefDefHoff = 274, kPrefDefVoff = 275;
constexpr int16_t kPrefOldClicks = 214, kPrefPrescan = 215, kPrefRelToPage = 216;
constexpr int16_t kPrefOLDarkness = 221, kPrefPKDarkness = 222;
constexpr int32_t kNoPosition = -999998;
constexpr size_t kMaxTitle = 128;
constexpr int16_t kBeep = 3;
// Keys of the view: Home, End, Page Up and Down and the four arrows.
constexpr uint8_t kHomeKey = 1, kEndKey = 4, kPageUpKey = 11, kPageDownKey = 12;
// What the page, information and default-view buttons stand for.
constexpr char kPrevPageKey = char(0xF1), kNextPageKey = char(0xF2), kInfoKey = char(0xF3),
               kDefaultViewKey = char(0xF4);
constexpr uint8_t kLeftArrowKey = 28, kRightArrowKey = 29, kUpArrowKey = 30, kDownArrowKey = 31;
// Typed page numbers have at most this many characters.
constexpr size_t kMaxTyped = 8;

bool PrefTrue(int16_t id) {
  std::string s = Prefs::GetPrefSTR(id);
  return !s.empty() && (s[0] == 'T' || s[0] == 't');
}

void PutPref(int16_t id, int32_t value) { Prefs::PutPrefSTR(id, "", std::to_string(value)); }

int32_t Rescale(int32_t x, double factor) { return KxExtras::MyRound(float(x * factor)); }

int32_t RoundDown(int32_t x) {
  while (x % view.scrollfactor != 0) --x;
  return x;
}

int32_t RoundUp(int32_t x) {
  while (x % view.scrollfactor != 0) ++x;
  return x;
}

void ComputeRects(const Platform::Window& w) {
  View& v = view;
  int width = w.image.width(), height = w.image.height();
  v.viewrect = MakeRect(0, 0, width - kBarSize, height - kBarSize);
  v.clickrect = MakeRect(0, v.viewrect.bottom, kStripWidth, v.viewrect.bottom + kBarSize);
  v.cursrect = MakeRect(0, v.clickrect.top, kCursorBoxWidth, v.clickrect.bottom);
  v.percrect = MakeRect(kCursorBoxWidth, v.clickrect.top, kCursorBoxWidth + kPercentBoxWidth,
                        v.clickrect.bottom);
  int x = kCursorBoxWidth + kPercentBoxWidth;
  for (auto& b : v.buttons) {
    b = MakeRect(x, v.clickrect.top, x + kButtonWidth, v.clickrect.bottom);
    x += kButtonWidth;
  }
}

// The ink box joined with the paper.
void PageBox(int32_t& top, int32_t& left, int32_t& bottom, int32_t& right) {
  top = Config::papertop, left = Config::paperleft;
  bottom = Config::paperbottom, right = Config::paperright;
  if (DVIReader::pageempty) return;
  top = std::min(top, DVIReader::minvp), left = std::min(left, DVIReader::minhp);
  bottom = std::max(bottom, DVIReader::maxvp), right = std::max(right, DVIReader::maxhp);
}

void SetMaxScale() {
  View& v = view;
  int32_t top, left, bottom, right;
  PageBox(top, left, bottom, right);
  int32_t w = right - left + 2 * v.border + 1, h = bottom - top + 2 * v.border + 1;
  if (DVIReader::pageempty) w = Config::paperwd + 2 * v.border, h = Config::paperht + 2 * v.border;
  int32_t W = std::max<int32_t>(1, v.viewrect.right), H = std::max<int32_t>(1, v.viewrect.bottom);
  v.maxscale = std::max({(w + W - 1) / W, (h + H - 1) / H, v.actualscale});
}

void SetMinMaxTopLeft() {
  View& v = view;
  v.scalefactor = std::clamp(v.scalefactor, int32_t(1), v.maxscale);
  v.windowwd = v.scalefactor * v.viewrect.right;
  v.windowht = v.scalefactor * v.viewrect.bottom;
  int32_t top, left, bottom, right;
  PageBox(top, left, bottom, right);
  v.mintop = top - v.border, v.minleft = left - v.border;
  v.maxtop = bottom + v.border - v.windowht, v.maxleft = right + v.border - v.windowwd;
  if (v.maxtop < v.mintop) std::swap(v.maxtop, v.mintop);
  if (v.maxleft < v.minleft) std::swap(v.maxleft, v.minleft);
  v.mintop = RoundDown(v.mintop), v.minleft = RoundDown(v.minleft);
  v.maxtop = RoundUp(v.maxtop), v.maxleft = RoundUp(v.maxleft);
}

void SetBottomRight() {
  view.windowbottom = view.windowtop + view.windowht - 1;
  view.windowright = view.windowleft + view.windowwd - 1;
}

void UseDefaultView() {
  View& v = view;
  v.scalefactor = v.defscale;
  SetMinMaxTopLeft();
  if (reltopage) {
    int32_t res = Config::resolution;
    v.windowtop = RoundDown(DVIReader::pageempty ? -res : DVIReader::minvp + v.defvoff);
    v.windowleft = RoundDown(DVIReader::pageempty ? -res : DVIReader::minhp + v.defhoff);
  } else {
    v.windowtop = v.deftop, v.windowleft = v.defleft;
  }
  if (v.windowtop < v.mintop) v.mintop = v.windowtop;
  else v.maxtop = std::max(v.maxtop, v.windowtop);
  if (v.windowleft < v.minleft) v.minleft = v.windowleft;
  else v.maxleft = std::max(v.maxleft, v.windowleft);
  v.windowtop = RoundDown(v.windowtop), v.windowleft = RoundDown(v.windowleft);
  SetBottomRight();
}

// At the largest scale the page is centred in the page area.
void CentreAtMaxScale() {
  View& v = view;
  if (v.scalefactor < v.maxscale) return;
  int32_t top, left, bottom, right;
  PageBox(top, left, bottom, right);
  v.windowtop = RoundDown((top + bottom) / 2 - v.windowht / 2);
  v.windowleft = RoundDown((left + right) / 2 - v.windowwd / 2);
  SetBottomRight();
}

void SetTitle();
void ClearTypedNumber();

// Interprets a page, after the pages before it have given their colours.
void ProcessPage(int16_t page) {
  LowLevel::interrupted = false;
  LowLevel::nextcheck = 0;
  if (page > 1) DVIReader::ScanForColors(int16_t(page - 1));
  LowLevel::interrupted = false;
  DVIReader::MoveToDVIPage(page);
  SetTitle();
  view.viewempty = true;
  ClearTypedNumber();
  DVIReader::InterpretPage();
  view.incomplete = LowLevel::interrupted;
  if (view.incomplete) DVIReader::pageempty = true;
  LowLevel::interrupted = false;
  SetMaxScale();
  view.pageoffpaper = !DVIReader::pageempty &&
                      (DVIReader::minhp < Config::paperleft || DVIReader::maxhp > Config::paperright ||
                       DVIReader::minvp < Config::papertop || DVIReader::maxvp > Config::paperbottom);
}

// The scroll bars' places, shown as plain bars.
void DrawScrollBars() {
  Platform::Painter& p = Port();
  const Rect& vr = view.viewrect;
  p.SetForeColour(Platform::MakeColour(230, 230, 230));
  p.PaintRect(MakeRect(vr.right, 0, vr.right + kBarSize, vr.bottom + kBarSize));
  p.PaintRect(MakeRect(view.clickrect.right, vr.bottom, vr.right, vr.bottom + kBarSize));
  p.SetForeColour(Platform::MakeColour(156, 156, 156));
  p.PaintRect(MakeRect(vr.right, 0, vr.right + 1, vr.bottom));
  p.SetForeColour(Platform::kBlack);
}

void DisplayNewView() {
  if (viewWindow == 0) return;
  View& v = view;
  if (v.scalefactor < v.maxscale) {
    v.windowtop = RoundDown(std::clamp(v.windowtop, v.mintop, v.maxtop));
    v.windowleft = RoundDown(std::clamp(v.windowleft, v.minleft, v.maxleft));
  }
  SetBottomRight();
  CentreAtMaxScale();
  v.updaterects = true;
  Platform::Painter& p = Port();
  p.SetBackColour(Platform::kWhite);
  p.EraseRect(view.viewrect);
  DisplayPage(view.viewrect);
  DrawScrollBars();
  DrawControlStrip();
}

void GotoFirstPage(int16_t page) {
  View& v = view;
  ProcessPage(page);
  if (v.useoldinfo && v.oldscale > 0) {
    v.scalefactor = v.oldscale;
    SetMinMaxTopLeft();
    v.windowtop = RoundDown(v.oldtop);
    v.windowleft = RoundDown(v.oldleft);
    SetBottomRight();
  } else {
    UseDefaultView();
  }
  v.initialpage = false;
  DisplayNewView();
}

// The window's title names the file, the page and its \count0.
void SetTitle() {
  int16_t page = DVIReader::currDVIpage;
  std::string title = Config::DVIname + "  " + std::to_string(page) + "/[" +
                      std::to_string(DVIReader::pagetable[size_t(page - 1)].counts[0]) + "] of " +
                      std::to_string(DVIReader::dvipages);
  Platform::GetWindow(viewWindow)->title = title.substr(0, kMaxTitle);
}

// Places a page that is not the first one shown of its file.
void CheckView() {
  View& v = view;
  if (v.gotodef) {
    UseDefaultView();
    return;
  }
  SetMinMaxTopLeft();
  if (v.gototop) {
    v.windowtop = v.mintop;
  } else if (v.gotobot) {
    v.windowtop = v.maxtop;
  } else if (v.scalefactor < v.maxscale) {
    v.windowtop = std::clamp(v.windowtop, v.mintop, v.maxtop);
    v.windowleft = std::clamp(v.windowleft, v.minleft, v.maxleft);
  }
  SetBottomRight();
}

// The new scale, keeping the point at the page area's centre in place.
void KeepCentre(int32_t scale) {
  View& v = view;
  int32_t old = v.scalefactor;
  v.scalefactor = scale;
  SetMinMaxTopLeft();
  v.windowtop = old * (v.viewrect.bottom / 2) + v.windowtop - v.windowht / 2;
  v.windowleft = old * (v.viewrect.right / 2) + v.windowleft - v.windowwd / 2;
  DisplayNewView();
}

void NewTop(int32_t top) {
  view.windowtop = std::clamp(top, view.mintop, view.maxtop);
  DisplayNewView();
}

void NewLeft(int32_t left) {
  view.windowleft = std::clamp(left, view.minleft, view.maxleft);
  DisplayNewView();
}

// One scroll step: a tenth of an inch or so on the screen.
int32_t Step() { return view.scrollfactor * view.scalefactor; }

void ClearTypedNumber() { view.pagenum.clear(); }

void SaveCurrentInfo() {
  View& v = view;
  if (DVIReader::currDVIpage <= 0) return;
  v.oldDVIpage = DVIReader::currDVIpage, v.oldscale = v.scalefactor;
  v.oldtop = v.windowtop, v.oldleft = v.windowleft, v.oldres = Config::resolution;
  Prefs::OpenPrefs();
  PutPref(kPrefOldPage, v.oldDVIpage);
  PutPref(kPrefOldScale, v.oldscale);
  PutPref(kPrefOldTop, v.oldtop);
  PutPref(kPrefOldLeft, v.oldleft);
  PutPref(kPrefOldRes, v.oldres);
  Prefs::ClosePrefs();
}

void ReadDefaultView() {
  View& v = view;
  Prefs::OpenPrefs();
  v.defscale = Prefs::GetPrefINT32(kPrefDefScale);
  v.deftop = Prefs::GetPrefINT32(kPrefDefTop);
  v.defleft = Prefs::GetPrefINT32(kPrefDefLeft);
  v.defres = Prefs::GetPrefINT32(kPrefDefRes);
  v.defhoff = Prefs::GetPrefINT32(kPrefDefHoff);
  v.defvoff = Prefs::GetPrefINT32(kPrefDefVoff);
  Prefs::ClosePrefs();
  if (v.defres <= 0 || v.defscale <= 0 || v.deftop < kNoPosition || v.defleft < kNoPosition)
    v.defscale = 4, v.deftop = -300, v.defleft = -300, v.defres = 300, v.defhoff = v.defvoff = 0;
  if (v.defres != Config::resolution) {
    double f = double(Config::resolution) / v.defres;
    v.defscale = std::max<int32_t>(1, Rescale(v.defscale, f));
    v.deftop = Rescale(v.deftop, f), v.defleft = Rescale(v.defleft, f);
    v.defhoff = Rescale(v.defhoff, f), v.defvoff = Rescale(v.defvoff, f);
    v.defres = Config::resolution;
  }
}

void ComputeScrollFactor() {
  int32_t d = 68;
  if (Config::mag >= 1000) d = 32767 / ((Config::mag / 1000) * 480);
  for (;;) {
    view.scrollfactor = std::max<int32_t>(1, Config::resolution / std::max<int32_t>(1, d));
    if (view.scrollfactor >= 20 || d <= 1) break;
    --d;
  }
}

bool MakeWindow() {
  Platform::Rect r = view.scrnrect;
  if (Platform::EmptyRect(r)) r = view.stdrect;
  viewWindow = Platform::NewWindow(Config::DVIname, r, kViewKind);
  Platform::Window* w = Platform::GetWindow(viewWindow);
  if (w == nullptr) {
    viewWindow = 0;
    LowLevel::Warning("Could not create view window!");
    return false;
  }
  ComputeRects(*w);
  view.viewempty = true;
  return true;
}

}  // namespace

Platform::Painter& Port() { return Platform::GetWindow(viewWindow)->port; }

void InitView() {
  View& v = view;
  Prefs::OpenPrefs();
  std::string d = Prefs::GetPrefSTR(kPrefOLDarkness);
  v.oldarkness = d.empty() ? 2 : int16_t(std::clamp<int32_t>(Prefs::GetPrefINT16(kPrefOLDarkness), 0, 2));
  d = Prefs::GetPrefSTR(kPrefPKDarkness);
  v.pkdarkness = d.empty() ? 1 : int16_t(std::clamp<int32_t>(Prefs::GetPrefINT16(kPrefPKDarkness), 0, 1));
  v.oldclicks = PrefTrue(kPrefOldClicks);
  v.prescan = PrefTrue(kPrefPrescan);
  reltopage = PrefTrue(kPrefRelToPage);
  v.oldDVIpage = Prefs::GetPrefINT32(kPrefOldPage);
  v.oldscale = Prefs::GetPrefINT32(kPrefOldScale);
  v.oldtop = Prefs::GetPrefINT32(kPrefOldTop);
  v.oldleft = Prefs::GetPrefINT32(kPrefOldLeft);
  v.oldres = Prefs::GetPrefINT32(kPrefOldRes);
  Prefs::ClosePrefs();
  Rect desk = Platform::AvailableWindowBounds();
  v.stdrect = desk;
  v.stdrect.top = int16_t(v.stdrect.top + kMenuBarHeight);
  v.userrect = MakeRect(v.stdrect.left, v.stdrect.top, v.stdrect.left + kMinWidth, v.stdrect.top + kMinHeight);
  v.scrnrect = v.stdrect;
}

void ViewDVIFile(bool useoldinfo) {
  View& v = view;
  Config::FixDimens(Config::viewres);
  v.actualscale = std::max<int32_t>(1, KxExtras::MyRound(float(Config::resolution) / float(KxExtras::hmacres)));
  v.border = Config::resolution / 4;
  ReadDefaultView();
  if (viewWindow != 0) {
    SaveCurrentInfo();
    Platform::Window* w = Platform::GetWindow(viewWindow);
    w->title = Config::DVIname;
    ComputeRects(*w);
    Port().SetBackColour(Platform::kWhite);
    Port().EraseRect(v.viewrect);
    v.viewempty = true;
    DVIReader::CloseDVIFile();
  } else if (!MakeWindow()) {
    return;
  }
  DisposeGlyphStrips();
  Special::printing = false;
  KxExtras::SetDefaultDir(Config::DVIvol, Config::DVIdirid);
  if (!DVIReader::OpenDVIFile(Config::DVIname)) {
    CloseView();
    return;
  }
  int16_t page = 1;
  if (useoldinfo) {
    if (v.oldDVIpage <= 0) {
      v.oldscale = 0;
    } else if (v.oldDVIpage > DVIReader::dvipages) {
      page = DVIReader::dvipages;
      v.oldscale = 0;
    } else {
      page = int16_t(v.oldDVIpage);
      if (v.oldres > 0) {
        double f = double(Config::resolution) / v.oldres;
        v.oldscale = Rescale(v.oldscale, f), v.oldtop = Rescale(v.oldtop, f), v.oldleft = Rescale(v.oldleft, f);
      }
    }
  }
  Config::mag = int16_t(DVIReader::DVImag);
  DVIReader::SetConversionFactor(Config::resolution, uint16_t(Config::mag));
  DVIReader::PixelTableRoutine = MyPixelTableRoutine;
  ComputeScrollFactor();
  v.deftop = RoundDown(v.deftop);
  v.defleft = RoundDown(v.defleft);
  v.cbmode = Platform::srcOr;
  backlevel = forwardlevel = 0;
  v.initialpage = true;
  v.useoldinfo = useoldinfo;
  v.gototop = v.gotobot = v.gotodef = false;
  v.updaterects = true;
  v.pageoffpaper = false;
  GotoFirstPage(page);
  dvidate = GetDVIModifiedDate();
}

void CloseView() {
  if (viewWindow == 0) return;
  Prefs::OpenPrefs();
  PutPref(kPrefOLDarkness, view.oldarkness);
  PutPref(kPrefPKDarkness, view.pkdarkness);
  Prefs::ClosePrefs();
  DisposeGlyphStrips();
  SaveCurrentInfo();
  Platform::DisposeWindow(viewWindow);
  viewWindow = 0;
  DVIReader::CloseDVIFile();
}

void ActivateView(bool active) {
  if (viewWindow == 0) return;
  if (active) {
    view.updaterects = true;
    DrawControlStrip();
  }
}

void UpdateView() {
  if (viewWindow == 0) return;
  Platform::Window* w = Platform::GetWindow(viewWindow);
  Rect before = view.viewrect;
  ComputeRects(*w);
  // A window of a new size keeps the scale when the page does not fit,
  // and a place within the new limits.
  if (!(before == view.viewrect)) {
    SetMaxScale();
    SetMinMaxTopLeft();
    if (view.scalefactor < view.maxscale) {
      view.windowtop = std::clamp(view.windowtop, view.mintop, view.maxtop);
      view.windowleft = std::clamp(view.windowleft, view.minleft, view.maxleft);
    }
  }
  LowLevel::Proc events = LowLevel::EventProc;
  LowLevel::EventProc = LowLevel::DoNothing;
  DisplayNewView();
  LowLevel::EventProc = events;
}

uint32_t GetDVIModifiedDate() {
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(Config::DVIname, Config::DVIvol, Config::DVIdirid, loc)) return 0;
  struct stat st {};
  if (stat(loc.path.c_str(), &st) != 0) return 0;
  return uint32_t(st.st_mtime);
}

int16_t GetOLDarkness() { return view.oldarkness; }
int16_t GetPKDarkness() { return view.pkdarkness; }

void SetOLDarkness(int16_t d) {
  view.oldarkness = int16_t(std::clamp<int>(d, 0, 2));
  DisposeGlyphStrips();
  UpdateView();
}

void SetPKDarkness(int16_t d) {
  view.pkdarkness = int16_t(std::clamp<int>(d, 0, 1));
  DisposeGlyphStrips();
  UpdateView();
}

bool AtDefaultView() {
  const View& v = view;
  if (v.scalefactor == v.maxscale && v.maxscale == v.defscale) return true;
  if (v.scalefactor != v.defscale) return false;
  if (!reltopage) return v.windowtop == v.deftop && v.windowleft == v.defleft;
  int32_t res = Config::resolution;
  if (DVIReader::pageempty)
    return std::abs(v.windowtop + res) < v.scrollfactor && std::abs(v.windowleft + res) < v.scrollfactor;
  return std::abs(v.windowtop - DVIReader::minvp - v.defvoff) < v.scrollfactor &&
         std::abs(v.windowleft - DVIReader::minhp - v.defhoff) < v.scrollfactor;
}

bool AtMaxScale() { return view.scalefactor == view.maxscale; }
bool AtMinScale() { return view.scalefactor == 1; }
bool AtActualScale() { return view.scalefactor == view.actualscale; }

void SaveDefaultView() {
  View& v = view;
  if (DVIReader::currDVIpage <= 0) return;
  v.defscale = v.scalefactor, v.deftop = v.windowtop, v.defleft = v.windowleft;
  v.defres = Config::resolution;
  v.defhoff = DVIReader::pageempty ? 0 : v.windowleft - DVIReader::minhp;
  v.defvoff = DVIReader::pageempty ? 0 : v.windowtop - DVIReader::minvp;
  v.updaterects = true;
  Prefs::OpenPrefs();
  PutPref(kPrefDefScale, v.defscale);
  PutPref(kPrefDefTop, v.deftop);
  PutPref(kPrefDefLeft, v.defleft);
  PutPref(kPrefDefRes, v.defres);
  PutPref(kPrefDefHoff, v.defhoff);
  PutPref(kPrefDefVoff, v.defvoff);
  Prefs::ClosePrefs();
}

void DefaultView() {
  if (viewWindow == 0) return;
  UseDefaultView();
  DisplayNewView();
}

void GotoPage(int32_t n) {
  View& v = view;
  if (viewWindow == 0 || DVIReader::dvipages <= 0) return;
  n = std::clamp<int32_t>(n, 1, DVIReader::dvipages);
  if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  bool wasOffPaper = v.pageoffpaper;
  ProcessPage(int16_t(n));
  if (wasOffPaper && Config::autofullview) UseDefaultView();
  if (v.pageoffpaper) {
    Platform::SysBeep(kBeep);
    if (Config::autofullview) {
      v.scalefactor = v.maxscale;
      SetMinMaxTopLeft();
    } else {
      CheckView();
    }
  } else {
    CheckView();
  }
  DisplayNewView();
  LowLevel::ArrowCursor();
}

void NextPage(bool totop) {
  View& v = view;
  if (viewWindow == 0 || DVIReader::currDVIpage >= DVIReader::dvipages) return;
  v.gototop = totop && v.scalefactor < v.maxscale;
  v.gotobot = v.gotodef = false;
  GotoPage(DVIReader::currDVIpage + 1);
}

void PrevPage(bool tobottom) {
  View& v = view;
  if (viewWindow == 0 || DVIReader::currDVIpage <= 1) return;
  v.gotobot = tobottom && v.scalefactor < v.maxscale;
  v.gototop = v.gotodef = false;
  GotoPage(DVIReader::currDVIpage - 1);
}

void ScaleView(bool larger) {
  const View& v = view;
  if (viewWindow == 0) return;
  if (larger) {
    if (v.scalefactor >= 2) KeepCentre(v.scalefactor - 1);
  } else if (v.scalefactor < v.maxscale) {
    KeepCentre(v.scalefactor + 1);
  }
}

void ActualSize() {
  if (viewWindow != 0) KeepCentre(std::min(view.actualscale, view.maxscale));
}

void FitInView() {
  if (viewWindow == 0) return;
  view.scalefactor = view.maxscale;
  SetMinMaxTopLeft();
  DisplayNewView();
}

void ViewUp() { NewTop(view.windowtop - Step()); }
void ViewDown() { NewTop(view.windowtop + Step()); }
void ViewLeft() { NewLeft(view.windowleft - Step()); }
void ViewRight() { NewLeft(view.windowleft + Step()); }

namespace {

// The first page (from page 1 on) whose \count0 is n; 0 when none.
int32_t PageOfCount(int32_t n) {
  for (int32_t k = 0; k < DVIReader::dvipages; ++k)
    if (DVIReader::pagetable[size_t(k)].counts[0] == n) return k + 1;
  return 0;
}

// The typed page number as a number; false when it is none.
bool TypedNumber(int32_t& n) {
  const std::string& t = view.pagenum;
  if (t.empty() || t == "-") return false;
  n = std::stoi(t);
  return true;
}

void GoTo(int32_t n) {
  view.gototop = view.gotobot = view.gotodef = false;
  GotoPage(n);
}

}  // namespace

void KeyInView(const Platform::EventRecord& ev) {
  View& v = view;
  if (viewWindow == 0) return;
  char c = char(Platform::CharOf(ev));
  if ((c >= '0' && c <= '9') || (c == '-' && v.pagenum.empty())) {
    if (v.pagenum.size() < kMaxTyped) v.pagenum += c;
    return;
  }
  int16_t page = DVIReader::currDVIpage, last = DVIReader::dvipages;
  if (c != 0 && (c == gopagech || c == texpagech)) {
    if (last <= 1) return;
    int32_t n = 0;
    bool typed = TypedNumber(n);
    bool wasTyped = !v.pagenum.empty();
    ClearTypedNumber();
    if (typed && c == gopagech) {
      GoTo(n < 0 ? n + last + 1 : n);
    } else if (typed && PageOfCount(n) > 0) {
      GoTo(PageOfCount(n));
    } else if (wasTyped) {
      // No such page: the dialog that would ask is not there, so a beep.
      Platform::SysBeep(kBeep);
    }
    return;
  }
  ClearTypedNumber();
  bool fits = v.scalefactor >= v.maxscale;
  uint8_t k = uint8_t(c);
  // A key of no item is 0 and matches no character typed here.
  auto is = [c](char key) { return key != 0 && c == key; };
  if (is(prevpagech)) {
    if (page > 1) GoTo(page - 1);
  } else if (is(nextpagech)) {
    if (page < last) GoTo(page + 1);
  } else if (is(defviewch)) {
    if (!AtDefaultView()) DefaultView();
  } else if (is(fullch)) {
    if (!AtMaxScale()) FitInView();
  } else if (is(actualch)) {
    if (!AtActualScale()) ActualSize();
  } else if (is(zoominch)) {
    if (!AtMinScale()) ScaleView(true);
  } else if (is(zoomoutch)) {
    if (!AtMaxScale()) ScaleView(false);
  } else if (is(savedefch)) {
    SaveDefaultView();
  } else if (is(infoch)) {
    PageInfo();
  } else if (is(Config::firstpagech) || k == kHomeKey) {
    if (page > 1) GoTo(1);
  } else if (is(Config::lastpagech) || k == kEndKey) {
    if (page < last) GoTo(last);
  } else if (is(Config::forwardsch) || k == kPageDownKey) {
    if (v.windowtop < v.maxtop && !fits)
      NewTop(v.windowtop + v.windowht - v.scrollfactor);
    else if (page < last)
      NextPage(true);
  } else if (is(Config::backwardsch) || k == kPageUpKey) {
    if (v.windowtop > v.mintop && !fits)
      NewTop(v.windowtop + v.scrollfactor - v.windowht);
    else if (page > 1)
      PrevPage(true);
  } else if (k == kUpArrowKey) {
    if (v.windowtop > v.mintop && !fits)
      ViewUp();
    else if (page > 1)
      PrevPage(true);
  } else if (k == kDownArrowKey) {
    if (v.windowtop < v.maxtop && !fits)
      ViewDown();
    else if (page < last)
      NextPage(true);
  } else if (k == kLeftArrowKey) {
    if (!fits) ViewLeft();
  } else if (k == kRightArrowKey) {
    if (!fits) ViewRight();
  }
}

namespace {

// A strip button as the key it stands for, when the button is active.
char ButtonKey(int button) {
  const View& v = view;
  int16_t page = DVIReader::currDVIpage, last = DVIReader::dvipages;
  bool fits = v.scalefactor >= v.maxscale;
  bool atTop = page <= 1 && (v.windowtop <= v.mintop || fits);
  bool atBottom = page >= last && (v.windowtop >= v.maxtop || fits);
  switch (button) {
    case kDefault: return AtDefaultView() ? 0 : (defviewch != 0 ? defviewch : kDefaultViewKey);
    case kFirst: return page > 1 ? char(kHomeKey) : 0;
    case kBack: return page > 1 ? char(kPrevPageKey) : 0;
    case kNext: return page < last ? char(kNextPageKey) : 0;
    case kLast: return page < last ? char(kEndKey) : 0;
    case kPageUp: return atTop ? 0 : char(kPageUpKey);
    case kUp: return atTop ? 0 : char(kUpArrowKey);
    case kDown: return atBottom ? 0 : char(kDownArrowKey);
    case kPageDown: return atBottom ? 0 : char(kPageDownKey);
    case kInfo: return char(kInfoKey);
    default: return 0;
  }
}

void ClickButton(int button) {
  switch (ButtonKey(button)) {
    case 0: break;
    case kPrevPageKey: PrevPage(false); break;
    case kNextPageKey: NextPage(false); break;
    case kInfoKey: PageInfo(); break;
    case kDefaultViewKey: DefaultView(); break;
    default: {
      Platform::EventRecord ev;
      ev.what = Platform::keyDown;
      ev.message = uint8_t(ButtonKey(button));
      KeyInView(ev);
    }
  }
}

}  // namespace

void ClickInView(const Platform::EventRecord& ev) {
  View& v = view;
  Platform::Window* w = viewWindow != 0 ? Platform::GetWindow(viewWindow) : nullptr;
  if (w == nullptr || Platform::WindowID(ev.message) != viewWindow) return;
  Platform::WindowID hit = 0;
  if (Platform::FindWindow(ev.where, hit) == Platform::inGoAway && hit == viewWindow) {
    CloseView();
    return;
  }
  ClearTypedNumber();
  Platform::Point p{int16_t(ev.where.v - w->bounds.top), int16_t(ev.where.h - w->bounds.left)};
  if (Platform::PtInRect(p, v.clickrect)) {
    for (int b = 0; b < kButtons; ++b)
      if (Platform::PtInRect(p, v.buttons[b])) ClickButton(b);
    return;
  }
  if (!Platform::PtInRect(p, v.viewrect)) return;
  // The page point under the click becomes the centre at the new scale.
  int32_t h = v.windowleft + v.scalefactor * p.h, vv = v.windowtop + v.scalefactor * p.v;
  int32_t s = v.scalefactor;
  uint16_t m = ev.modifiers;
  if (m & Platform::shiftKey && !(m & Platform::cmdKey))
    s = std::min(2 * s, v.maxscale);
  else if (m & Platform::cmdKey && !(m & Platform::optionKey))
    s = s - 1;
  else if (m & Platform::optionKey && !(m & Platform::cmdKey))
    s = s + 1;
  if (s == v.scalefactor || s < 1 || s > v.maxscale) {
    if (m & (Platform::shiftKey | Platform::cmdKey | Platform::optionKey)) Platform::SysBeep(kBeep);
    return;
  }
  v.scalefactor = s;
  SetMinMaxTopLeft();
  v.windowtop = vv - v.windowht / 2;
  v.windowleft = h - v.windowwd / 2;
  DisplayNewView();
}

bool WriteViewPNG(const std::string& path, std::string& error) {
  Platform::Window* w = viewWindow != 0 ? Platform::GetWindow(viewWindow) : nullptr;
  if (w == nullptr) {
    error = "no view window is open";
    return false;
  }
  return Platform::WritePNG(w->image, path, error);
}

}  // namespace DVItoMac
