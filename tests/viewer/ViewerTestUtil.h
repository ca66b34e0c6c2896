// Shared pieces of the previewer tests: DVI files written into a private
// folder that is made current, and answers to the retry question.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/pagetools/DviBuilder.h"
#include "tests/util/TestUtil.h"
#include "viewer/DVIReader.h"

namespace ViewerTest {

class DVITest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
  }
  // A clean support state between the rows of a table, in our folder.
  void Fresh() {
    TestUtil::ResetSupport();
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
  }
  void TearDown() override {
    DVIReader::CloseDVIFile();
    DVIReader::PixelTableRoutine = nullptr;
  }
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
  bool Open(const std::string& name = "t.dvi") {
    AnswerNo();
    bool ok = DVIReader::OpenDVIFile(name);
    Platform::FlushEvents(Platform::everyEvent);
    return ok;
  }
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& d : Platform::DialogHistory()) out.push_back(d.params[0] + d.params[1]);
    return out;
  }
  TestUtil::TempDir tmp;
};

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

}  // namespace ViewerTest
