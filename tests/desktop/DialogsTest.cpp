// Dialogs drawn from their item lists and answered through the frontend.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/Dialogs.h"
#include "platform/Frontend.h"
#include "platform/desktop/DesktopFrontend.h"
#include "platform/desktop/QtDialogs.h"
#include "tests/desktop/DesktopTestUtil.h"

namespace {

using namespace Platform;

Dialog OptionsDialog() {
  Dialog d;
  d.id = 300;
  d.items = {{ItemKind::Button, "OK"},
             {ItemKind::Button, "Cancel"},
             {ItemKind::EditText, "-s"},
             {ItemKind::StaticText, "Extra options:"},
             {ItemKind::CheckBox, "Make a VPL file"}};
  d.defaultItem = 1;
  return d;
}

class QtDialogsTest : public DesktopTest::QtTest {
 protected:
  void TearDown() override {
    SetFrontend(nullptr);
    QtTest::TearDown();
  }
};

TEST_F(QtDialogsTest, ItemsBecomeWidgetsInOrder) {
  Dialog d = OptionsDialog();
  d.Item(5).value = 1;
  d.Item(2).enabled = false;
  QtDialogs::DialogWindow w(d);
  auto* ok = qobject_cast<QPushButton*>(w.ItemWidget(1));
  auto* cancel = qobject_cast<QPushButton*>(w.ItemWidget(2));
  auto* edit = qobject_cast<QLineEdit*>(w.ItemWidget(3));
  auto* label = qobject_cast<QLabel*>(w.ItemWidget(4));
  auto* check = qobject_cast<QCheckBox*>(w.ItemWidget(5));
  ASSERT_TRUE(ok && cancel && edit && label && check);
  EXPECT_TRUE(ok->isDefault());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(edit->text(), "-s");
  EXPECT_EQ(label->text(), "Extra options:");
  EXPECT_TRUE(check->isChecked());
  // The application sets values between hits; the window follows.
  d.Item(5).value = 0;
  d.Item(2).enabled = true;
  w.Sync(d);
  EXPECT_FALSE(check->isChecked());
  EXPECT_TRUE(cancel->isEnabled());
}

TEST_F(QtDialogsTest, HitsAndTypedTextReachTheModel) {
  Dialog d = OptionsDialog();
  QtDialogs::DialogWindow w(d);
  EXPECT_EQ(w.Hit(), 0);
  static_cast<QCheckBox*>(w.ItemWidget(5))->click();
  EXPECT_EQ(w.Hit(), 5);
  static_cast<QLineEdit*>(w.ItemWidget(3))->setText(QString::fromUtf8("-V caf\u00e9"));
  w.WriteBack(d);
  EXPECT_EQ(d.Item(3).title, "-V caf\x8E");  // MacRoman
  w.reject();
  EXPECT_EQ(w.Hit(), -1);
}

// The colour dialog's swatches: user items with a title are buttons that
// report their number; the untitled sample is nothing of Qt's.
TEST_F(QtDialogsTest, TitledUserItemsAreButtons) {
  Dialog d;
  d.items = {{ItemKind::Button, "OK"}, {ItemKind::UserItem, "", false}, {ItemKind::UserItem, "Text colour"}};
  QtDialogs::DialogWindow w(d);
  EXPECT_EQ(w.ItemWidget(2), nullptr);
  auto* swatch = qobject_cast<QPushButton*>(w.ItemWidget(3));
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->text(), "Text colour");
  swatch->click();
  EXPECT_EQ(w.Hit(), 3);
}

// The whole course: ModalDialog asks the desktop frontend, which shows the
// window and waits; the user checks the box (the application toggles its
// value), types, then presses OK.
TEST_F(QtDialogsTest, ModalDialogRunsInTheDesktopFrontend) {
  SetFrontend(&DesktopFrontend::Frontend());
  Dialog d = OptionsDialog();
  int step = 0;
  auto act = [&step] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* w = dynamic_cast<QtDialogs::DialogWindow*>(top);
      if (!w || !w->isVisible()) continue;
      if (step == 0) static_cast<QCheckBox*>(w->ItemWidget(5))->click();
      if (step == 1) {
        static_cast<QLineEdit*>(w->ItemWidget(3))->setText("-c");
        static_cast<QPushButton*>(w->ItemWidget(1))->click();
      }
      ++step;
      return;
    }
  };
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, act);
  timer.start(20);
  int item = ModalDialog(d);
  EXPECT_EQ(item, 5);
  d.Item(5).value = 1;
  item = ModalDialog(d);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(d.Item(3).title, "-c");
  EXPECT_EQ(step, 2);
}

TEST_F(QtDialogsTest, EscapeIsTheFiltersCancel) {
  SetFrontend(&DesktopFrontend::Frontend());
  Dialog d = OptionsDialog();
  QTimer::singleShot(20, [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* w = dynamic_cast<QtDialogs::DialogWindow*>(top); w && w->isVisible()) w->reject();
  });
  // A filter that takes Esc as the Cancel button, as the alerts' does.
  int item = ModalDialog(d, [](Dialog&, EventRecord& ev, int& hit) {
    if (IsKey(ev) && CharOf(ev) == kEscapeChar) {
      hit = 2;
      return true;
    }
    return false;
  });
  EXPECT_EQ(item, 2);
}

}  // namespace
