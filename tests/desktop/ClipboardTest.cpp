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
  // The terminal's own MacRoman and typed UTF-8 both show as they read.
  ZevezaDizuv::SetClipboardText("caf\x8E au lait \xC5\x99");  // MacRoman e-acute, UTF-8 r caron
  EXPECT_EQ(system->text(), QString::fromUtf8("café au lait ř"));

  system->setText(QString::fromUtf8("naïve"));
  EXPECT_TRUE(ZevezaDizuv::ClipboardHasText());
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "na\xC3\xAFve");  // pasted as typed text: UTF-8

  system->clear();
  EXPECT_FALSE(ZevezaDizuv::ClipboardHasText());
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "");
}

}  // namespace
