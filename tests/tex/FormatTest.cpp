// Format files: dumped by INITEX, loaded by the runs that name them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/FileDialogs.h"
#include "support/Config.h"
#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/FormatFixture.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeX.h"
#include "tex/TeXFMT.h"
#include "tex/TeXProcs.h"

namespace {

using namespace TeXGlobals;
using TeXTest::TeXRunTest;

class FormatTest : public TeXRunTest {
 protected:
  void TearDown() override {
    Platform::ClearScriptedFileDialogs();
    TeXRunTest::TearDown();
  }
  // An INITEX run that defines what the line says and dumps test.fmt.
  // `damage` changes the run's state just before it is dumped.
  std::string Dump(const std::string& line, int extrastrings = 0,
                   std::function<void()> damage = {}) {
    Platform::FileDialogReply reply;
    reply.chosen = true;
    reply.path = dir.File("test.fmt");
    Platform::ScriptFileDialog(reply);
    return RunINITEX({line + "\\end"}, [extrastrings, damage] {
      TeXTest::TypesetTokens();
      for (int k = 0; k < extrastrings; ++k) {
        TeXProcs::appendchar('x');
        TeXProcs::makestring();
      }
      if (damage) damage();
      TeXProcs::openlogfile();
      TeXFMT::storefmtfile();
    });
  }
  std::string Run(const std::string& file, const std::string& format) {
    TestUtil::ClearTerminal();
    TeX::RunTeX(file, format);
    return TestUtil::TerminalText();
  }
};

TEST_F(FormatTest, ADumpedFormatIsLoadedByALaterRun) {
  std::string out = Dump("\\def\\a{\\end}");
  EXPECT_NE(out.find("Beginning to dump on file test.fmt\n (preloaded format=texput "),
            std::string::npos)
      << out;
  ASSERT_TRUE(TestUtil::Exists(dir.File("test.fmt")));
  TestUtil::WriteFile(dir.File("story.tex"), "\\a\n");
  out = Run("story", "test");
  EXPECT_NE(out.find("**&test story\n(story.tex )\nNo pages of output.\n"
                     "Transcript written on story.log.\n"),
            std::string::npos)
      << out;
  std::string log = TestUtil::ReadFile(dir.File("story.log"));
  EXPECT_EQ(log.rfind("This is TeX, Version 3.14159 (preloaded format=texput ", 0), 0u) << log;
}

TEST_F(FormatTest, MissingAndMismatchedFormats) {
  std::string out = Run("story", "none");
  EXPECT_NE(out.find("Sorry, I can't find the format file: none.fmt\nMemory allocated: "),
            std::string::npos)
      << out;
  EXPECT_FALSE(TestUtil::Exists(dir.File("story.log")));
  Dump("", 1300);
  Config::hashsize = TestSizes().hashsize + 1;
  out = Run("story", "test");
  EXPECT_NE(out.find("Fatal format file error; I'm stymied.\n"
                     "Rebuild the format file or use a different config file.\n"),
            std::string::npos)
      << out;
  Config::hashsize = TestSizes().hashsize;
  Config::maxstrings = 1300;
  out = Run("story", "test");
  EXPECT_NE(out.find("! Increase max_strings.\nFatal format file error; I'm stymied.\n"),
            std::string::npos)
      << out;
}

// A format's name is kept whole, however long: the file \dump wrote under
// a long job name loads under that name.
TEST_F(FormatTest, LongFormatNamesAreKeptWhole) {
  Dump("\\def\\a{\\end}");
  const std::string name(40, 'n');
  std::filesystem::copy_file(dir.File("test.fmt"), dir.File(name + ".fmt"));
  TestUtil::WriteFile(dir.File("story.tex"), "\\a\n");
  std::string out = Run("story", name);
  EXPECT_NE(out.find("**&" + name + " story\n(story.tex )\nNo pages of output.\n"), std::string::npos)
      << out;
  out = Run("story", name + "n");
  EXPECT_NE(out.find("Sorry, I can't find the format file: " + name + "n.fmt\n"), std::string::npos)
      << out;
}

// Formats whose parts are each wrong in one way the range checks of the
// sections cannot see: the loader finds them all before the run uses the
// memory, the fonts or the tables.
TEST_F(FormatTest, InconsistentMemoryFontsAndTablesAreRefused) {
  const std::string refused = "Fatal format file error; I'm stymied.\n";
  // The reference count of \ab's token list, and its last token node.
  auto macro = [] {
    g->buffer[0] = 'a';
    g->buffer[1] = 'b';
    return equiv(TeXProcs::idlookup(0, 2));
  };
  auto lasttoken = [&] {
    pointer p = macro();
    while (link(p) != null) p = link(p);
    return p;
  };
  struct Case {
    const char* name;
    const char* line;  // defines \ab
    std::function<void()> damage;
  } cases[] = {
      {"a character base beyond the font's tables", "",
       [] { g->charbase[BackTest::LoadFont("tbrm")] += 100000; }},
      {"a width index beyond the width table", "",
       [] {
         integer f = BackTest::LoadFont("tbrm");
         g->fontinfo[g->charbase[f] + 'a'].qqqq.b0 = 255;
       }},
      {"a width no font file gives at the font's size", "",
       [] {
         integer f = BackTest::LoadFont("tbrm");
         g->fontinfo[g->widthbase[f] + 1].sc = -1677639680;
       }},
      {"a ligature program beyond the font's tables", "",
       [] {
         integer f = BackTest::LoadFont("tbrm");
         fourquarters& q = g->fontinfo[g->charbase[f] + 'a'].qqqq;
         q.b2 = quarterword((q.b2 & ~3) | 1);
         q.b3 = 255;
       }},
      {"\\everyjob outside memory", "",
       [] {
         eqtype(g->everyjobloc) = call;
         equiv(g->everyjobloc) = g->sz.memmax + 1000;
       }},
      {"a macro whose tokens run in a circle", "\\def\\ab{xy}",
       [&] { link(lasttoken()) = link(macro()); }},
      {"a macro using a parameter it does not have", "\\def\\ab#1{#1}",
       [&] { info(lasttoken()) = outparam * 256 + 2; }},
      {"a control sequence token beyond the table of equivalents", "\\def\\ab{xy}",
       [&] { info(lasttoken()) = cstokenflag + g->eqtbsize + 5; }},
      {"a hash chain that loops", "\\def\\ab{xy}",
       [] {
         g->buffer[0] = 'a';
         g->buffer[1] = 'b';
         pointer p = TeXProcs::idlookup(0, 2);
         next(p) = p;
       }},
      {"string starts that go back", "", [] { g->strstart[300] = g->strstart[301] + 1; }},
      {"a boundary character beyond every character", "",
       [] { g->fontfalsebchar[BackTest::LoadFont("tbrm")] = nonchar + 1; }},
      {"a category code of 16", "", [] { catcode('a') = 16; }},
      {"a box with a node of no known type", "",
       [] {
         box(0) = TeXProcs::newnullbox();
         listptr(box(0)) = TeXProcs::newkern(0);
         type(listptr(box(0))) = 77;
       }},
      {"a glue spec with an order beyond filll", "",
       [] {
         pointer spec = TeXProcs::newspec(g->zeroglue);
         stretchorder(spec) = 7;
         TeXProcs::deleteglueref(gluepar(baselineskipcode));
         gluepar(baselineskipcode) = spec;
       }},
      {"a dimension beyond the largest one", "", [] { dimenpar(hsizecode) = maxdimen + 1; }},
      {"an integer no scanner gives", "", [] { intpar(tolerancecode) = INT_MIN; }},
      {"a hyphenation exception beyond a word", "",
       [] {
         g->hyphword[0] = uint16_t(g->strptr - 1);
         g->hyphlist[0] = TeXProcs::getavail();
         info(g->hyphlist[0]) = 99;
         g->hyphcount = 1;
       }},
  };
  TestUtil::WriteFile(dir.File("story.tex"), "\\end\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dump(c.line, 0, c.damage);
    std::string out = Run("story", "test");
    EXPECT_NE(out.find(refused), std::string::npos) << out;
  }
}

// A format the build stamped is loaded without the whole check while it
// is the very file that was stamped; a copy, a file renamed over it or
// one rewritten in place is checked again. The format below holds a
// value only the whole check refuses.
TEST_F(FormatTest, OnlyTheStampedFileItselfSkipsTheWholeCheck) {
  const std::string refused = "Fatal format file error; I'm stymied.\n";
  const std::string format = dir.File("test.fmt");
  TestUtil::WriteFile(dir.File("story.tex"), "\\end\n");
  auto loads = [&] { return Run("story", "test").find(refused) == std::string::npos; };
  // The file system's clock is coarse: changes come a tick after a stamp.
  auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  Dump("", 0, [] { intpar(tolerancecode) = INT_MIN; });
  EXPECT_FALSE(loads());
  // A last write with few nanoseconds, whose digits the stamp pads.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, format.c_str(), times, 0), 0);
  ASSERT_TRUE(TeXFMT::WriteStamp(format));
  EXPECT_TRUE(loads());
  // The stamp reads as a person expects: device, inode, size, and the
  // times of the last write and change with nine digits of nanoseconds.
  {
    struct stat st;
    ASSERT_EQ(::stat(format.c_str(), &st), 0);
    char expected[256];
    std::snprintf(expected, sizeof expected, "kx format %llu %llu %lld %lld.%09ld %lld.%09ld\n",
                  (unsigned long long)st.st_dev, (unsigned long long)st.st_ino,
                  (long long)st.st_size, (long long)st.st_mtim.tv_sec, long(st.st_mtim.tv_nsec),
                  (long long)st.st_ctim.tv_sec, long(st.st_ctim.tv_nsec));
    EXPECT_EQ(TestUtil::ReadFile(TeXFMT::StampPath(format)), expected);
  }
  // Rewritten in place with the same bytes.
  later();
  const std::vector<uint8_t> bytes = TestUtil::ReadBytes(format);
  {
    std::FILE* f = std::fopen(format.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  EXPECT_FALSE(loads());
  // A copy renamed over the stamped file, its stamp kept.
  ASSERT_TRUE(TeXFMT::WriteStamp(format));
  EXPECT_TRUE(loads());
  later();
  std::filesystem::copy_file(format, dir.File("copy.fmt"));
  std::filesystem::rename(dir.File("copy.fmt"), format);
  EXPECT_FALSE(loads());
  // A stamp written for another file.
  TestUtil::WriteFile(dir.File("other"), "x");
  ASSERT_TRUE(TeXFMT::WriteStamp(dir.File("other")));
  std::filesystem::rename(TeXFMT::StampPath(dir.File("other")), TeXFMT::StampPath(format));
  EXPECT_FALSE(loads());
}

// Whole runs from TeX source: INITEX reads definitions, fonts and
// hyphenation patterns and dumps them; later runs load the format.
class FormatRunTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    FormatFixture::WriteFiles(dir);
  }
  // INITEX dumps defs.tex into defs.fmt.
  std::string DumpDefinitions() {
    Platform::FileDialogReply reply;
    reply.chosen = true;
    reply.path = dir.File("defs.fmt");
    Platform::ScriptFileDialog(reply);
    return RunINITEX({"defs \\dump"});
  }

  static constexpr const char* kDefinitions = FormatFixture::kDefinitions;
};

// Sets bytes 0-3 (which hold an integer item) or 4-7 of word k of a
// format to `value`.
void SetHalf(std::vector<uint8_t>& bytes, size_t k, bool second, int32_t value) {
  for (size_t b = 0; b < 4; ++b)
    bytes[8 * k + (second ? 4 : 0) + b] = uint8_t(uint32_t(value) >> (8 * b));
}

TEST_F(FormatRunTest, ARunWithTheFormatWritesTheSameDVIFileAsINITEX) {
  // INITEX typesets the story, reading the definitions itself.
  std::string out = RunINITEX({"story"});
  EXPECT_EQ(out.find("! "), std::string::npos) << out;
  // Every long word was hyphenated, by the patterns of its language.
  EXPECT_EQ(out.find("Overfull"), std::string::npos) << out;
  std::vector<uint8_t> initex = TestUtil::ReadBytes(dir.File("story.dvi"));
  BackTest::DVIFile dvi = BackTest::ReadDVI(initex);
  ASSERT_EQ(dvi.error, "") << out;
  EXPECT_GE(dvi.bops.size(), 2u) << out;
  // The patterns took effect: some word was broken at a hyphen.
  bool hyphen = false;
  for (const auto& c : dvi.commands) hyphen = hyphen || c.op == '-';
  EXPECT_TRUE(hyphen) << out;
  std::filesystem::remove(dir.File("story.dvi"));

  out = DumpDefinitions();
  EXPECT_NE(out.find("Beginning to dump on file defs.fmt"), std::string::npos) << out;
  EXPECT_NE(out.find("\\font\\rm=tbrm"), std::string::npos) << out;
  EXPECT_NE(out.find("Hyphenation trie of length "), std::string::npos) << out;
  out = Run("story", "defs");
  EXPECT_EQ(out.find("! "), std::string::npos) << out;
  EXPECT_EQ(out.find("Overfull"), std::string::npos) << out;
  EXPECT_EQ(TestUtil::ReadBytes(dir.File("story.dvi")), initex) << out;
}

// The font arrays of a format are used in place where the run's font_max
// is the format's and copied where it is not: either way the format's
// fonts, a font the run loads beside them and a hyphen character it
// changes give the same DVI file. A font_max below the format's fonts is
// refused.
TEST_F(FormatRunTest, FormatsLoadUnderAnyFontMaxThatHoldsTheirFonts) {
  DumpDefinitions();
  ASSERT_EQ(g->sz.fontmax, 10);
  TestUtil::WriteFile(dir.File("more.tex"),
                      "\\font\\big=tbrm at 20pt \\hyphenchar\\rm=`a\n"
                      "\\para{\\big ab \\rm aabbaabbaabb aabbaabb}\\input story\n");
  std::vector<uint8_t> first;
  for (int16_t fontmax : {10, 300, 6}) {
    SCOPED_TRACE("font_max " + std::to_string(fontmax));
    Config::fontmax = fontmax;
    const std::string out = Run("more", "defs");
    EXPECT_EQ(out.find("! "), std::string::npos) << out;
    const std::vector<uint8_t> dvi = TestUtil::ReadBytes(dir.File("more.dvi"));
    EXPECT_EQ(BackTest::ReadDVI(dvi).error, "") << out;
    if (first.empty())
      first = dvi;
    else
      EXPECT_EQ(dvi, first);
  }
  Config::fontmax = 4;
  const std::string out = Run("more", "defs");
  EXPECT_NE(out.find("! Increase font_max.\nFatal format file error; I'm stymied.\n"),
            std::string::npos)
      << out;
  Config::fontmax = TestSizes().fontmax;
}

// The string starts are mapped over their array; the last of them must
// still lie inside the pool (they follow the header and the pool's two
// sizes, from the first page boundary on).
TEST_F(FormatRunTest, StringStartsBeyondThePoolAreRefused) {
  DumpDefinitions();
  std::vector<uint8_t> bytes = TestUtil::ReadBytes(dir.File("defs.fmt"));
  constexpr size_t kPoolWord = 7, kStartsByte = 4096;
  auto item = [&](size_t word) {
    int32_t v = 0;
    std::memcpy(&v, &bytes[8 * word], 4);
    return v;
  };
  const int32_t poolptr = item(kPoolWord), strptr = item(kPoolWord + 1);
  ASSERT_GT(strptr, 0);
  ASSERT_LT(kStartsByte + 4 * size_t(strptr) + 4, bytes.size());
  int32_t last = 0;
  std::memcpy(&last, &bytes[kStartsByte + 4 * size_t(strptr)], 4);
  ASSERT_LE(last, poolptr);
  const int32_t beyond = poolptr + 1;
  std::memcpy(&bytes[kStartsByte + 4 * size_t(strptr)], &beyond, 4);
  TestUtil::WriteFile(dir.File("bad.fmt"), std::string(bytes.begin(), bytes.end()));
  const std::string out = Run("story", "bad");
  EXPECT_NE(out.find("Fatal format file error; I'm stymied.\n"), std::string::npos) << out;
}

// A format holding boxes of every kind of node, token lists, macros,
// registers, a paragraph shape, fonts and hyphenation exceptions: it
// passes the loader's checks and shows the same things as the run that
// made it.
TEST_F(FormatRunTest, EverythingAFormatCanHoldComesBackTheSame) {
  TestUtil::WriteFile(
      dir.File("rich.tex"),
      std::string(kDefinitions) +
          "\\catcode`\\&=4 \\font\\big=tbrm at 20pt \\fontdimen6\\big=3pt\n"
          "\\def\\pair#1#2{(#2,#1)}\\let\\twin=\\pair \\long\\def\\lng#1.{#1##}\\outer\\def\\out{}\n"
          "\\chardef\\c=65 \\mathchardef\\m=\"7161 \\countdef\\cnt=7 \\dimendef\\dm=3\n"
          "\\skipdef\\sk=4 \\muskipdef\\mk=5 \\toksdef\\tk=6 \\let\\bgroup={ \\let\\x=a\n"
          "\\cnt=-2147483647 \\dm=16383.99999pt \\sk=1pt plus 2fil minus 3fill \\mk=4mu plus 1fill\n"
          "\\toks0={a{b}#c\\par} \\everypar={\\relax} \\tk={x}\n"
          "\\parshape 2 1pt 2pt 3pt 4pt \\hyphenation{aa-bb-aa}\n"
          "\\setbox1=\\hbox{fi a\\kern1pt\\vrule width 1pt\\penalty5\\discretionary{a}{b}{c}d"
          "$x^1\\over y$\\special{s}\\mark{m}\\write3{w\\the\\cnt}\\openout5=o \\closeout5"
          "\\setlanguage5 \\vadjust{\\kern1pt}\\leaders\\hrule\\hskip 5pt plus 1fil \\big V}\n"
          "\\setbox2=\\vbox{\\hrule\\vskip 2pt\\insert100{\\hbox{i}}\\moveright 3pt\\copy1"
          " \\halign{#\\cr a\\cr}}\n"
          "\\setbox3=\\hbox{\\vbox{\\hsize=100pt \\noindent ab\\par}}\n"
          "\\def\\report{\\scrollmode \\tracingonline=1 \\showboxdepth=100 \\showboxbreadth=100 \\newlinechar=-1\n"
          "  \\showbox1 \\showbox2 \\showbox3 \\showthe\\toks0 \\showthe\\everypar\n"
          "  \\show\\pair \\show\\twin \\show\\lng \\show\\c \\show\\m \\show\\bgroup \\show\\x\n"
          "  \\showthe\\cnt \\showthe\\dm \\showthe\\sk \\showthe\\mk \\showthe\\tk\n"
          "  \\showthe\\parshape \\showthe\\hyphenchar\\big \\show\\big \\showthe\\fontdimen6\\big\n"
          "  \\immediate\\write16{END}}\n");
  TestUtil::WriteFile(dir.File("report.tex"), "\\report\\relax\n");
  Platform::FileDialogReply reply;
  reply.chosen = true;
  reply.path = dir.File("rich.fmt");
  Platform::ScriptFileDialog(reply);
  std::string made = RunINITEX({"rich \\input report \\dump"});
  ASSERT_TRUE(TestUtil::Exists(dir.File("rich.fmt"))) << made;
  term.lines = {"\\end"};
  std::string loaded = Run("report", "rich");
  auto shown = [](const std::string& out) {
    size_t from = out.find("> \\box1="), to = out.find("\nEND\n");
    return from == std::string::npos || to == std::string::npos ? "(nothing shown)\n" + out
                                                                 : out.substr(from, to - from);
  };
  EXPECT_EQ(shown(loaded), shown(made)) << made;
  EXPECT_NE(shown(made).find("\\write3{w\\the \\cnt }"), std::string::npos) << made;
}

// The loaded font metrics, table of equivalents, hash and trie are the
// format's own pages until a run changes them: what a run sets, defines
// or loads stays in that run, and the format file is never written.
TEST_F(FormatRunTest, WhatARunChangesStaysInThatRun) {
  DumpDefinitions();
  const std::vector<uint8_t> made = TestUtil::ReadBytes(dir.File("defs.fmt"));
  TestUtil::WriteFile(dir.File("change.tex"),
                      "\\fontdimen2\\rm=123pt \\fontdimen6\\ex=45pt \\font\\big=tbrm at 20pt\n"
                      "\\fontdimen2\\big=7pt \\fontdimen40\\big=8pt\n"
                      "\\global\\count44=77 \\global\\catcode`\\Q=12 \\gdef\\brandnew{made}\n"
                      "\\message{[\\the\\fontdimen2\\rm][\\the\\fontdimen6\\ex]"
                      "[\\the\\fontdimen2\\big][\\the\\fontdimen40\\big]"
                      "[\\the\\count44][\\the\\catcode`\\Q][\\brandnew]}\\end\n");
  TestUtil::WriteFile(dir.File("look.tex"),
                      "\\message{[\\the\\fontdimen2\\rm][\\the\\fontdimen6\\ex]"
                      "[\\the\\count44][\\the\\catcode`\\Q]"
                      "[\\ifx\\brandnew\\neverdefined none\\else defined\\fi]}\\end\n");
  const std::string first = Run("look", "defs");
  EXPECT_NE(first.find("[0][11][none]"), std::string::npos) << first;
  const std::string changed = Run("change", "defs");
  EXPECT_NE(changed.find("[123.0pt][45.0pt][7.0pt][8.0pt][77][12][made]"), std::string::npos)
      << changed;
  EXPECT_EQ(Run("look", "defs"), first);
  EXPECT_EQ(first.find("[123.0pt]"), std::string::npos) << first;
  EXPECT_EQ(TestUtil::ReadBytes(dir.File("defs.fmt")), made);
}

// The string starts and pool, the upper memory and the font memory are mapped over
// their arrays page by page; a file cut short just before or inside the
// last page of any of them is refused, never read past its end.
TEST_F(FormatRunTest, FormatsCutShortAtPageEndsAreRefused) {
  DumpDefinitions();
  const std::vector<uint8_t> good = TestUtil::ReadBytes(dir.File("defs.fmt"));
  constexpr size_t kPage = 4096;
  ASSERT_GT(good.size(), 3 * kPage);
  const std::string refused = "Fatal format file error; I'm stymied.\n";
  for (size_t end = kPage; end < good.size(); end += kPage) {
    for (size_t cut : {end - 4096 + 8, end - 8, end - 3, end + 5}) {
      if (cut >= good.size()) continue;
      SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
      TestUtil::WriteFile(dir.File("cut.fmt"), std::string(good.begin(), good.begin() + long(cut)));
      const std::string out = Run("story", "cut");
      EXPECT_NE(out.find(refused), std::string::npos) << out;
    }
  }
}

TEST_F(FormatRunTest, DamagedFormatsAreRefusedOrLoadCleanly) {
  DumpDefinitions();
  const std::vector<uint8_t> good = TestUtil::ReadBytes(dir.File("defs.fmt"));
  ASSERT_GT(good.size(), 800u);
  const size_t words = good.size() / 8;
  const int32_t extremes[] = {0, -1, 1, INT_MIN, INT_MAX, 100000001, 100000002, -100000001, 65535, 256};
  std::mt19937 random(20261214);
  auto below = [&](size_t n) { return size_t(random() % n); };
  const std::string refused =
      "Fatal format file error; I'm stymied.\n"
      "Rebuild the format file or use a different config file.\n";
  int refusals = 0, loads = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bad = good;
    std::string what;
    switch (round % 4) {
      case 0: {  // a byte flipped
        size_t at = below(bad.size());
        bad[at] ^= uint8_t(1 + below(255));
        what = "byte " + std::to_string(at) + " changed";
        break;
      }
      case 1: {  // the file cut short
        size_t length = below(bad.size());
        bad.resize(length);
        what = "cut to " + std::to_string(length) + " bytes";
        break;
      }
      case 2: {  // an integer or half a memory word set to an extreme
        size_t k = below(words);
        bool second = below(2) == 1;
        int32_t value = extremes[below(std::size(extremes))];
        SetHalf(bad, k, second, value);
        what = "word " + std::to_string(k) + (second ? " bytes 4-7" : "") + " set to " +
               std::to_string(value);
        break;
      }
      default: {  // a whole word of ones, in the memory and the tables
        size_t k = below(words);
        std::fill(bad.begin() + long(8 * k), bad.begin() + long(8 * k + 8), uint8_t(0xFF));
        what = "word " + std::to_string(k) + " all ones";
        break;
      }
    }
    if (bad == good) continue;  // the damage left every byte as it was
    // Every other round of each kind the check sum is made to match the
    // damage, so that the check of the image is what must refuse it.
    const bool sealed = (round / 4) % 2 == 1 && bad.size() % 8 == 0 && bad.size() >= 16;
    if (sealed) {
      const uint64_t sum = TeXFMT::FormatSum(bad.data(), bad.size() / 8 - 1);
      std::memcpy(bad.data() + bad.size() - 8, &sum, 8);
      what += ", sum matched";
    }
    SCOPED_TRACE(what);
    std::string bytes(bad.begin(), bad.end());
    TestUtil::WriteFile(dir.File("bad.fmt"), bytes);
    std::string out = Run("story", "bad");
    if (out.find(refused) != std::string::npos) {
      ++refusals;
    } else {
      // The run went on to its normal end (its own closing lines, which
      // do not come from the format's strings).
      if (!sealed) ++loads;
      EXPECT_NE(out.find("\nMemory allocated: "), std::string::npos) << out;
      EXPECT_NE(out.find("\nTime elapsed: "), std::string::npos) << out;
    }
  }
  // The check sum over the whole file finds every damage, also one (a
  // changed number, a pool character) that would make a different but
  // sound format; behind a matching sum most damage is found by the check
  // of the image.
  EXPECT_GT(refusals, 200);
  EXPECT_EQ(loads, 0);
}

}  // namespace
