#include "platform/desktop/QtMenus.h"

#include <QAction>
#include <QMenu>
#include <set>

#include "platform/AppleEvents.h"
#include "platform/Frontend.h"
#include "platform/MacRoman.h"

namespace QtMenus {

namespace {

constexpr int16_t kApplicationMenu = 1;
// How deep submenus may nest; a model whose submenus form a loop stops here.
constexpr int kMaxDepth = 5;

// The text with a mnemonic: an ampersand before the first letter (or
// digit) not yet in `used`, a word's first letter preferred, so that
// Alt+letter opens a title and a letter chooses an item as in any Linux
// program. A text with no free letter has none.
QString WithMnemonic(const QString& text, std::set<QChar>& used) {
  auto free = [&](qsizetype k) { return text[k].isLetterOrNumber() && !used.count(text[k].toLower()); };
  qsizetype at = -1;
  for (qsizetype k = 0; k < text.size() && at < 0; ++k)
    if (free(k) && (k == 0 || text[k - 1].isSpace())) at = k;
  for (qsizetype k = 0; k < text.size() && at < 0; ++k)
    if (free(k)) at = k;
  QString shown;
  for (qsizetype k = 0; k < text.size(); ++k) {
    if (k == at) shown += '&';
    shown += text[k] == '&' ? QString("&&") : QString(text[k]);
  }
  if (at >= 0) used.insert(text[at].toLower());
  return shown;
}

const Platform::Menu* Find(const std::vector<Platform::Menu>& model, int16_t id) {
  for (const auto& m : model)
    if (m.id == id) return &m;
  return nullptr;
}

void FillMenu(QMenu& menu, const Platform::Menu& m, const std::vector<Platform::Menu>& model,
              int depth) {
  menu.setEnabled(m.enabled);
  std::set<QChar> used;
  for (size_t i = 0; i < m.items.size(); ++i) {
    const Platform::MenuItem& item = m.items[i];
    if (IsSeparator(item)) {
      menu.addSeparator();
      continue;
    }
    const Platform::Menu* sub = item.submenu ? Find(model, item.submenu) : nullptr;
    if (sub && depth < kMaxDepth) {
      QMenu* child = menu.addMenu(ItemText(item, used));
      FillMenu(*child, *sub, model, depth + 1);
      child->menuAction()->setEnabled(item.enabled);
      continue;
    }
    QAction* a = menu.addAction(ItemText(item, used));
    a->setEnabled(item.enabled);
    if (item.mark) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    int16_t id = m.id, number = int16_t(i + 1);
    // The choice carries the keys held as it is made (Ctrl removes a
    // recent document, Alt hands a document to its drop list).
    QObject::connect(a, &QAction::triggered, [id, number] {
      Platform::PostMenuChoice(id, number, Platform::CurrentFrontend().HeldModifiers());
    });
  }
}

}  // namespace

bool IsSeparator(const Platform::MenuItem& item) {
  return !item.text.empty() && item.text[0] == '-';
}

QString ItemText(const Platform::MenuItem& item, std::set<QChar>& used) {
  QString s = WithMnemonic(QString::fromStdString(Platform::MacRomanToUTF8(item.text)), used);
  // An item that does something else while Alt (the Mac's Option) is held
  // shows the key with Alt.
  if (item.cmdKey)
    s += QString(item.withOption ? "\tCtrl+Alt+" : "\tCtrl+") +
         QString(QChar(char16_t(uint8_t(item.cmdKey)))).toUpper();
  return s;
}

QString WithoutMnemonic(const QString& shown) {
  QString text;
  for (qsizetype k = 0; k < shown.size(); ++k) {
    if (shown[k] == '&' && k + 1 < shown.size()) ++k;
    text += shown[k];
  }
  return text;
}

std::string Signature(const std::vector<Platform::Menu>& bar) {
  std::string s;
  for (const auto& m : bar) {
    s += std::to_string(m.id) + (m.enabled ? "+" : "-") + m.title + '\x01';
    for (const auto& it : m.items) {
      s += it.text + '\x02' + (it.enabled ? '+' : '-') + it.mark + it.cmdKey +
           std::to_string(it.submenu) + (it.withOption ? 'a' : '-') + '\x03';
    }
  }
  return s;
}

void Build(QMenuBar& bar, const std::vector<Platform::Menu>& model, const QString& appName) {
  bar.clear();
  // Menus that some item carries are shown as that item's submenu only.
  std::set<int16_t> submenus;
  for (const auto& m : model)
    for (const auto& it : m.items)
      if (it.submenu) submenus.insert(it.submenu);
  std::set<QChar> used;
  for (const auto& m : model) {
    if (submenus.count(m.id)) continue;
    QString title = m.id == kApplicationMenu ? appName : QString::fromStdString(Platform::MacRomanToUTF8(m.title));
    QMenu* menu = bar.addMenu(WithMnemonic(title, used));
    FillMenu(*menu, m, model, 0);
    if (m.id == kApplicationMenu) {
      // No system menu quits the program here: the application menu ends
      // with Quit, which sends the program its quit event.
      menu->addSeparator();
      QObject::connect(menu->addAction("&Quit"), &QAction::triggered, [] {
        Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
      });
    }
  }
}

}  // namespace QtMenus
