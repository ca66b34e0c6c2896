// Modal dialogs as data: a dialog is a list of items with one default
// item; running it takes events from the queue and hands them to a filter,
// as the toolbox did. Frontends answer a running dialog by posting events.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Events.h"
#include "platform/Image.h"

namespace Platform {

enum class ItemKind {
  Button,
  StaticText,
  EditText,
  CheckBox,
  RadioButton,
  UserItem,
  PopUp,      // a pop-up menu: `choices`, the chosen one in `value` (1..)
  ScrollBar,  // `value` between `minimum` and `maximum`
};

struct DialogItem {
  ItemKind kind = ItemKind::Button;
  std::string title;  // button title or text, ^0..^3 already replaced
  bool enabled = true;
  bool highlighted = false;
  int value = 0;  // check box and radio button state, pop-up choice, bar value
  std::vector<std::string> choices{};  // a pop-up's items
  int minimum = 0;
  int maximum = 0;
  // An edit text's selection (character offsets); a negative start: the
  // insertion point at the end of the text.
  int selStart = -1;
  int selEnd = -1;
  // An edit text that reports each change of its text as a hit.
  bool reportsEdits = false;
  // Where a frontend that lays the dialog out shows the item: items with
  // the same row number share a row, rows from the smallest number down
  // (a static text ending in a colon, or else a static text first in the
  // row, is the label of the rest and stands first); 0: a row of
  // its own after those, in item order; below 0: not shown (a heading
  // that the dialog's title says).
  int row = 0;
  // A user item's picture, drawn by its application and shown as it
  // stands (the colour dialog's sample); none: the item shows nothing.
  std::shared_ptr<const Image> picture{};
};

struct Dialog {
  int id = 0;  // the dialog resource number
  std::string title;  // its window's title; empty: the program's name
  std::vector<DialogItem> items;  // item 1 is items[0]
  int defaultItem = 0;  // 0: none
  // The item that the window's close box stands for; 0: the close box
  // cancels, as Esc does.
  int closeItem = 0;
  int keyboardFocus = 0;
  // The keys typed into its text fields go to the dialog's filter, as key
  // events, before any field takes them: the program edits its fields
  // itself (and beeps at keys they do not take).
  bool keysToFilter = false;
  std::optional<uint32_t> contentColor;  // 0x00RRGGBB; none: the system's
  DialogItem& Item(int n) { return items.at(size_t(n - 1)); }
  const DialogItem& Item(int n) const { return items.at(size_t(n - 1)); }
  int ItemCount() const { return int(items.size()); }
  std::string Text() const;  // the static texts joined, as a frontend shows them
};

// The four texts that replace ^0..^3 in the next dialog made (each cut to
// 255 characters).
void ParamText(const std::string& s0, const std::string& s1, const std::string& s2,
               const std::string& s3);
const std::array<std::string, 4>& CurrentParamText();
// Replaces ^0..^3 in a template text by the current parameter texts.
std::string ExpandParamText(const std::string& templ);

// A filter gets every event first; true means handled, with `item` set to
// the item hit.
using ModalFilter = std::function<bool(Dialog&, EventRecord&, int& item)>;

// Runs the dialog until an item is hit and returns it. Without a filter,
// Return and Enter choose the default item. A mouse-down whose message is
// an item number hits that item (the frontends' way of clicking).
int ModalDialog(Dialog& d, const ModalFilter& filter = nullptr);

// Hits an item after giving it a value: a scroll bar's or pop-up's value,
// or an edit text's text. This is how the console and tests move a scroll
// bar, choose from a pop-up or type into a field; the desktop's widgets
// hold their values themselves.
void PostItemValue(int item, int value);
void PostItemText(int item, const std::string& text);

// The console's way of working a dialog's other items: the lines that
// show them ("#N" and what the item holds; empty for a dialog of buttons
// only), and the answer "#N VALUE" that types a field's text, moves a
// scroll bar, chooses a pop-up's item by number, or ("#N" alone) clicks a
// check box or radio button ("#N 1" or "#N 0" sets a check box, "#N 1"
// chooses a radio button). False when the line is no such answer.
std::string ItemsText(const Dialog& d);
bool AnswerItemLine(const Dialog& d, const std::string& line);

// Every dialog that was run, for tests and logs.
struct ShownDialog {
  int id;
  std::array<std::string, 4> params;
  int itemHit;
};
const std::vector<ShownDialog>& DialogHistory();
void ClearDialogHistory();

}  // namespace Platform
