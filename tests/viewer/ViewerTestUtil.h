// Shared pieces of the previewer tests: DVI files written into a private
// folder that is made current, and answers to the retry question.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Image.h"
#include "platform/Windows.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Special.h"
#include "tests/support/SpecialFixture.h"
#include "tests/util/DemoFont.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"
#include "viewer/DVIReader.h"
#include "viewer/DVItoMac.h"
#include "viewer/ViewState.h"

namespace ViewerTest {

// A test in a private folder with DVI files of its own.
class DVITest : public SupportTestHelpers::FolderTest {
 protected:
  void TearDown() override { DVIReader::CloseDVIFile(dvi); }
  // The reader the test works on: its own, or the View window's.
  virtual DVIReader::Reader& Dvi() { return dvi; }
  void Write(const std::vector<uint8_t>& bytes, const std::string& name = "t.dvi") {
    TestUtil::WriteFile(tmp.File(name), std::string(bytes.begin(), bytes.end()));
  }
  // Queues a click on No for a Yes/No alert that may come.
  static void AnswerNo() {
    Platform::EventRecord ev;
    ev.what = Platform::mouseDown;
    ev.message = 2;
    Platform::PostEvent(ev);
  }
  // Opens with No ready for the retry question; nothing is left queued.
  bool Open(const std::string& name = "t.dvi", Special::Purpose purpose = Special::Purpose::kViewing) {
    AnswerNo();
    bool ok = DVIReader::OpenDVIFile(Dvi(), name, purpose);
    Platform::FlushEvents(Platform::everyEvent);
    return ok;
  }
  DVIReader::Reader dvi;
};

// Paper of 8 by 10 inches at `res` pixels an inch, from an inch above and
// left of the TeX origin.
inline Config::Paper PaperAt(uint16_t res) {
  Config::Paper p{.resolution = res};
  p.top = p.left = -int32_t(res);
  p.Resize(8 * res, 10 * res);
  return p;
}

// A pixel-table entry as a font's routine would fill it.
inline DVIReader::PixelEntry Entry(int16_t wd, int16_t ht, int16_t xoffset, int16_t yoffset,
                                   int32_t tfmwidth, int16_t advance, int32_t locator) {
  DVIReader::PixelEntry e;
  e.wd = wd, e.ht = ht, e.xoffset = xoffset, e.yoffset = yoffset;
  e.tfmwidth = tfmwidth, e.advance = advance, e.locator = locator;
  return e;
}

// The position of the post pointer before the identification byte.
inline size_t PostPointerAt(const std::vector<uint8_t>& b) {
  size_t i = b.size() - 1;
  while (b[i] == 223) --i;
  return i - 4;
}

// The position of the post byte, from the pointer before the
// identification byte at the end of a finished file.
inline size_t PostOf(const std::vector<uint8_t>& b) {
  size_t i = b.size() - 1;
  while (b[i] == 223) --i;
  return (size_t(b[i - 4]) << 24) | (size_t(b[i - 3]) << 16) | (size_t(b[i - 2]) << 8) | b[i - 1];
}

inline void Put4(std::vector<uint8_t>& b, size_t at, int64_t x) {
  for (int j = 0; j < 4; ++j) b[at + size_t(j)] = uint8_t(uint64_t(x) >> (24 - 8 * j));
}

inline const std::string kAppDir = KX_APP_DIR;

using TestUtil::DemoDesignSize;

// The session of the View window that a test opens, held as the shell
// holds it: made when a file is shown, dropped once its window has closed.
inline DVItoMac::Session& TestSession() {
  static DVItoMac::Session session;
  return session;
}

// The run's switches the test's sessions are made with, as the shell
// holds them.
inline RunSwitches::Switches& TestSwitches() {
  static RunSwitches::Switches switches;
  return switches;
}

inline void DropClosedView() {
  DVItoMac::Session& s = TestSession();
  if (s && DVItoMac::WindowOf(*s) == 0) s.reset();
}

// The View window (0: none).
inline Platform::WindowID ViewWindow() {
  const DVItoMac::Session& s = TestSession();
  return s ? DVItoMac::WindowOf(*s) : 0;
}

// The session of the View window open in a test.
inline DVItoMac::View& Viewed() {
  if (ViewWindow() == 0) throw std::logic_error("no View window is open");
  return *TestSession();
}

// Shows a DVI file in the test's View window, made when none is open.
inline void ShowFile(const std::string& name, int16_t vol, int32_t dir, bool useoldinfo) {
  DropClosedView();
  DVItoMac::Session& s = TestSession();
  if (!s) s = DVItoMac::NewSession(TestSwitches());
  DVItoMac::ViewDVIFile(*s, name, vol, dir, useoldinfo);
  DropClosedView();
}

// Closes the View window and drops its session.
inline void CloseView() {
  DVItoMac::Session& s = TestSession();
  if (s) DVItoMac::CloseView(*s);
  s.reset();
}

// A click in the View window (its close box drops the session).
inline void ClickInWindow(const Platform::EventRecord& ev) {
  if (ViewWindow() != 0 && Platform::WindowID(ev.message) == ViewWindow()) DVItoMac::ClickInView(Viewed(), ev);
  DropClosedView();
}

// Keys typed in the View window, one event each.
inline void Type(const std::string& keys) {
  for (char c : keys) {
    Platform::EventRecord ev;
    ev.what = Platform::keyDown;
    ev.message = uint8_t(c);
    if (ViewWindow() != 0) DVItoMac::KeyInView(Viewed(), ev);
    DropClosedView();
  }
}

// The View window over a DVI file of the test's folder, with the shipped
// configuration of the application folder.
class ViewWindowTest : public DVITest {
 protected:
  void SetUp() override {
    DVITest::SetUp();
    if (!std::filesystem::exists(kAppDir + "/TeX/Formats/kxbasic.fmt") ||
        !std::filesystem::exists(kAppDir + "/TeX/Fonts/Type1"))
      KX_MISSING() << "the format or the URW fonts are not laid out in " << kAppDir;
    KxExtras::DirOfUnixPath(kAppDir, LowLevel::appVol, LowLevel::appDir);
    KxExtras::BuildAppPaths();
    Config::configdir = ":TeX:Configs:";
    ASSERT_TRUE(Config::ReadConfig(Config::configdir, Config::defconfig, LowLevel::appVol,
                                   LowLevel::appDir));
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    Config::missfontfile.clear();
    DVItoMac::InitView();
    switches = {};
  }
  void TearDown() override {
    CloseView();
    DVITest::TearDown();
  }
  RunSwitches::Switches& switches = TestSwitches();
  DVIReader::Reader& Dvi() override { return Viewed().doc.dvi; }
  // Shows a DVI file of our folder.
  void View(const std::string& name) {
    ShowFile(name, tmp.vol(), tmp.dir(), false);
    ASSERT_NE(ViewWindow(), 0);
  }
  static const Platform::Image& Picture() { return Platform::GetWindow(ViewWindow())->image; }
  static bool Ink(Platform::Colour c) { return Platform::Luminance(c) < 160; }
  // Dark pixels in the window rectangle (clipped to the page area).
  static int InkIn(int left, int top, int right, int bottom) {
    const auto& r = Viewed().win.viewrect;
    int n = 0;
    for (int y = std::max(top, 0); y < std::min<int>(bottom, r.bottom); ++y)
      for (int x = std::max(left, 0); x < std::min<int>(right, r.right); ++x)
        n += Ink(Picture().Get(x, y));
    return n;
  }
};

}  // namespace ViewerTest
