// Modal dialogs and alerts drawn from their item lists, and the open and
// save dialogs.
#pragma once
#include <QDialog>
#include <QWidget>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"
#include "platform/PrintDialogs.h"

namespace QtDialogs {

// A dialog's window: one widget per item (static texts, edit texts, check
// boxes, radio buttons, pop-ups, scroll bars) laid out by the items' rows,
// the buttons at the bottom in the platform's order with the default item
// as the default button. A hit on an item is recorded for the caller.
class DialogWindow : public QDialog {
 public:
  explicit DialogWindow(const Platform::Dialog& d, QWidget* parent = nullptr);
  // Shows the items' present state (the application changes values and
  // enabling between hits).
  void Sync(const Platform::Dialog& d);
  // Writes what the user typed and set into the model's items.
  void WriteBack(Platform::Dialog& d) const;
  // The item hit (1..), 0 while none, -1 when the user dismissed the
  // window (Esc or its close box), kKeyHit when a key typed into a text
  // field is for the dialog's filter (Key()).
  static constexpr int kKeyHit = -2;
  int Hit() const { return hit_; }
  // The window was dismissed by its close box (the hit is then -1 too).
  bool ClosedByBox() const { return closedByBox_; }
  uint8_t Key() const { return key_; }
  void ClearHit() {
    hit_ = 0;
    closedByBox_ = false;
  }
  QWidget* ItemWidget(int n) const { return widgets_.at(size_t(n - 1)); }
  int ItemCount() const { return int(widgets_.size()); }
  int Id() const { return id_; }
  // Esc and the close box.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  // Keys typed into the text fields of a dialog that filters them.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* MakeItem(const Platform::Dialog& d, int n);

  int id_;
  int hit_ = 0;
  bool closedByBox_ = false;
  uint8_t key_ = 0;
  std::vector<QWidget*> widgets_;  // nullptr for user items
};

// The print dialog: pages, copies, where the document goes (a PDF file
// or a printer) and the application's own items; false when cancelled.
bool RunPrintDialog(Platform::PrintDialogRequest& r, QWidget* parent);
// Page Setup: paper, orientation and scale; false when cancelled.
bool RunPageSetup(Platform::PageFormat& f, QWidget* parent);

// Runs the open or save dialog of a request.
Platform::FileDialogReply RunFileDialog(const Platform::FileDialogRequest& r, QWidget* parent);

}  // namespace QtDialogs
