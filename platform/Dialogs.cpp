#include "platform/Dialogs.h"

#include <deque>

#include "platform/Frontend.h"

namespace Platform {

namespace {

constexpr size_t kMaxParamText = 255;
std::array<std::string, 4> paramText;
std::vector<ShownDialog> history;

}  // namespace

std::string Dialog::Text() const {
  std::string out;
  for (const auto& it : items) {
    if (it.kind != ItemKind::StaticText || it.title.empty()) continue;
    if (!out.empty()) out += ' ';
    out += it.title;
  }
  return out;
}

void ParamText(const std::string& s0, const std::string& s1, const std::string& s2,
               const std::string& s3) {
  paramText = {s0.substr(0, kMaxParamText), s1.substr(0, kMaxParamText),
               s2.substr(0, kMaxParamText), s3.substr(0, kMaxParamText)};
}

const std::array<std::string, 4>& CurrentParamText() { return paramText; }

std::string ExpandParamText(const std::string& templ) {
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '^' && i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '3') {
      out += paramText[size_t(templ[i + 1] - '0')];
      ++i;
    } else {
      out += templ[i];
    }
  }
  return out;
}

namespace {

// Values waiting for the item hits that PostItemValue and PostItemText
// posted, in the order of the hits.
struct ItemSetting {
  int item;
  std::optional<int> value;
  std::string text;
};
std::deque<ItemSetting> pendingSettings;

void PostHit(int item) {
  EventRecord ev;
  ev.what = mouseDown;
  ev.message = uint32_t(item);
  PostEvent(ev);
}

// Gives the item the value posted with this hit, if any.
void ApplySetting(Dialog& d, int item) {
  if (pendingSettings.empty() || pendingSettings.front().item != item) return;
  ItemSetting setting = std::move(pendingSettings.front());
  pendingSettings.pop_front();
  if (item < 1 || item > d.ItemCount()) return;
  DialogItem& it = d.Item(item);
  if (setting.value)
    it.value = *setting.value;
  else
    it.title = setting.text;
}

}  // namespace

void PostItemValue(int item, int value) {
  pendingSettings.push_back({item, value, {}});
  PostHit(item);
}

void PostItemText(int item, const std::string& text) {
  pendingSettings.push_back({item, std::nullopt, text});
  PostHit(item);
}

std::string ItemsText(const Dialog& d) {
  std::string out;
  for (int n = 1; n <= d.ItemCount(); ++n) {
    const DialogItem& it = d.Item(n);
    if (!it.enabled) continue;
    std::string line = "  #" + std::to_string(n) + " ";
    switch (it.kind) {
      case ItemKind::EditText:
        line += "\"" + it.title + "\"";
        break;
      case ItemKind::CheckBox:
      case ItemKind::RadioButton:
        line += (it.value ? "[x] " : "[ ] ") + it.title;
        break;
      case ItemKind::ScrollBar:
        line += it.title + (it.title.empty() ? "" : " ") + std::to_string(it.value) + " (" +
                std::to_string(it.minimum) + ".." + std::to_string(it.maximum) + ")";
        break;
      case ItemKind::PopUp:
        line += it.title + (it.title.empty() ? "" : ":");
        for (size_t k = 0; k < it.choices.size(); ++k)
          line += " " + std::to_string(k + 1) + "=" + it.choices[k];
        break;
      default:
        continue;
    }
    out += line + "\n";
  }
  return out;
}

bool AnswerItemLine(const Dialog& d, const std::string& line) {
  if (line.empty() || line[0] != '#') return false;
  size_t end = 1;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == 1 || end - 1 > 4) return false;
  int n = std::stoi(line.substr(1, end - 1));
  if (n < 1 || n > d.ItemCount() || !d.Item(n).enabled) return false;
  std::string rest = line.substr(end);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  switch (d.Item(n).kind) {
    case ItemKind::EditText:
      PostItemText(n, rest);
      return true;
    case ItemKind::ScrollBar:
    case ItemKind::PopUp: {
      if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos)
        return false;
      PostItemValue(n, std::stoi(rest));
      return true;
    }
    case ItemKind::CheckBox:
    case ItemKind::RadioButton: {
      // "#N" alone clicks; "#N 1" or "#N 0" asks for a state, clicking
      // only when the item is not in it already (a radio button is turned
      // off by choosing another).
      if (rest.empty()) {
        PostHit(n);
        return true;
      }
      bool on;
      if (rest == "1" || rest == "on" || rest == "yes")
        on = true;
      else if (rest == "0" || rest == "off" || rest == "no")
        on = false;
      else
        return false;
      if ((d.Item(n).value != 0) != on && (on || d.Item(n).kind == ItemKind::CheckBox)) PostHit(n);
      return true;
    }
    case ItemKind::UserItem:
      if (!rest.empty()) return false;
      PostHit(n);
      return true;
    default:
      return false;
  }
}

namespace {

// The item that ends the dialog, once an event gives one.
int RunDialog(Dialog& d, const ModalFilter& filter) {
  for (;;) {
    EventRecord ev;
    if (!GetNextEvent(allButHighLevel, ev)) {
      CurrentFrontend().AnswerDialog(d);
      if (!GetNextEvent(allButHighLevel, ev)) continue;
    }
    // The frontends report a hit on an item without a place on the
    // screen; a click in a window has one (a resize or close gesture that
    // came to rest as the dialog opened, say), and its message is the
    // window's number, not an item's: the dialog ignores it, as it ignores
    // the windows behind it. Taken as a hit, window 1's click pressed the
    // dialog's OK.
    if (ev.what == mouseDown && ev.where != Point{}) continue;
    if (ev.what == mouseDown) ApplySetting(d, int(ev.message));
    int item = 0;
    if (filter && filter(d, ev, item)) {
      if (item >= 1 && item <= d.ItemCount()) {
        history.push_back({d.id, paramText, item});
        return item;
      }
      continue;
    }
    if (IsKey(ev)) {
      uint8_t c = CharOf(ev);
      if ((c == kReturnChar || c == kEnterChar) && d.defaultItem >= 1 &&
          d.defaultItem <= d.ItemCount() && d.Item(d.defaultItem).enabled) {
        history.push_back({d.id, paramText, d.defaultItem});
        return d.defaultItem;
      }
    } else if (ev.what == mouseDown) {
      int n = int(ev.message);
      if (n >= 1 && n <= d.ItemCount() && d.Item(n).enabled) {
        history.push_back({d.id, paramText, n});
        return n;
      }
    }
  }
}

}  // namespace

int ModalDialog(Dialog& d, const ModalFilter& filter) {
  int item = RunDialog(d, filter);
  CurrentFrontend().DialogEnded(d);
  return item;
}

// The headless frontend answers a dialog with its default button (the
// first item when it has none).
void Frontend::AnswerDialog(Dialog& d) {
  if (d.defaultItem >= 1 && d.defaultItem <= d.ItemCount()) {
    PostKey(kReturnChar);
  } else {
    EventRecord ev;
    ev.what = mouseDown;
    ev.message = 1;
    PostEvent(ev);
  }
}

const std::vector<ShownDialog>& DialogHistory() { return history; }
void ClearDialogHistory() { history.clear(); }

}  // namespace Platform
