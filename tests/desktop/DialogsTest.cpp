// Dialogs drawn from their item lists and answered through the frontend.
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"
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
  EXPECT_EQ(d.Item(3).title, "-V caf\xC3\xA9");  // typed text is UTF-8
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

// A picture item shows the picture as it was when the window took it:
// the application may draw into it or drop it (the colour dialog makes a
// new sample at each change) before the window is painted again.
TEST_F(QtDialogsTest, APictureItemKeepsItsOwnPixels) {
  Dialog d;
  auto sample = std::make_shared<Image>(40, 20, 32);
  sample->Fill(0xFFFF0000);
  d.items = {{ItemKind::Button, "OK"}, {ItemKind::UserItem, "", false}};
  d.Item(2).picture = sample;
  QtDialogs::DialogWindow w(d);
  auto* label = qobject_cast<QLabel*>(w.ItemWidget(2));
  ASSERT_NE(label, nullptr);
  sample->Fill(0xFF0000FF);
  d.Item(2).picture.reset();
  sample.reset();
  QImage shown = label->grab().toImage();
  ASSERT_FALSE(shown.isNull());
  QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_EQ(middle.red(), 255) << middle.name().toStdString();
  EXPECT_EQ(middle.blue(), 0) << middle.name().toStdString();
}

// A narrow dialog with a long title is made wide enough to show it.
TEST_F(QtDialogsTest, TheTitleFitsAboveANarrowDialog) {
  Dialog d;
  d.title = "A title much longer than the dialog's one button";
  d.items = {{ItemKind::Button, "OK"}};
  QtDialogs::DialogWindow w(d);
  w.show();
  QApplication::processEvents();
  EXPECT_GT(w.width(), w.fontMetrics().horizontalAdvance(w.windowTitle()));
}

// Laid out by rows: a label stands left of what it names on that row even
// when it comes later in the item list, a row's check boxes stack as a
// group beside each other under the field column, a heading is the window's title and not
// shown, the buttons sit at the bottom right, and the keyboard goes
// through the items in reading order.
TEST_F(QtDialogsTest, RowsPutLabelsBesideTheirFields) {
  Dialog d;
  d.title = "Options";
  d.items = {{ItemKind::Button, "OK"},         {ItemKind::Button, "Cancel"},
             {ItemKind::EditText, "1"},        {ItemKind::EditText, "2"},
             {ItemKind::CheckBox, "First"},    {ItemKind::CheckBox, "Second"},
             {ItemKind::StaticText, "Pages:"}, {ItemKind::StaticText, "Switches:"},
             {ItemKind::StaticText, "Options"}};
  d.defaultItem = 1;
  for (auto [item, row] : std::vector<std::pair<int, int>>{{3, 1}, {4, 1}, {7, 1}, {5, 2}, {6, 2}, {8, 2}, {9, -1}})
    d.Item(item).row = row;
  QtDialogs::DialogWindow w(d);
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.windowTitle(), "Options");
  EXPECT_FALSE(w.ItemWidget(9)->isVisible());
  auto place = [&w](int n) { return QRect(w.ItemWidget(n)->mapTo(&w, QPoint(0, 0)), w.ItemWidget(n)->size()); };
  auto sameRow = [](QRect a, QRect b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); };
  for (auto [label, item] : std::vector<std::pair<int, int>>{{7, 3}, {7, 4}, {8, 5}}) {
    SCOPED_TRACE(std::to_string(label) + " names " + std::to_string(item));
    EXPECT_TRUE(sameRow(place(label), place(item)));
    EXPECT_LE(place(label).right(), place(item).left());
  }
  // A group of two boxes: side by side, below the fields.
  EXPECT_TRUE(sameRow(place(5), place(6)));
  EXPECT_GT(place(6).left(), place(5).right());
  EXPECT_GT(place(5).top(), place(3).bottom());
  for (int button : {1, 2}) {
    EXPECT_GT(place(button).top(), place(6).bottom());
    EXPECT_GT(place(button).left(), w.width() / 3);
  }
  EXPECT_TRUE(sameRow(place(1), place(2)));
  // Tab from the first field through the second and the boxes.
  std::vector<int> order;
  QWidget* at = w.ItemWidget(3);
  for (int k = 0; k < 4; ++k, at = at->nextInFocusChain())
    for (int n = 1; n <= d.ItemCount(); ++n)
      if (w.ItemWidget(n) == at) order.push_back(n);
  EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 6}));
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

// The close box of a window whose close stands for an item (a Warning's
// OK) hits that item; elsewhere it is the filter's cancel, as Esc is.
TEST_F(QtDialogsTest, TheCloseBoxHitsTheItemItStandsFor) {
  SetFrontend(&DesktopFrontend::Frontend());
  for (int closeItem : {1, 0}) {
    Dialog d;
    d.id = 130;
    d.items = {{ItemKind::Button, "OK"}, {ItemKind::StaticText, "Something went wrong."}};
    d.defaultItem = 1;
    d.closeItem = closeItem;
    QTimer::singleShot(20, [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = dynamic_cast<QtDialogs::DialogWindow*>(top); w && w->isVisible()) w->close();
    });
    bool cancelled = false;
    int item = ModalDialog(d, [&cancelled](Dialog&, EventRecord& ev, int& hit) {
      if (!IsKey(ev) || CharOf(ev) != kEscapeChar) return false;
      cancelled = true;
      hit = 2;
      return true;
    });
    EXPECT_EQ(item, closeItem == 1 ? 1 : 2) << closeItem;
    EXPECT_EQ(cancelled, closeItem == 0) << closeItem;
  }
}

// The file dialog's type box names what its list shows: the kinds of a
// filter of extensions, or the kind the caller names for any other test
// (programs), never "All files" for a list that shows some files only.
TEST_F(QtDialogsTest, TheTypeBoxNamesWhatTheListShows) {
  struct Case {
    const char* kind;
    std::function<bool(const std::string&, const std::string&)> acceptable;
    const char* shown;
  };
  const Case cases[] = {
      {"Programs", [](const std::string&, const std::string& name) { return name == "tool"; }, "Programs (*)"},
      {"", [](const std::string&, const std::string& name) { return name.ends_with(".tex"); }, "TeX files"},
  };
  for (const Case& c : cases) {
    Platform::FileDialogRequest r;
    r.prompt = "Find application";
    r.acceptable = c.acceptable;
    r.acceptedKind = c.kind;
    QStringList filters;
    QString selected;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
          filters = dialog->nameFilters();
          selected = dialog->selectedNameFilter();
          dialog->reject();
        }
    });
    timer.start(20);
    EXPECT_FALSE(QtDialogs::RunFileDialog(r, nullptr).chosen);
    EXPECT_TRUE(selected.startsWith(c.shown)) << selected.toStdString();
    EXPECT_EQ(filters.size(), 2) << filters.join("; ").toStdString();
    EXPECT_TRUE(filters.contains("All files (*)")) << filters.join("; ").toStdString();
  }
}

}  // namespace
