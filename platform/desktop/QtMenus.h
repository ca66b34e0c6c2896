// The menu bar built from the platform's menu model: titles, items,
// separators, marks, enabled state, command keys and submenus. Choosing
// an item posts the menu choice that the application then tracks with
// MenuSelect, as it does for the console's typed choices.
#pragma once
#include <QMenuBar>
#include <set>
#include <string>
#include <vector>

#include "platform/Windows.h"

namespace QtMenus {

// Everything of the model that the bar shows; the bar is rebuilt when
// this changes.
std::string Signature(const std::vector<Platform::Menu>& bar);

// Fills `bar` (emptied first) from the model. `appName` is the title of
// the application menu (the model's menu 1).
void Build(QMenuBar& bar, const std::vector<Platform::Menu>& model, const QString& appName);

// The text an item shows: MacRoman made UTF-8 with a mnemonic (a letter
// not in `used`, which then holds it), any other "&" kept literal, the
// command key after a tab as Qt shows shortcuts.
QString ItemText(const Platform::MenuItem& item, std::set<QChar>& used);
// A shown text as read: the mnemonic's ampersand gone, "&&" one "&".
QString WithoutMnemonic(const QString& shown);
bool IsSeparator(const Platform::MenuItem& item);

}  // namespace QtMenus
