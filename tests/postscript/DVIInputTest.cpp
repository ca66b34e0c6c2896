// The converter's DVI input: byte readers over the file held in memory,
// the preamble, font definitions and their matching, and width scaling.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "postscript/DVIInput.h"
#include "postscript/DVIPS.h"
#include "tests/util/TestUtil.h"

namespace {

using DVIPS::State;
using namespace DVIInput;

void put4(std::string& d, int32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) d += static_cast<char>((v >> shift) & 0xff);
}

std::string Preamble(const std::string& comment = "hello", int32_t mag = 1000) {
  std::string d = "\xf7\x02";
  put4(d, 25400000);
  put4(d, 473628672);
  put4(d, mag);
  d += static_cast<char>(comment.size());
  return d + comment;
}

// fnt_def1 (or a longer form when `k` > 1) with the given fields.
std::string FontDef(int32_t number, const std::string& name, int32_t size, uint32_t checksum = 7,
                    int k = 1, const std::string& area = "") {
  std::string d(1, static_cast<char>(242 + k));
  for (int i = k - 1; i >= 0; --i) d += static_cast<char>((number >> (8 * i)) & 0xff);
  put4(d, static_cast<int32_t>(checksum));
  put4(d, size);
  put4(d, 655360);
  d += static_cast<char>(area.size());
  d += static_cast<char>(name.size());
  return d + area + name;
}

std::string Bop() {
  std::string d(1, '\x8b');
  for (int i = 0; i < 10; ++i) put4(d, i == 0 ? 1 : 0);
  put4(d, -1);
  return d;
}

// A whole file: fonts in the preamble's wake, on the page and in the
// postamble, with a no-op and a special between them.
std::string Document() {
  std::string d = Preamble() + FontDef(0, "cmr10", 655360, 11);
  d += Bop() + "\x8a" + FontDef(1, "cmbx10", 655360) + "\xef\x03" "abc" + "\x8c";
  d += "\xf8";
  for (int i = 0; i < 7; ++i) put4(d, 0);
  d += FontDef(0, "cmr10", 655360, 99) + FontDef(300, "cmtt10", 655360, 5, 2);
  d += "\xf9";
  put4(d, 0);
  d += "\x02\xdf\xdf\xdf\xdf";
  return d;
}

class DVIInputTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    ASSERT_TRUE(s.pool.start());
    DVIPS::initialize(s);
    s.oname = "out.ps";
  }
  void Open(const std::string& bytes) {
    std::string path = tmp.File("in.dvi");
    TestUtil::WriteFile(path, bytes);
    s.dvifile.reset(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(s.dvifile);
    // The file is read anew at the next read.
    DVIInput::startfile(s);
  }
  // Runs `step`, which must end the run with `message`.
  void ExpectFatal(const std::function<void()>& step, const std::string& message) {
    TestUtil::ClearTerminal();
    EXPECT_THROW(step(), DVIPS::Failure);
    EXPECT_NE(TestUtil::TerminalText().find(message), std::string::npos)
        << TestUtil::TerminalText();
  }
  int Fonts() const {
    int n = 0;
    for (DVIPS::fontdesc* f = s.fonthead; f; f = f->next) ++n;
    return n;
  }
  TestUtil::TempDir tmp;
  State s;
};

// A bop's counts and back pointer come through the window; a bop cut
// short, or a byte past the end of the file, ends the run.
TEST_F(DVIInputTest, BopFieldsAndTheEndOfTheFile) {
  std::string fields;
  for (int i = 0; i < 10; ++i) put4(fields, i - 5);
  put4(fields, 1234);
  Open(fields + "\x8c");
  const DVIDecoder::Bop bop = readbop(s);
  EXPECT_EQ(bop.counts[0], -5);
  EXPECT_EQ(bop.counts[9], 4);
  EXPECT_EQ(bop.back, 1234);
  EXPECT_EQ(dvibyte(s), 140);
  ExpectFatal([&] { dvibyte(s); }, "! unexpected eof on DVI file");
  Open(fields.substr(0, 30));
  ExpectFatal([&] { readbop(s); }, "! unexpected eof on DVI file");
}

TEST_F(DVIInputTest, PreambleSetsFactorsAndPrintsBanner) {
  Open(Preamble("hello", 2000));
  readpreamble(s);
  EXPECT_EQ(s.num, 25400000);
  EXPECT_EQ(s.den, 473628672);
  EXPECT_DOUBLE_EQ(s.mag, 2000);
  // 300 dpi at magnification 2: 600 pixels per inch of 72.27 points.
  EXPECT_NEAR(s.conv * 65536 * 72.27, 600, 1e-6);
  EXPECT_NEAR(s.alpha * 1048576, 65536, 1e-6);  // a point of design size
  EXPECT_EQ(s.fsizetol, 1 + static_cast<int32_t>(300 / (72270.0 * s.conv)));
  EXPECT_STREQ(s.preamblecomment, "hello");
  EXPECT_EQ(TestUtil::TerminalText(), "'hello' -> out.ps\n");
}

TEST_F(DVIInputTest, MagnificationOverrides) {
  struct Case {
    int32_t overridemag;
    double mag, expected;
  } cases[] = {{1, 1500, 1500}, {-1, 1500, 3000.5}, {0, 1500, 2000}};
  for (const Case& c : cases) {
    State t;
    ASSERT_TRUE(t.pool.start());
    DVIPS::initialize(t);
    t.overridemag = c.overridemag;
    t.mag = c.mag;
    t.quiet = 1;
    std::swap(s.dvifile, t.dvifile);
    Open(Preamble("x", 2000));
    std::swap(s.dvifile, t.dvifile);
    readpreamble(t);
    EXPECT_DOUBLE_EQ(t.mag, c.expected) << c.overridemag;
  }
}

TEST_F(DVIInputTest, BadPreambles) {
  std::string good = Preamble("comment");
  struct Case {
    std::string bytes, message;
  } cases[] = {
      {"\xf8" + good.substr(1), "! Bad DVI file: first byte not preamble"},
      {"\xf7\x03" + good.substr(2), "! Bad DVI file: id byte not 2"},
      {good.substr(0, 9), "! unexpected eof on DVI file"},
      {good.substr(0, good.size() - 2), "! unexpected eof on DVI file"},
      {"", "! unexpected eof on DVI file"},
  };
  for (const Case& c : cases) {
    Open(c.bytes);
    ExpectFatal([&] { readpreamble(s); }, c.message);
  }
}

TEST_F(DVIInputTest, FontsFromPreamblePagesAndPostamble) {
  Open(Document());
  readpreamble(s);
  EXPECT_EQ(skipnop(s), 139);
  readbop(s);
  EXPECT_EQ(skipnop(s), 140);
  EXPECT_EQ(skipnop(s), 248);
  seek(s, tell(s) + DVIFormat::kPostLength - 1);
  EXPECT_EQ(skipnop(s), 249);

  // Three fonts; the postamble's second definition of font 0 only skipped.
  EXPECT_EQ(Fonts(), 3);
  ASSERT_NE(s.baseFonts[0], nullptr);
  EXPECT_STREQ(s.baseFonts[0]->name, "cmr10");
  EXPECT_EQ(s.baseFonts[0]->checksum, 11u);
  EXPECT_EQ(s.baseFonts[0]->thinspace, 655360 / 6);
  EXPECT_EQ(s.baseFonts[0]->dpi, 300);
  EXPECT_STREQ(s.baseFonts[1]->name, "cmbx10");
  ASSERT_EQ(s.dviFonts.count(300), 1u);
  EXPECT_STREQ(s.dviFonts[300]->name, "cmtt10");
  for (int n = 2; n < 256; ++n) EXPECT_EQ(s.baseFonts[n], nullptr) << n;
}

TEST_F(DVIInputTest, SharingOfDescriptors) {
  int32_t size = 655360;
  std::string defs = FontDef(1, "cmr10", size, 1) + FontDef(2, "cmr10", size, 2) +
                     FontDef(3, "cmr10", size + 1, 3) + FontDef(4, "cmr10", size, 4, 1, "lib/") +
                     FontDef(-5, "cmr10", 2 * size, 5, 4) + "\x8c";
  Open(Preamble() + defs);
  readpreamble(s);
  ASSERT_GT(s.fsizetol, 1);
  char* before = s.nextstring;
  EXPECT_EQ(skipnop(s), 140);
  // Same name, area and size: one descriptor, latest check sum.
  EXPECT_EQ(s.baseFonts[1], s.baseFonts[2]);
  EXPECT_EQ(s.baseFonts[1]->checksum, 2u);
  // Within the tolerance but not equal, or another area: separate.
  EXPECT_NE(s.baseFonts[3], s.baseFonts[1]);
  EXPECT_NE(s.baseFonts[4], s.baseFonts[1]);
  EXPECT_STREQ(s.baseFonts[4]->area, "lib/");
  ASSERT_EQ(s.dviFonts.count(-5), 1u);
  EXPECT_EQ(s.dviFonts[-5]->scaledsize, 2 * size);
  EXPECT_EQ(Fonts(), 4);
  // The shared definition gave its strings back: four names and areas kept.
  EXPECT_EQ(s.nextstring - before, 7 + 7 + 11 + 7);

  // A font of included PostScript (with a size string) matches any DVI
  // font of the name within the tolerance; without it only the exact size.
  EXPECT_NE(matchfont(s, "cmr10", "", size + 1, "10"), nullptr);
  EXPECT_EQ(matchfont(s, "cmr10", "", size - s.fsizetol, "10"), nullptr);
  EXPECT_EQ(matchfont(s, "cmr10", "", size + 2, nullptr), nullptr);
  EXPECT_EQ(matchfont(s, "cmr12", "", size, nullptr), nullptr);
}

TEST_F(DVIInputTest, StringPoolOverflowIsFatal) {
  Open(Preamble() + FontDef(1, std::string(200, 'n'), 655360, 1, 1, std::string(200, 'a')));
  readpreamble(s);
  s.nextstring = s.maxstring - 300;
  ExpectFatal([&] { skipnop(s); }, "! out of string space");
}

TEST_F(DVIInputTest, DamagedFilesEndCleanly) {
  std::string good = Document();
  std::mt19937 rng(20261214);
  for (int trial = 0; trial < 100; ++trial) {
    std::string d = good;
    int damage = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < damage; ++i) d[rng() % d.size()] = static_cast<char>(rng() & 0xff);
    if (rng() % 3 == 0) d.resize(rng() % d.size());
    State t;
    ASSERT_TRUE(t.pool.start());
    DVIPS::initialize(t);
    t.quiet = 1;
    std::swap(s.dvifile, t.dvifile);
    Open(d);
    std::swap(s.dvifile, t.dvifile);
    try {
      readpreamble(t);
      for (int steps = 0; steps < 100; ++steps) {
        int32_t c = skipnop(t);
        if (c == 139) readbop(t);
        else if (c == 248) seek(t, tell(t) + DVIFormat::kPostLength - 1);
        else if (c != 140) break;
      }
    } catch (const DVIPS::Failure&) {
    }
  }
}

}  // namespace
