// The go-to-page dialog: a page chosen by its number in the file, by its
// TeX page number (\count0), with a scroll bar or with the arrow keys. On
// the first view of a file it also sets the magnification, the paper's
// orientation and four switches of the previewer.
#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/Dialogs.h"
#include "platform/System.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/RunSwitches.h"
#include "viewer/DVIReader.h"
#include "viewer/DVItoMac.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

namespace {

using Platform::DialogItem;
using Platform::ItemKind;

constexpr int kPageDialog = 229;
// The dialog's items.
constexpr int kOK = 1, kCancel = 2, kPageBar = 3, kDVIPage = 4, kTeXPage = 5, kMag = 6,
              kLandscape = 7, kIgnoreSpecials = 8, kIgnoreFonts = 9, kMakeFonts = 14, kPrescan = 15;
constexpr int16_t kPrefIgnoreSpecials = 204, kPrefIgnoreFonts = 205, kPrefMakeFonts = 210,
                  kPrefPrescan = 215;
constexpr int32_t kMaxMag = 10000;
constexpr uint8_t kTab = 9, kLeftArrow = 28, kRightArrow = 29, kUpArrow = 30, kDownArrow = 31;

// The whole text is a number: digits, with a sign only when allowed.
bool ReadNumber(const std::string& t, bool signedNumber, int32_t& n) {
  size_t i = 0;
  bool negative = false;
  if (signedNumber && i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  if (i == t.size() || t.size() - i > 9) return false;
  int64_t x = 0;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(uint8_t(t[i]))) return false;
    x = x * 10 + (t[i] - '0');
  }
  n = int32_t(negative ? -x : x);
  return true;
}

struct PageDialog {
  View& view;
  Platform::Dialog d;
  bool firstView = false;
  int32_t paperwd = 0, paperht = 0;  // the local paper, turned by item 7

  // Shows page n in the fields and on the bar.
  void ShowPage(int32_t n) {
    if (n < 1 || n > view.doc.dvi.dvipages) return;
    view.currpage = int16_t(n);
    d.Item(kDVIPage).title = std::to_string(n);
    d.Item(kTeXPage).title = std::to_string(view.doc.dvi.pagetable[size_t(n - 1)].counts[0]);
    d.Item(kPageBar).value = n;
  }

  void DVIPageChanged() {
    int32_t n = 0;
    if (ReadNumber(d.Item(kDVIPage).title, false, n) && n >= 1 && n <= view.doc.dvi.dvipages) {
      view.currpage = int16_t(n);
      d.Item(kTeXPage).title = std::to_string(view.doc.dvi.pagetable[size_t(n - 1)].counts[0]);
      d.Item(kPageBar).value = n;
    } else {
      d.Item(kTeXPage).title = "?";
    }
  }

  void TeXPageChanged() {
    int32_t n = 0;
    if (ReadNumber(d.Item(kTeXPage).title, true, n)) {
      for (int32_t k = 1; k <= view.doc.dvi.dvipages; ++k)
        if (view.doc.dvi.pagetable[size_t(k - 1)].counts[0] == n) {
          view.currpage = int16_t(k);
          d.Item(kDVIPage).title = std::to_string(k);
          d.Item(kPageBar).value = k;
          return;
        }
    }
    d.Item(kDVIPage).title = "?";
  }

  // The page field with the keyboard focus (the DVI page when neither).
  int PageField() const { return d.keyboardFocus == kTeXPage ? kTeXPage : kDVIPage; }

  // Keys for the dialog: digits, "-" in the TeX field and backspace edit
  // the focused field; Tab moves between the fields; the left and right
  // arrows step through the pages. True when the key was taken, with the
  // item that changed (0: none).
  bool Key(uint8_t c, int& item) {
    item = 0;
    int focus = d.keyboardFocus;
    bool editable = focus == kDVIPage || focus == kTeXPage || (firstView && focus == kMag);
    if (std::isdigit(c) || c == Platform::kBackspaceChar || (c == '-' && focus == kTeXPage)) {
      if (!editable) return true;
      std::string& t = d.Item(focus).title;
      // A field not typed into since it was filled or entered has its
      // whole text selected: a key replaces it, backspace deletes it.
      if (!typing_) t.clear();
      if (c != Platform::kBackspaceChar) t += char(c);
      else if (typing_ && !t.empty()) t.pop_back();
      typing_ = true;
      if (focus != kMag) item = focus;
      return true;
    }
    typing_ = false;
    switch (c) {
      case kTab:
        if (firstView)
          d.keyboardFocus = focus == kDVIPage ? kTeXPage : focus == kTeXPage ? kMag : kDVIPage;
        else
          d.keyboardFocus = focus == kDVIPage ? kTeXPage : kDVIPage;
        return true;
      case kLeftArrow:
        if (view.currpage >= 2) ShowPage(view.currpage - 1);
        return true;
      case kRightArrow:
        if (view.currpage < view.doc.dvi.dvipages) ShowPage(view.currpage + 1);
        return true;
      case kUpArrow:
      case kDownArrow:
        return true;
      default:
        return false;
    }
  }

  bool typing_ = false;
};

// Items 6 to 15 exist on the first view only.
void BuildItems(View& view, PageDialog& pd) {
  auto& items = pd.d.items;
  items = {DialogItem{ItemKind::Button, "OK"},
           DialogItem{ItemKind::Button, "Cancel"},
           DialogItem{ItemKind::ScrollBar, ""},
           DialogItem{ItemKind::EditText, ""},
           DialogItem{ItemKind::EditText, ""}};
  items[kDVIPage - 1].reportsEdits = true;
  items[kTeXPage - 1].reportsEdits = true;
  items.push_back(DialogItem{ItemKind::StaticText,
                             "Above: the page's place in the file, and its TeX page number."});
  // Rows as a frontend lays them out: the page fields with their label,
  // the bar under them, then the first view's magnification and options.
  constexpr int kPageRow = 1, kBarRow = 2, kNoteRow = 3, kMagRow = 3, kOptionsRow = 4, kHidden = -1;
  for (int item : {kDVIPage, kTeXPage}) items[size_t(item - 1)].row = kPageRow;
  items[kPageBar - 1].row = kBarRow;
  items.back().row = kNoteRow;
  pd.d.title = "Go to Page";
  if (!pd.firstView) return;
  pd.d.title = "View";
  items.resize(size_t(kMag - 1));
  items.push_back(DialogItem{ItemKind::EditText, std::to_string(view.doc.dvi.DVImag)});
  items.push_back(DialogItem{ItemKind::CheckBox, "Landscape"});
  items.push_back(DialogItem{ItemKind::CheckBox, "Ignore special warnings"});
  items.push_back(DialogItem{ItemKind::CheckBox, "Ignore font warnings"});
  // The labels; "View" heads the dialog, which its title says.
  for (auto [label, row] : {std::pair{"DVI page and TeX page, or drag:", kPageRow}, std::pair{"Magnification:", kMagRow},
                            std::pair{"Options:", kOptionsRow}, std::pair{"View", kHidden}}) {
    items.push_back(DialogItem{ItemKind::StaticText, label});
    items.back().row = row;
  }
  items.push_back(DialogItem{ItemKind::CheckBox, "Make missing PK fonts"});
  items.push_back(DialogItem{ItemKind::CheckBox, "Prescan for colours"});
  for (int item : {kMag}) items[size_t(item - 1)].row = kMagRow;
  for (int item : {kLandscape, kIgnoreSpecials, kIgnoreFonts, kMakeFonts, kPrescan})
    items[size_t(item - 1)].row = kOptionsRow;
}

}  // namespace

bool GetOptions(View& view) {
  View& v = view;
  PageDialog pd{view, {}};
  Platform::Dialog& d = pd.d;
  d.id = kPageDialog;
  pd.firstView = view.doc.dvi.currDVIpage == 0;
  BuildItems(view, pd);
  d.defaultItem = kOK;
  d.keyboardFocus = kDVIPage;
  // Its fields take only what Key() lets through.
  d.keysToFilter = true;
  DialogItem& bar = d.Item(kPageBar);
  bar.minimum = 1;
  bar.maximum = view.doc.dvi.dvipages;
  v.currpage = 0;
  pd.ShowPage(view.doc.dvi.currDVIpage > 0 ? view.doc.dvi.currDVIpage : 1);
  if (pd.firstView) {
    pd.paperwd = view.doc.dvi.paper.wd, pd.paperht = view.doc.dvi.paper.ht;
    d.Item(kLandscape).value = view.doc.dvi.paper.ht < view.doc.dvi.paper.wd;
    d.Item(kIgnoreSpecials).value = view.switches->ignorebadspec;
    d.Item(kIgnoreFonts).value = view.switches->ignorebadfont;
    d.Item(kMakeFonts).value = view.switches->makemissingfont;
    d.Item(kPrescan).value = settings.prescan;
    view.doc.dvi.mag = view.doc.dvi.DVImag;
  }
  if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
  LowLevel::ArrowCursor();
  auto filter = [&pd](Platform::Dialog& dlg, Platform::EventRecord& ev, int& item) {
    if (Platform::IsKey(ev) && !(ev.modifiers & Platform::cmdKey)) {
      uint8_t c = Platform::CharOf(ev);
      if (c != Platform::kReturnChar && c != Platform::kEnterChar && c != Platform::kEscapeChar) {
        int changed = 0;
        if (!pd.Key(c, changed)) {
          Platform::SysBeep(3);
          return true;
        }
        item = changed;
        return true;
      }
    }
    return LowLevel::DlgFilter(dlg, ev, item);
  };
  for (;;) {
    int item = Platform::ModalDialog(d, filter);
    switch (item) {
      case kOK: {
        if (!pd.firstView) return true;
        int32_t mag = 0;
        if (!ReadNumber(d.Item(kMag).title, false, mag) || mag < 1 || mag > kMaxMag) {
          LowLevel::Warning("DVI magnification must be from 1 to 10000.");
          d.keyboardFocus = kMag;
          pd.typing_ = false;  // its text selected
          continue;
        }
        view.doc.dvi.mag = uint16_t(mag);
        // The session's switches change (and its paper turns with the
        // window's), for this view and the next views, printings and
        // conversions of the run.
        RunSwitches::Switches& s = *view.switches;
        if (pd.paperwd != view.doc.dvi.paper.wd) {
          view.doc.dvi.paper.Resize(view.doc.dvi.paper.ht, view.doc.dvi.paper.wd);
          s.paperturned = !s.paperturned;
        }
        s.ignorebadspec = d.Item(kIgnoreSpecials).value != 0;
        s.ignorebadfont = d.Item(kIgnoreFonts).value != 0;
        s.makemissingfont = d.Item(kMakeFonts).value != 0;
        settings.prescan = d.Item(kPrescan).value != 0;
        Prefs::OpenPrefs();
        for (auto [pref, on] : {std::pair{kPrefIgnoreSpecials, s.ignorebadspec},
                                std::pair{kPrefIgnoreFonts, s.ignorebadfont},
                                std::pair{kPrefMakeFonts, s.makemissingfont},
                                std::pair{kPrefPrescan, settings.prescan}})
          Prefs::PutPrefSTR(pref, "", on ? "T" : "F");
        Prefs::ClosePrefs();
        return true;
      }
      case kCancel:
        return false;
      case kPageBar:
        pd.ShowPage(std::clamp(d.Item(kPageBar).value, 1, int(view.doc.dvi.dvipages)));
        pd.typing_ = false;  // the focused page field's text selected again
        break;
      case kDVIPage:
        pd.DVIPageChanged();
        break;
      case kTeXPage:
        pd.TeXPageChanged();
        break;
      case kLandscape:
        d.Item(kLandscape).value = !d.Item(kLandscape).value;
        std::swap(pd.paperwd, pd.paperht);
        break;
      case kIgnoreSpecials:
      case kIgnoreFonts:
      case kMakeFonts:
      case kPrescan:
        d.Item(item).value = !d.Item(item).value;
        break;
      default:
        Platform::SysBeep(3);
        break;
    }
  }
}

}  // namespace DVItoMac
