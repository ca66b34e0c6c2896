// The alerts of LowLevel: Warning, Fatal, Yes/No, information and save
// changes, their dialog filter and the small dialog procedures.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/Processes.h"
#include "platform/System.h"
#include "support/LowLevel.h"

namespace LowLevel {

namespace {

using Platform::Dialog;
using Platform::DialogItem;
using Platform::ItemKind;

constexpr int16_t kBeepDuration = 3;
constexpr uint32_t kFlashTicks = 8;
constexpr size_t kWarnChars = 128;
constexpr int16_t kMenuBarHeight = 20;
constexpr Platform::Rect kMainScreen{0, 0, 768, 1024};

// True only while a Warning's dialog runs; DlgFilter reads it to tell a cancelled Warning from a
// cancel in another dialog.
bool inwarning = false;
std::map<int16_t, Platform::Rect> dialogTemplates;

DialogItem Button(const std::string& title) { return {ItemKind::Button, title}; }
// The parameters are expanded when the item is made, not when it is drawn, so ParamText has to be
// called before MakeAlert.
DialogItem Text(const std::string& text) {
  return {ItemKind::StaticText, Platform::ExpandParamText(text), false};
}

// The compiled-in layouts of the alert resources.
Dialog MakeAlert(int id) {
  Dialog d;
  d.id = id;
  const std::string texts = "^0^1^2^3";
  // The order of the items fixes their numbers, counted from 1, which the callers compare with the
  // item hit: Yes is 1 and No is 2, while Save, Cancel and Don't Save are 1, 2 and 3. Moving a
  // button changes the meaning of the answers.
  switch (id) {
    case kFatalAlert:
      d.items = {Button("Quit"), Text(texts)};
      break;
    case kWarningAlert:
      d.items = {Button("OK"), Text(texts)};
      d.closeItem = 1;  // closing a Warning is its OK, never a cancel
      break;
    case kYesNoAlert:
      d.items = {Button("Yes"), Button("No"), Text(texts)};
      break;
    case kInfoAlert:
      d.items = {Button("OK"), Text(texts)};
      d.closeItem = 1;
      break;
    case kSaveChangesAlert:
      d.items = {Button("Save"), Button("Cancel"), Button("Don't Save"), Text(texts)};
      break;
    case kReplaceAlert:
      d.items = {Button("Replace"), Button("Cancel"), Text(texts)};
      break;
  }
  // The first button is the default unless RunAlert replaces it with its caller's choice; Fatal4
  // keeps it.
  d.defaultItem = 1;
  d.title = id == kFatalAlert    ? "Error"
            : id == kWarningAlert ? "Warning"
            : id == kYesNoAlert || id == kReplaceAlert ? "Question"
                                                          : "";
  return d;
}

std::string Decimal(int32_t n) { return std::to_string(n); }

void WaitForFront() {
  NotifyUser();
  while (background) EventProc();
}

// The common course of the Warning, information, Yes/No and save-changes
// alerts; returns the item hit.
int RunAlert(int id, const std::string& s0, const std::string& s1, const std::string& s2,
             const std::string& s3, int defaultItem) {
  WaitForFront();
  Platform::EventRecord ev;
  Platform::GetNextEvent(Platform::activMask | Platform::updateMask, ev);
  UpdateProc();
  SaveCursor();
  ArrowCursor();
  // Has to stand before MakeAlert, which copies the expanded texts into the dialog.
  Platform::ParamText(s0, s1, s2, s3);
  if (id == kWarningAlert) Platform::SysBeep(kBeepDuration);
  if (id == kSaveChangesAlert)
    for (Platform::OSType type : {Platform::FourCC("DLOG"), Platform::FourCC("DITL")})
      GetMyResource(type, kSaveChangesAlert);
  Dialog d = MakeAlert(id);
  d.defaultItem = defaultItem;
  DisableMenusProc();
  // Set just around the modal loop, so that a later dialog does not take Escape for an
  // interruption.
  if (id == kWarningAlert) inwarning = true;
  int item = Platform::ModalDialog(d, DlgFilter);
  inwarning = false;
  UpdateProc();
  RestoreCursor();
  return item;
}

}  // namespace

void Warning4(const std::string& s0, const std::string& s1, const std::string& s2,
              const std::string& s3) {
  // Once the user has cancelled a Warning, further ones are dropped without a dialog or a beep for
  // as long as interrupted stays set.
  if (interrupted) return;
  RunAlert(kWarningAlert, s0, s1, s2, s3, 1);
}

void Warning(const std::string& msg) { Warning4(msg, "", "", ""); }

void WarnNum(const std::string& text1, int32_t number1, const std::string& text2,
             int32_t number2) {
  Warning4(text1, Decimal(number1), text2, number2 == 0 ? "" : Decimal(number2));
}

void Warn(const char* msg) {
  std::string s(msg ? msg : "");
  // A null pointer becomes an empty text, and a long one is cut after 128 bytes.
  Warning(s.substr(0, kWarnChars));
}

void Fatal4(const std::string& s0, const std::string& s1, const std::string& s2,
            const std::string& s3) {
  WaitForFront();
  // The reserve is released and the files are closed before the dialog, so that this is done even
  // if the program is ended while the alert waits.
  ReleaseReserve();
  CloseRegisteredFiles();
  Platform::SetCursor(Platform::CursorKind::Arrow);
  Platform::ParamText(s0, s1, s2, s3);
  Platform::SysBeep(kBeepDuration);
  Platform::SysBeep(kBeepDuration);
  Dialog d = MakeAlert(kFatalAlert);
  DisableMenusProc();
  Platform::ModalDialog(d);
  // Control does not come back to the caller, so code after a Fatal call is not reached.
  std::exit(EXIT_FAILURE);
}

void Fatal(const std::string& msg) { Fatal4(msg, "", "", ""); }

void FatalNum(const std::string& text1, int32_t number1, const std::string& text2,
              int32_t number2) {
  Fatal4(text1, Decimal(number1), text2, number2 == 0 ? "" : Decimal(number2));
}

void WriteFailed(int16_t err, int16_t refnum) {
  // Both steps come first because Fatal does not return and closes the registered files itself. An
  // error of -34 then reads "Disk is full.", while -36 reads "Write error: -36".
  close(refnum);
  RemovePath(refnum);
  constexpr int16_t kDiskFull = -34;
  if (err == kDiskFull) Fatal("Disk is full.");
  FatalNum("Write error: ", err, "", 0);
}

void ShowInfo4(const std::string& s0, const std::string& s1, const std::string& s2,
               const std::string& s3) {
  RunAlert(kInfoAlert, s0, s1, s2, s3, 1);
}

void ShowInfo(const std::string& msg) { ShowInfo4(msg, "", "", ""); }

void InfoNum(const std::string& text1, int32_t number1, const std::string& text2,
             int32_t number2) {
  ShowInfo4(text1, Decimal(number1), text2, number2 == 0 ? "" : Decimal(number2));
}

bool Yes4(const std::string& s0, const std::string& s1, const std::string& s2,
          const std::string& s3, bool yesIsDefault) {
  // Only item 1 counts as yes. With yesIsDefault false the default is item 2, so Return answers
  // No.
  return RunAlert(kYesNoAlert, s0, s1, s2, s3, yesIsDefault ? 1 : 2) == 1;
}

bool Yes(const std::string& msg, bool yesIsDefault) { return Yes4(msg, "", "", "", yesIsDefault); }

int16_t SaveChanges(const std::string& s0, const std::string& s1, const std::string& s2,
                    const std::string& s3) {
  // Gives 1 for Save, 2 for Cancel and 3 for Don't Save; Escape also gives 2, through DlgFilter.
  return int16_t(RunAlert(kSaveChangesAlert, s0, s1, s2, s3, 1));
}

bool ReplaceFile(const std::string& path) {
  // Cancel is the default, so that pressing Return does not replace the file.
  return RunAlert(kReplaceAlert, "The file ", path, " is there already. Replace it?", "", 2) == 1;
}

void NotifyUser() {
  // Returns at once when the program is in front; otherwise it keeps serving events until
  // background is cleared, so the caller is held up here.
  if (!background) return;
  // The window system keeps the request for attention until the program
  // is in front again.
  Platform::CurrentFrontend().AskForAttention();
  while (background) EventProc();
}

// True ends the dialog with the number in item; false leaves the event to the dialog's own
// handling.
bool DlgFilter(Platform::Dialog& d, Platform::EventRecord& ev, int& item) {
  using namespace Platform;
  // Keys held with Command are passed on, except Command-period, which counts as Escape does.
  if (IsKey(ev) && (!(ev.modifiers & cmdKey) || IsCommandPeriod(ev))) {
    uint8_t c = CharOf(ev);
    bool cancel = c == kEscapeChar || IsCommandPeriod(ev);
    if (!cancel && (c == kReturnChar || c == kEnterChar)) {
      // A default number outside the items leaves Return and Enter to the dialog, and keeps
      // InvertButton from reaching an item that is not there.
      if (d.defaultItem < 1 || d.defaultItem > d.ItemCount()) return false;
      InvertButton(d, d.defaultItem);
      item = d.defaultItem;
    } else if (cancel && inwarning) {
      // Cancelling a Warning records the interruption, which silences the Warnings after it. The 2
      // names no button, as a Warning has only OK, and Warning4 ignores the result.
      interrupted = true;
      item = 2;
    } else if (cancel) {
      // Escape works only where the second item is a button titled Cancel, as in the save-changes
      // and replace alerts. In the Yes/No alert that item is No, so the key does not choose an
      // answer.
      if (d.ItemCount() < 2 || d.Item(2).kind != ItemKind::Button ||
          !Match(d.Item(2).title, "Cancel"))
        return false;
      InvertButton(d, 2);
      item = 2;
    } else {
      return false;
    }
    ArrowCursor();
    return true;
  }
  if (ev.what == nullEvent || ev.what == mouseDown) {
    if (!background) {
      bool overEdit = false;
      for (const auto& it : d.items) overEdit |= it.kind == ItemKind::EditText;
      // The frontends report no pointer position inside dialogs; the
      // cursor follows the dialog's editable text when it has any.
      if (ev.what == nullEvent && overEdit != (CurrCurs() == CursorKind::IBeam)) {
        if (overEdit)
          IbeamCursor();
        else
          ArrowCursor();
      }
    }
    return false;
  }
  // Other windows are still redrawn while the dialog is up; the event is passed on all the same.
  if (ev.what == updateEvt) UpdateProc();
  return false;
}

void InvertButton(Platform::Dialog& d, int item) {
  d.Item(item).highlighted = true;
  Platform::CurrentFrontend().FlashButton(d, item, kFlashTicks);
  d.Item(item).highlighted = false;
}

void SetDefaultButton(Platform::Dialog& d, int item) { d.defaultItem = item; }

void MiddleDialog(int16_t id) {
  auto it = dialogTemplates.find(id);
  if (it == dialogTemplates.end()) return;
  // Rounds down for negative values too, where plain division rounds towards zero: -3 over 2 gives
  // -2, not -1. This matters for a dialog larger than the screen.
  auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  Platform::Rect& r = it->second;
  int w = r.right - r.left, h = r.bottom - r.top;
  int sw = kMainScreen.right - kMainScreen.left, sh = kMainScreen.bottom - kMainScreen.top;
  // A dialog 300 wide and 100 high gets left (1024 - 300) / 2 = 362 and top 20 + (748 - 100) / 2 =
  // 344, the menu bar being kept out of the height.
  int left = kMainScreen.left + floorDiv(sw - w, 2);
  int top = kMainScreen.top + kMenuBarHeight + floorDiv(sh - kMenuBarHeight - h, 2);
  r = {int16_t(top), int16_t(left), int16_t(top + h), int16_t(left + w)};
}

std::string BrowserRemedy() {
  const char* browsers = std::getenv("BROWSER");
  // An empty $BROWSER is treated as one that is not set. Both texts begin with a colon because
  // LinkToURL puts them right after the link.
  if (browsers && *browsers)
    return std::string(": none of the browsers of $BROWSER (") + browsers +
           ") could be started, nor xdg-open: name browsers that are installed in $BROWSER, or "
           "install xdg-utils (xdg-open).";
  return ": install xdg-utils (xdg-open) and choose the desktop's default browser, or set $BROWSER.";
}

void LinkToURL(const std::string& url) {
  int32_t err = LaunchURL(url.c_str(), int32_t(url.size()));
  switch (err) {
    case 0:
      break;
    case -5012:
      Warning4("No web browser could open ", url,
               BrowserRemedy(), "");
      break;
    case -673:
    case -666:
      Warning4("Unrecognized URL: ", url, "", "");
      break;
    case -108:
      Warning("Not enough memory to start the web browser.");
      break;
    default:
      Warning4("The link could not be opened", " error: ", Decimal(err), "");
      break;
  }
}

bool IsWebLink(std::string_view url) {
  // Something has to follow the scheme: a text that is the scheme alone is not a link.
  for (std::string_view scheme : kWebSchemes)
    if (url.size() > scheme.size() && Match(url.substr(0, scheme.size()), scheme)) return true;
  return false;
}

int32_t LaunchURL(const char* url, int32_t length) {
  constexpr int32_t kNoHelper = -5012;
  constexpr int32_t kUnknownURL = -673;
  constexpr int32_t kNoProcess = -108;
  constexpr std::string_view kEscapedNUL = "%00";
  // A negative length gives an empty text, which is then refused as an unknown link.
  std::string u(url, size_t(length < 0 ? 0 : length));
  if (!IsWebLink(u)) return kUnknownURL;
  // An argument ends at a NUL byte: the opener gets it as URIs escape it,
  // so that the whole link is followed, not the part before it.
  for (size_t at = u.find('\0'); at != std::string::npos; at = u.find('\0', at + kEscapedNUL.size()))
    u.replace(at, 1, kEscapedNUL);
  if (LaunchBrowser(u)) return 0;
  // Reads the errno that LaunchBrowser left, so no call that could change it may come between. A
  // program not found or not executable means that no browser is available; other causes are
  // reported as a failure to start one.
  return errno == ENOENT || errno == EACCES ? kNoHelper : kNoProcess;
}

// Splits the entry at blanks and tabs; quotes have no special meaning. "%s" becomes the target and
// "%%" a percent sign, while a percent sign before another character stays. So "prog -n %s" gives
// three words, and "prog" alone gives "prog" and the target. The target is put in after the
// splitting, so blanks in it do not break it up.
std::vector<std::string> BrowserCommand(std::string_view entry, const std::string& target) {
  std::vector<std::string> argv;
  bool placed = false;
  size_t i = 0;
  while (i < entry.size()) {
    while (i < entry.size() && (entry[i] == ' ' || entry[i] == '\t')) ++i;
    // Blanks at the end of the entry would otherwise add an empty word.
    if (i == entry.size()) break;
    std::string word;
    for (; i < entry.size() && entry[i] != ' ' && entry[i] != '\t'; ++i) {
      if (entry[i] == '%' && i + 1 < entry.size() && (entry[i + 1] == 's' || entry[i + 1] == '%')) {
        ++i;
        if (entry[i] == 's') {
          word += target;
          placed = true;
        } else {
          word += '%';
        }
        continue;
      }
      word += entry[i];
    }
    argv.push_back(std::move(word));
  }
  // An entry without words stays empty, without the target, which tells LaunchBrowser to skip it.
  if (!argv.empty() && !placed) argv.push_back(target);
  return argv;
}

bool LaunchBrowser(const std::string& target) {
  // The user's browsers first, as Linux programs take them: $BROWSER's
  // entries, separated by ":", each tried until one starts. Every one
  // runs by its words with the target as an argument of its own; no
  // shell sees either.
  int lastErrno = ENOENT;
  if (const char* browsers = std::getenv("BROWSER")) {
    std::string_view list = browsers;
    for (size_t from = 0; from <= list.size();) {
      // The last entry has no colon after it, so the end of the list stands in for one. For "a:b"
      // the entries start at 0 and 2, and the next start, 4, ends the loop.
      size_t colon = std::min(list.find(':', from), list.size());
      std::vector<std::string> argv = BrowserCommand(list.substr(from, colon - from), target);
      if (!argv.empty()) {
        if (Platform::LaunchDetached(argv)) return true;
        // Kept because the attempt with xdg-open below can overwrite errno.
        lastErrno = errno;
      }
      from = colon + 1;
    }
  }
  // Then the desktop's opener, which without a desktop environment runs
  // the browser itself until that is closed: every browser is started on
  // its own and not waited for, so only one that cannot start can be
  // told.
  if (Platform::LaunchDetached({"xdg-open", target})) return true;
  // A browser of $BROWSER that could not be made says more than a missing
  // opener.
  if (errno == ENOENT && lastErrno != ENOENT) errno = lastErrno;
  return false;
}

}  // namespace LowLevel
