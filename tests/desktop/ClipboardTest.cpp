// The program's clipboard is the system's while the desktop frontend runs:
// copied text reaches other programs, and theirs reaches the terminal,
// MacRoman inside, UTF-8 outside.
#include <QClipboard>
#include <QGuiApplication>

#include "platform/Frontend.h"
#include "platform/desktop/DesktopFrontend.h"
#include "support/ZevezaDizuv.h"
#include "tests/desktop/DesktopTestUtil.h"

namespace {

class QtClipboardTest : public DesktopTest::QtTest {
 protected:
  void TearDown() override {
    Platform::SetFrontend(nullptr);
    DesktopTest::QtTest::TearDown();
  }
};

TEST_F(QtClipboardTest, TheTerminalsClipboardIsTheSystems) {
  Platform::SetFrontend(&DesktopFrontend::Frontend());
  QClipboard* system = QGuiApplication::clipboard();
  ZevezaDizuv::SetClipboardText("caf\x8E au lait");  // MacRoman e-acute
  EXPECT_EQ(system->text(), QString::fromUtf8("café au lait"));

  system->setText(QString::fromUtf8("naïve"));
  EXPECT_TRUE(ZevezaDizuv::ClipboardHasText());
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "na\x95ve");  // MacRoman i-diaeresis

  system->clear();
  EXPECT_FALSE(ZevezaDizuv::ClipboardHasText());
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "");
}

}  // namespace
