#include "platform/Dialogs.h"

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

int ModalDialog(Dialog& d, const ModalFilter& filter) {
  for (;;) {
    EventRecord ev;
    if (!GetNextEvent(allButHighLevel, ev)) {
      CurrentFrontend().AnswerDialog(d);
      if (!GetNextEvent(allButHighLevel, ev)) continue;
    }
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

const std::vector<ShownDialog>& DialogHistory() { return history; }
void ClearDialogHistory() { history.clear(); }

}  // namespace Platform
