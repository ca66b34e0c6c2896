// Fonts named by included PostScript files: the font lists of their
// comments (at the head or at the end), the TeX fonts of "%*Font:" lines
// with their characters, their families and the section's font table.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"
#include "postscript/IncludedFonts.h"
#include "postscript/PSConfig.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/TestUtil.h"

namespace {

using DVIPS::State;

class IncludedFontsTest : public RunConverter::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    s->tfmpath = std::string(KX_APP_DIR) + "/TeX/Fonts/TFM/Kx/";
    s->pkpath = std::string(KX_APP_DIR) + "/TeX/Fonts/PK/%f.%dpk";
    s->mag = 1000;
    s->conv = s->vconv = 300 / (72.27 * 65536);
    s->alpha = 16;
    s->fsizetol = 1000;
    s->fontmem = s->swmem = 1000000;
    s->debug_flag = 4;
    TestUtil::WriteFile(tmp.File("psfonts.map"), "ptmr Times-Roman <times.pfb\nphvr Helvetica <<helv.pro\n");
    PSConfig::getpsinfo(*s, nullptr);
    TestUtil::ClearTerminal();
  }
  std::string Scan(const std::string& content) {
    TestUtil::WriteFile(tmp.File("fig.eps"), content);
    TestUtil::ClearTerminal();
    IncludedFonts::scanfontcomments(*s, "fig.eps");
    return TestUtil::TerminalText();
  }
  std::vector<std::string> Headers() {
    std::vector<std::string> out;
    for (const DVIPS::headerentry& h : s->headers) out.push_back(h.name + "<" + h.font + ">");
    return out;
  }
};

TEST_F(IncludedFontsTest, FontListsBringTheirFilesAlong) {
  std::string t = Scan("%!PS-Adobe-3.0 EPSF-3.0\n%%DocumentNeededResources: font Times-Roman\n"
                       "%%+ procset Something\n%%+ font Helvetica Unknown-Font\n%%EndComments\n");
  EXPECT_EQ(Headers(), (std::vector<std::string>{"times.pfb<Times-Roman>", "helv.pro<Helvetica>"}));
  EXPECT_NE(t.find("Font Unknown-Font used in file fig.eps is not in the mapping file."), std::string::npos) << t;
  EXPECT_EQ(s->psfonts, (std::vector<std::string>{"Times-Roman", "Helvetica", "Unknown-Font"}));
  // A font named twice is added once.
  Scan("%%DocumentFonts: Times-Roman\n");
  EXPECT_EQ(s->headers.size(), 2u);
}

TEST_F(IncludedFontsTest, ListsAtTheEndAndFilesThatAreNotComments) {
  std::string padding(5000, 'x');
  Scan("%!PS\n%%DocumentFonts: (atend)\n%%EndComments\n" + padding + "\n%%Trailer\n%%DocumentFonts: Helvetica\n");
  EXPECT_EQ(s->psfonts, std::vector<std::string>{"Helvetica"});
  s->psfonts.clear();
  std::string t = Scan("%!PS\n%%DocumentFonts: (atend)\n" + padding + "\n%%DocumentFonts: Helvetica\n");
  EXPECT_TRUE(s->psfonts.empty());
  EXPECT_NE(t.find("Did not find %%Trailer in included file 'fig.eps'."), std::string::npos) << t;
  Scan("/notacomment 1 def\n%%DocumentFonts: Helvetica\n");
  EXPECT_TRUE(s->psfonts.empty());
  // Binary data ends the head's comments (a file of zeros is not read to
  // its end as empty lines); in the last 4096 bytes it is passed over.
  const std::string binary("\0\0binary\n", 9);
  Scan("%!PS\n%%DocumentFonts: (atend)\n" + binary + "%%DocumentFonts: Times-Roman\n" + padding + "\n" + binary +
       "%%Trailer\n%%DocumentFonts: Helvetica\n");
  EXPECT_EQ(s->psfonts, std::vector<std::string>{"Helvetica"});
}

TEST_F(IncludedFontsTest, TeXFontsOfFiguresAreCountedByFamilyAndSize) {
  std::string t = Scan("%!PS\n%*Font: kxdemo 10 10 41:8\n%*Font: kxdemo 12 10 40:c\n%%VMusage: 300 200\n");
  EXPECT_EQ(t.find("Bad syntax"), std::string::npos) << t;
  EXPECT_TRUE(s->includesfonts);
  ASSERT_EQ(s->fonthd.size(), 1u);
  DVIPS::fontdesc* twelve = s->fonthd[0];
  ASSERT_NE(twelve, nullptr);
  DVIPS::fontdesc* ten = twelve->nextinfamily;
  ASSERT_NE(ten, nullptr);
  EXPECT_STREQ(twelve->pssize, "12");
  EXPECT_STREQ(ten->pssize, "10");
  // 41:8 is the code 0x41 alone; 40:c the codes 0x40 and 0x41 (the font
  // has no glyphs at 12 points: they count, but mark nothing).
  EXPECT_TRUE(ten->chardesc['A'].flags & DVIPS::kCharThisPage);
  EXPECT_FALSE(ten->chardesc['B'].flags & DVIPS::kCharThisPage);
  EXPECT_EQ(ten->psuse, 4);
  EXPECT_EQ(s->pagecost, 3 + 300) << "three characters and the larger VMusage number";

  // The section's table lists the sizes its included PostScript uses.
  ten->psuse = twelve->psuse = 1;
  ten->sectionnum = 1;
  twelve->sectionnum = 2;
  IncludedFonts::fonttableout(*s);
  EXPECT_EQ(RunConverter::Written(s->bitfile.get()), "(kxdemo) cvn 12 /Fb 10 /Fa 2 fstore");

  Scan("%*Font: kxdemo 10 10 4x:8\n");
  EXPECT_NE(TestUtil::TerminalText().find("Bad syntax in included font usage table"), std::string::npos);
}

}  // namespace
