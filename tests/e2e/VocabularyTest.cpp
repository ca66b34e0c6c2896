// The everyday vocabulary of the kxbasic format: every command a TeX user
// types without thinking typesets, in its usual place, without an error,
// and the commands with a layout of their own put things where a reader
// expects them (tab stops, hanging entries, floats, a bordered matrix,
// numbers at the left of a display, spaces that count).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/PixelBox.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

using DVIPages::Glyph;

const std::string kAppDir = KX_APP_DIR;
const std::string kFormat = kAppDir + "/TeX/Formats/kxbasic.fmt";
// DVI units of a point (TeX's scaled points).
constexpr double kPt = 65536.0;

// A command and a line of a document that uses it as TeX users do.
struct Use {
  const char* name;
  const char* text;
};
struct Group {
  const char* title;
  std::vector<Use> uses;
};

// The groups of the vocabulary, in the order the test document sets them.
// A group of further commands adds a row here; the test needs nothing
// else.
const std::vector<Group>& Vocabulary() {
  static const std::vector<Group> groups = {
      {"Type styles and sizes (magnification first: it must come before the first page)",
       {{"\\magnification", "\\magnification=\\magstephalf"},
        {"\\magstep", "\\font\\big=NimbusRoman-Regular-Kx scaled\\magstep2 {\\big Big}"},
        {"\\magstephalf", "\\font\\half=NimbusRoman-Regular-Kx scaled\\magstephalf {\\half Half}"},
        {"\\rm", "{\\rm roman}"},
        {"\\it", "{\\it italic\\/} text"},
        {"\\bf", "{\\bf bold}"},
        {"\\sl", "{\\sl slanted}"},
        {"\\tt", "{\\tt typewriter}"},
        {"\\tenrm", "{\\tenrm ten}"},
        {"\\tenit", "{\\tenit ten}"},
        {"\\tenbf", "{\\tenbf ten}"},
        {"\\tensl", "{\\tensl ten}"},
        {"\\tentt", "{\\tentt ten}"},
        {"\\sevenrm", "{\\sevenrm seven}"},
        {"\\fiverm", "{\\fiverm five}"}}},
      {"Special characters and text symbols",
       {{"\\%", "50\\,\\% off"},
        {"\\&", "R\\&D"},
        {"\\$", "\\$5 and $\\$x$"},
        {"\\#", "item \\#1"},
        {"\\_", "file\\_name"},
        {"\\{", "\\{a set\\} and $\\{x\\}$ and $\\left\\{x\\right.$"},
        {"\\}", "$\\left.x\\right\\}$"},
        {"\\lq", "\\lq single\\rq"},
        {"\\rq", "don\\rq t"},
        {"\\ss", "Stra\\ss e"},
        {"\\ae", "\\ae on"},
        {"\\AE", "\\AE sop"},
        {"\\oe", "c\\oe ur"},
        {"\\OE", "\\OE uvre"},
        {"\\o", "K\\o benhavn"},
        {"\\O", "\\O resund"},
        {"\\aa", "\\aa ngstr\\\"om"},
        {"\\AA", "\\AA ngstr\\\"om"},
        {"\\l", "\\l\\'od\\'z"},
        {"\\L", "\\L\\'od\\'z"},
        {"\\i", "na\\\"\\i ve"},
        {"\\j", "\\^\\j"},
        {"\\dag", "note\\dag"},
        {"\\ddag", "note\\ddag"},
        {"\\S", "\\S 3"},
        {"\\P", "\\P 2"},
        {"\\copyright", "\\copyright\\ 2026"},
        {"\\TeX", "\\TeX"},
        {"\\dots", "and so on\\dots"},
        {"\\slash", "input\\slash output"},
        {"\\-", "hy\\-phen"},
        {"\\/", "{\\it if\\/} so"},
        {"\\ ", "Mr.\\ Smith"},
        {"\\space", "a\\space b"},
        {"\\null", "\\null"},
        {"\\empty", "a\\empty b"}}},
      {"Accents in text",
       {{"\\`", "\\`a"},
        {"\\'", "\\'e"},
        {"\\^", "\\^o"},
        {"\\\"", "\\\"u"},
        {"\\~", "\\~n"},
        {"\\=", "\\=a"},
        {"\\.", "\\.z"},
        {"\\u", "\\u g"},
        {"\\v", "\\v c"},
        {"\\H", "\\H o"},
        {"\\t", "\\t{oo}"},
        {"\\c", "\\c c"},
        {"\\d", "\\d s"},
        {"\\b", "\\b o"}}},
      {"An ordinary article",
       {{"\\subsection", "\\section{Methods}\\subsection{Materials}"},
        {"\\em", "an {\\em emphasized {\\em upright} word}"},
        {"\\today", "\\today"},
        {"\\footnotesize", "{\\footnotesize small print $x^2$\\par}"},
        {"\\small", "{\\small small}"},
        {"\\normalsize", "{\\large\\normalsize normal}"},
        {"\\large", "{\\large large $a_1$\\par}"},
        {"\\Large", "{\\Large Large}"},
        {"\\LARGE", "{\\LARGE LARGE}"},
        {"\\huge", "{\\huge huge}"}}},
      {"Spacing and breaking",
       {{"\\quad", "a\\quad b"},
        {"\\qquad", "a\\qquad b"},
        {"\\enspace", "a\\enspace b"},
        {"\\enskip", "a\\enskip b"},
        {"\\thinspace", "a\\thinspace b"},
        {"\\negthinspace", "a\\negthinspace b"},
        {"\\smallskip", "\\par\\smallskip"},
        {"\\medskip", "\\par\\medskip"},
        {"\\bigskip", "\\par\\bigskip"},
        {"\\smallskipamount", "\\vskip\\smallskipamount"},
        {"\\medskipamount", "\\vskip\\medskipamount"},
        {"\\bigskipamount", "\\vskip\\bigskipamount"},
        {"\\smallbreak", "text\\smallbreak"},
        {"\\medbreak", "text\\medbreak"},
        {"\\bigbreak", "text\\bigbreak"},
        {"\\goodbreak", "text\\goodbreak"},
        {"\\filbreak", "text\\filbreak"},
        {"\\eject", "text\\eject"},
        {"\\break", "a\\break b"},
        {"\\nobreak", "a\\nobreak\\ b"},
        {"\\allowbreak", "a/\\allowbreak b"},
        {"\\hfill", "\\line{a\\hfill b}"},
        {"\\vfill", "\\vbox to20pt{\\vfill}"},
        {"\\hss", "\\hbox to20pt{\\hss x}"},
        {"\\vss", "\\vbox to20pt{\\vss\\hbox{x}}"},
        {"\\hglue", "\\hglue 1cm text"},
        {"\\vglue", "\\vglue 1cm"},
        {"\\topglue", "\\topglue 1cm"},
        {"\\nointerlineskip", "\\nointerlineskip\\hbox{x}"},
        {"\\offinterlineskip", "\\vbox{\\offinterlineskip\\hbox{a}\\hbox{b}}"},
        {"\\strut", "\\strut text"},
        {"\\obeyspaces", "{\\obeyspaces a  b\\par}"},
        {"\\obeylines", "{\\obeylines\\obeyspaces\n  first\nsecond\n}"},
        {"\\frenchspacing", "{\\frenchspacing A. B.\\par}"},
        {"\\nonfrenchspacing", "{\\nonfrenchspacing A. B.\\par}"},
        {"\\raggedright", "{\\raggedright ragged\\par}"},
        {"\\ttraggedright", "{\\ttraggedright code\\par}"},
        {"\\raggedbottom", "\\raggedbottom"},
        {"\\normalbottom", "\\normalbottom"},
        {"\\normalbaselines", "{\\offinterlineskip\\normalbaselines a\\par}"},
        {"\\normalbaselineskip", "{\\baselineskip=\\normalbaselineskip a\\par}"},
        {"\\openup", "\\vbox{\\openup2pt \\hbox{a}\\hbox{b}}"},
        {"\\leavevmode", "\\leavevmode\\hbox{x}"},
        {"\\endgraf", "a\\endgraf"},
        {"\\endline", "\\halign{#\\cr a\\endline}"}}},
      {"Lines, boxes and fills",
       {{"\\line", "\\line{a\\hfil b}"},
        {"\\leftline", "\\leftline{left}"},
        {"\\rightline", "\\rightline{right}"},
        {"\\centerline", "\\centerline{centre}"},
        {"\\rlap", "\\rlap{/}="},
        {"\\llap", "x\\llap{/}"},
        {"\\underbar", "\\underbar{under} and $\\underbar{x}$"},
        {"\\hrulefill", "\\line{\\hrulefill}"},
        {"\\dotfill", "\\line{Contents\\dotfill 7}"},
        {"\\rightarrowfill", "\\hbox to3cm{\\rightarrowfill}"},
        {"\\leftarrowfill", "\\hbox to3cm{\\leftarrowfill}"},
        {"\\upbracefill", "\\hbox to3cm{\\upbracefill}"},
        {"\\downbracefill", "\\hbox to3cm{\\downbracefill}"},
        {"\\phantom", "\\phantom{x} and $\\phantom{x}$"},
        {"\\hphantom", "\\hphantom{x}"},
        {"\\vphantom", "\\vphantom{x}"},
        {"\\smash", "\\smash{x}"},
        {"\\mathstrut", "$\\mathstrut x$"}}},
      {"Paragraphs, lists, headings",
       {{"\\item", "\\item{(a)} entry \\item[(b)] entry \\item entry\\par"},
        {"\\itemitem", "\\itemitem{(i)} sub-entry\\par"},
        {"\\narrower", "{\\narrower narrow\\par}"},
        {"\\noindent", "\\noindent text"},
        {"\\indent", "\\indent text"},
        {"\\proclaim", "\\proclaim Theorem 1. Every name is defined.\\par"},
        {"\\beginsection", "\\beginsection Heading\\par"}}},
      {"Pages, inserts, footnotes",
       {{"\\footnote", "text\\footnote*{A note.}"},
        {"\\vfootnote", "\\vfootnote{*}{A note.}"},
        {"\\topinsert", "\\topinsert\\vskip1cm\\endinsert"},
        {"\\midinsert", "\\midinsert\\vskip1cm\\endinsert"},
        {"\\pageinsert", "\\pageinsert\\vskip1cm\\endinsert"},
        {"\\endinsert", "\\topinsert\\hbox{float}\\endinsert"},
        {"\\headline", "\\headline={\\hfil head}"},
        {"\\footline", "\\footline={\\hfil\\folio\\hfil}"},
        {"\\nopagenumbers", "\\nopagenumbers"},
        {"\\pageno", "\\pageno=5"},
        {"\\folio", "page \\folio"},
        {"\\advancepageno", "\\advancepageno"},
        {"\\makeheadline", "\\output={\\shipout\\vbox{\\makeheadline\\pagebody\\makefootline}\\advancepageno}"},
        {"\\makefootline", "\\output={\\shipout\\vbox{\\pagebody\\makefootline}\\advancepageno}"},
        {"\\pagebody", "\\output={\\shipout\\pagebody\\advancepageno}"},
        {"\\pagecontents", "\\output={\\shipout\\vbox to\\vsize{\\pagecontents}\\advancepageno}"},
        {"\\plainoutput", "\\output={\\plainoutput}"},
        {"\\footnoterule", "\\vbox{\\footnoterule}"},
        {"\\footstrut", "\\vfootnote{*}{\\footstrut A note.}"}}},
      {"Tables and alignments",
       {{"\\settabs", "\\settabs 3\\columns"},
        {"\\+", "\\+a&b&c\\cr"},
        {"\\cleartabs", "\\settabs\\+\\indent&Longer&\\cr \\+x&\\cleartabs y&z\\cr"},
        {"\\tabalign", "\\tabalign a&b\\cr"},
        {"\\multispan", "\\halign{#&#&#\\cr a&b&c\\cr\\multispan2 wide&c\\cr}"},
        {"\\hidewidth", "\\halign{#\\cr entry\\cr\\hidewidth wider than that\\hidewidth\\cr}"},
        {"\\matrix", "$$\\matrix{a&b\\cr c&d\\cr}$$"},
        {"\\pmatrix", "$$\\pmatrix{a&b\\cr c&d\\cr}$$"},
        {"\\bordermatrix", "$$\\bordermatrix{&1&2\\cr 1&a&b\\cr 2&c&d\\cr}$$"},
        {"\\cases", "$$|x|=\\cases{x&if $x\\ge0$\\cr -x&otherwise\\cr}$$"},
        {"\\eqalign", "$$\\eqalign{a&=b\\cr c&=d\\cr}$$"},
        {"\\eqalignno", "$$\\eqalignno{a&=b&(1)\\cr}$$"},
        {"\\leqalignno", "$$\\leqalignno{a&=b&(2)\\cr}$$"},
        {"\\displaylines", "$$\\displaylines{a\\cr b\\cr}$$"}}},
      {"Registers, loops, tracing",
       {{"\\newcount", "\\newcount\\mycount"},
        {"\\newdimen", "\\newdimen\\mydimen"},
        {"\\newskip", "\\newskip\\myskip"},
        {"\\newmuskip", "\\newmuskip\\mymuskip"},
        {"\\newbox", "\\newbox\\mybox"},
        {"\\newtoks", "\\newtoks\\mytoks"},
        {"\\newread", "\\newread\\myread"},
        {"\\newwrite", "\\newwrite\\mywrite"},
        {"\\newfam", "\\newfam\\myfam"},
        {"\\newinsert", "\\newinsert\\myins"},
        {"\\newif", "\\newif\\ifdraft \\drafttrue \\ifdraft draft\\fi"},
        {"\\newlanguage", "\\newlanguage\\mylanguage"},
        {"\\loop", "\\mycount=0 \\loop\\advance\\mycount by1 \\ifnum\\mycount<5 \\repeat"},
        {"\\repeat", "\\iffalse\\loop\\ifnum0<1 \\repeat\\fi"},
        {"\\tracingall", "{\\tracingall\\setbox0=\\hbox{x}}"},
        {"\\showhyphens", "\\showhyphens{information}"},
        {"\\fmtname", "\\fmtname"},
        {"\\fmtversion", "\\fmtversion"},
        {"\\active", "{\\catcode`\\!=\\active}"},
        {"\\wlog", "\\wlog{for the log only}"}}},
      {"Math: operator names",
       {{"\\arccos", "$\\arccos x$"}, {"\\arcsin", "$\\arcsin x$"}, {"\\arctan", "$\\arctan x$"},
        {"\\arg", "$\\arg z$"},       {"\\cos", "$\\cos x$"},       {"\\cosh", "$\\cosh x$"},
        {"\\cot", "$\\cot x$"},       {"\\coth", "$\\coth x$"},     {"\\csc", "$\\csc x$"},
        {"\\deg", "$\\deg p$"},       {"\\det", "$\\det A$"},       {"\\dim", "$\\dim V$"},
        {"\\exp", "$\\exp x$"},       {"\\gcd", "$\\gcd(a,b)$"},    {"\\hom", "$\\hom(A,B)$"},
        {"\\inf", "$$\\inf_{x>0} x$$"}, {"\\ker", "$\\ker f$"},     {"\\lg", "$\\lg n$"},
        {"\\lim", "$$\\lim_{n\\to\\infty} a_n$$"}, {"\\liminf", "$\\liminf a_n$"},
        {"\\limsup", "$\\limsup a_n$"}, {"\\ln", "$\\ln x$"},       {"\\log", "$\\log x$"},
        {"\\max", "$\\max(a,b)$"},    {"\\min", "$\\min(a,b)$"},    {"\\Pr", "$\\Pr(A)$"},
        {"\\sec", "$\\sec x$"},       {"\\sin", "$\\sin x$"},       {"\\sinh", "$\\sinh x$"},
        {"\\sup", "$\\sup S$"},       {"\\tan", "$\\tan x$"},       {"\\tanh", "$\\tanh x$"},
        {"\\bmod", "$a\\bmod b$"},    {"\\pmod", "$a\\equiv b\\pmod m$"}}},
      {"Ending the document", {{"\\bye", "\\bye"}}},
  };
  return groups;
}

class VocabularyTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!TestUtil::Exists(kFormat))
      KX_MISSING() << "the build did not dump " << kFormat << " (see its warning)";
  }
  // Typesets BODY (with its \bye) as doc.tex; the run's terminal text.
  std::string Run(const std::string& body) {
    TestUtil::WriteFile(work.File("doc.tex"), body);
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    status = o.status;
    return o.output;
  }
  // Typesets BODY without a page number and answers its pages.
  std::vector<DVIPages::Page> Pages(const std::string& body) {
    std::string output = Run("\\footline={}\\parindent=0pt\n" + body + "\n\\bye\n");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("! "), std::string::npos) << output;
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("doc.dvi")), DVIPages::AppFontWidths);
    EXPECT_TRUE(pages.has_value()) << output;
    return pages.value_or(std::vector<DVIPages::Page>{});
  }
  // Typesets BODY, which must fill one page, and answers its lines.
  std::vector<std::vector<Glyph>> Lines(const std::string& body) {
    auto pages = Pages(body);
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? std::vector<std::vector<Glyph>>{} : DVIPages::Lines(pages[0]);
  }
  TestUtil::TempDir home, work;
  int status = -1;
};

// One document sets every use, each after a mark in the log; an error is
// reported with the command whose use caused it.
TEST_F(VocabularyTest, EveryCommandTypesetsWithoutAnError) {
  std::vector<const Use*> rows;
  std::string doc;
  for (const Group& g : Vocabulary())
    for (const Use& u : g.uses) {
      doc += "\\immediate\\write-1{[row " + std::to_string(rows.size()) + "]}\n" + u.text + "\\par\n";
      rows.push_back(&u);
    }
  Run(doc);
  std::string log = TestUtil::ReadFile(work.File("doc.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(status, 0) << log;
  for (size_t at = log.find("\n! "); at != std::string::npos; at = log.find("\n! ", at + 1)) {
    size_t mark = log.rfind("[row ", at);
    std::string name = "(before the first row)";
    if (mark != std::string::npos) name = rows.at(std::stoul(log.substr(mark + 5)))->name;
    ADD_FAILURE() << name << ": " << log.substr(at + 1, log.find('\n', at + 3) - at - 1);
  }
  EXPECT_EQ(log.find("Overfull"), std::string::npos) << log;
  EXPECT_TRUE(TestUtil::Exists(work.File("doc.dvi")));
}

// The characters TeX reserves, typed with a backslash, are the text font's
// glyphs of those characters, and Ghostscript draws each as the URW font's
// glyph of that name.
TEST_F(VocabularyTest, ReservedCharactersPrintTheirGlyphs) {
  if (!Render::HaveGhostscript()) {
    if (std::getenv("CI")) FAIL() << "Ghostscript is not installed";
    KX_MISSING() << "Ghostscript is not installed";
  }
  struct Sign {
    const char* typed;
    int code;
    const char* glyph;
  };
  const Sign signs[] = {{"\\%", '%', "percent"},     {"\\&", '&', "ampersand"},
                        {"\\$", '$', "dollar"},      {"\\#", '#', "numbersign"},
                        {"\\_", '_', "underscore"},  {"\\{", '{', "braceleft"},
                        {"\\}", '}', "braceright"},  {"\\S", 167, "section"},
                        {"\\P", 182, "paragraph"},   {"\\dag", 23, "dagger"},
                        {"\\ddag", 24, "daggerdbl"}, {"\\copyright", 169, "copyright"}};
  // Two signs a line, 200pt apart, on lines 60pt apart.
  std::string body = "\\font\\big=NimbusRoman-Regular-Kx at 30pt \\big \\baselineskip=60pt\n";
  for (size_t k = 0; k < std::size(signs); k += 2)
    body += std::string("\\line{\\hbox to200pt{") + signs[k].typed + "\\hss}" + signs[k + 1].typed + "\\hss}\n";
  auto pages = Pages(body);
  ASSERT_EQ(pages.size(), 1u);
  const auto& glyphs = pages[0].glyphs;
  ASSERT_EQ(glyphs.size(), std::size(signs));
  for (size_t k = 0; k < std::size(signs); ++k) EXPECT_EQ(glyphs[k].code, signs[k].code) << signs[k].typed;

  // The converter's PostScript against the same glyphs shown by name in
  // the URW font: the ink around each has the same box and about as many
  // pixels.
  std::string savedappdir = KxExtras::unxappdir;
  KxExtras::unxappdir = kAppDir + "/";
  constexpr int kDpi = 200;
  TestUtil::WriteFile(work.File("config.ps"), RunConverter::AppConfig(kAppDir, kDpi, "kxprinter"));
  KxExtras::SetDefaultDir(work.vol(), work.dir());
  RunConverter::Outcome c = RunConverter::Run({"-o", "doc.ps", "doc.dvi"});
  KxExtras::unxappdir = savedappdir;
  KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
  ASSERT_EQ(c.result, 0) << c.terminal;
  // The reference in big points on a letter page, in the same grid.
  std::string reference =
      "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/NimbusRoman-Regular findfont 30 scalefont setfont\n";
  for (size_t k = 0; k < std::size(signs); ++k)
    reference += std::to_string(100 + 200 * (k % 2)) + " " + std::to_string(700 - 60 * (k / 2)) +
                 " moveto /" + signs[k].glyph + " glyphshow\n";
  TestUtil::WriteFile(work.File("reference.ps"), reference + "showpage\n");
  std::string messages;
  Render::Image printed = Render::Page(work.File("doc.ps"), 1, kDpi, messages);
  EXPECT_EQ(messages, "");
  Render::Image shown = Render::Page(work.File("reference.ps"), 1, kDpi, messages);
  EXPECT_EQ(messages, "");
  struct Ink {
    TestUtil::PixelBox box;
    int pixels = 0;
  };
  // The ink of the cell whose glyph stands at pixel (x, y): from 40pt above
  // the baseline to 15pt below, from just before the glyph to 100pt after.
  auto inkAt = [](const Render::Image& img, double x, double y) {
    Ink ink;
    const double pt = kDpi / 72.0;
    for (int py = int(y - 40 * pt); py < int(y + 15 * pt); ++py)
      for (int px = int(x - 5 * pt); px < int(x + 100 * pt); ++px)
        if (img.Black(px, py)) ink.box.Add(px, py), ++ink.pixels;
    return ink;
  };
  for (size_t k = 0; k < std::size(signs); ++k) {
    SCOPED_TRACE(signs[k].typed);
    // The DVI origin lies an inch from the page's top and left edges.
    auto pixels = [](int32_t dvi) { return (dvi / kPt / 72.27 + 1) * kDpi; };
    Ink a = inkAt(printed, pixels(glyphs[k].h), pixels(glyphs[k].v));
    Ink b = inkAt(shown, (100 + 200 * (k % 2)) * kDpi / 72.0, (792 - (700 - 60 * (k / 2))) * kDpi / 72.0);
    ASSERT_GT(b.pixels, 0);
    EXPECT_NEAR(a.box.right - a.box.left, b.box.right - b.box.left, 2);
    EXPECT_NEAR(a.box.Height(), b.box.Height(), 2);
    EXPECT_NEAR(a.pixels, b.pixels, b.pixels / 5);
  }
}

// Tab stops of equal columns and of a sample line; an entry past the last
// stop sets a new one.
TEST_F(VocabularyTest, TabStopsLineUpTheEntries) {
  auto lines = Lines(
      "\\hsize=300pt \\settabs 3\\columns\n\\+a&b&c\\cr\n"
      "\\settabs\\+\\hskip50pt&\\hskip20pt&\\cr\n\\+d&e&f\\cr\n\\+g&&h&i\\cr\n\\+j&&k&l\\cr\n");
  ASSERT_EQ(lines.size(), 4u);
  int32_t left = lines[0][0].h;
  auto at = [&](size_t line, size_t k) { return (lines[line][k].h - left) / kPt; };
  EXPECT_NEAR(at(0, 1), 100, 0.01);
  EXPECT_NEAR(at(0, 2), 200, 0.01);
  EXPECT_NEAR(at(1, 1), 50, 0.01);
  EXPECT_NEAR(at(1, 2), 70, 0.01);
  // "h" is past the stops: it sets one at its own width.
  EXPECT_NEAR(at(2, 1), 70, 0.01);
  EXPECT_NEAR(at(3, 2), at(2, 2), 0.01);
}

// Spaces that count: two spaces are wider than one, and the spaces at the
// start of a line indent it.
TEST_F(VocabularyTest, ObeyedSpacesCount) {
  auto lines = Lines("{\\obeylines\\obeyspaces\na b\na  b\n  a\na\n}");
  ASSERT_EQ(lines.size(), 4u);
  int32_t one = lines[0][1].h - lines[0][0].h, two = lines[1][1].h - lines[1][0].h;
  EXPECT_GT(two, one + 100000);
  EXPECT_GT(lines[2][0].h, lines[3][0].h + 100000);
}

// A loop runs its body until the test fails, also when the body ends
// with a number just before the test.
TEST_F(VocabularyTest, LoopsRunTheirCount) {
  auto lines = Lines(
      "\\count1=0 \\loop X\\advance\\count1 by1 \\ifnum\\count1<5 \\repeat\\par\n"
      "\\count1=0 \\loop\\ifnum\\count1<3 Y\\advance\\count1 by1\\repeat\\par\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 5u);
  EXPECT_EQ(lines[1].size(), 3u);
}

// An entry's label hangs in the indent; the entry's later lines line up
// with its first; a second-level entry hangs twice as far in.
TEST_F(VocabularyTest, EntriesHangTheirLines) {
  auto lines = Lines(
      "\\parindent=20pt \\hsize=100pt\n"
      "\\item{(a)} X X X X X X X X X X X X X X X X X X X X\\par\n"
      "\\itemitem{b} Z\\par\n"
      "\\noindent M\\par\n");
  ASSERT_GE(lines.size(), 4u);
  int32_t margin = lines.back()[0].h;
  const auto& first = lines[0];
  ASSERT_EQ(first[2].code, ')');
  EXPECT_NEAR((first[3].h - margin) / kPt, 20, 0.01);  // the first X
  EXPECT_LT(first[2].h, first[3].h);                     // the label before it
  EXPECT_EQ(lines[1][0].h, first[3].h);
  const auto& second = lines[lines.size() - 2];
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NEAR((second[1].h - margin) / kPt, 40, 0.01);  // Z after its label b
}

// A float at the top of the page comes before the text; a page float gets
// a page of its own; a middle float that fits is set in place.
TEST_F(VocabularyTest, FloatsGoWhereTheyBelong) {
  auto pages = Pages(
      "A\\par\\topinsert\\hbox{B}\\endinsert C\\par\n"
      "\\midinsert\\hbox{D}\\endinsert E\\par\n"
      "\\pageinsert\\hbox{F}\\endinsert G\\par");
  ASSERT_EQ(pages.size(), 2u);
  std::string order;
  for (const auto& page : pages) {
    for (const auto& line : DVIPages::Lines(page))
      for (const Glyph& g : line) order += char(g.code);
    order += "|";
  }
  EXPECT_EQ(order, "BACDEG|F|");
}

// The labels of a bordered matrix line up with its columns and rows, left
// of and above the parentheses.
TEST_F(VocabularyTest, ABorderedMatrixLinesUpItsLabels) {
  auto pages = Pages("$$\\bordermatrix{&p&q\\cr r&a&b\\cr s&c&d\\cr}$$");
  ASSERT_EQ(pages.size(), 1u);
  std::map<char, Glyph> at;
  for (const Glyph& g : pages[0].glyphs)
    if (g.font.rfind("kxmi", 0) == 0 && g.code >= 'a' && g.code <= 's') at[char(g.code)] = g;
  ASSERT_EQ(at.size(), 8u);
  auto centre = [&](char c) { return (at[c].h + at[c].width / 2) / kPt; };
  EXPECT_NEAR(centre('p'), centre('a'), 0.5);
  EXPECT_NEAR(centre('q'), centre('b'), 0.5);
  EXPECT_EQ(at['r'].v, at['a'].v);
  EXPECT_EQ(at['s'].v, at['c'].v);
  EXPECT_LT(at['p'].v, at['a'].v);
  // The parentheses lie between the row labels and the entries.
  int parens = 0;
  for (const Glyph& g : pages[0].glyphs)
    if (g.font.rfind("kxex", 0) == 0 || g.code == '(' || g.code == ')') {
      ++parens;
      if (g.h < at['a'].h) {
        EXPECT_GT(g.h, at['r'].h + at['r'].width) << g.code;
      }
    }
  EXPECT_GE(parens, 2);
}

// \leqalignno puts the number at the left margin, \eqalignno at the right.
TEST_F(VocabularyTest, DisplayNumbersAtEitherMargin) {
  auto lines = Lines("\\hsize=200pt\nx$$\\leqalignno{a&=b&(1)\\cr}$$\n$$\\eqalignno{a&=b&(2)\\cr}$$");
  ASSERT_EQ(lines.size(), 3u);
  int32_t margin = lines[0][0].h;
  auto number = std::find_if(lines[1].begin(), lines[1].end(), [](const Glyph& g) { return g.code == '('; });
  ASSERT_NE(number, lines[1].end());
  EXPECT_NEAR((number->h - margin) / kPt, 0, 0.01);  // "(" of (1)
  EXPECT_EQ(lines[2].back().code, ')');
  EXPECT_NEAR((lines[2].back().h + lines[2].back().width - margin) / kPt, 200, 0.01);
}

// A UTF-8 character the fonts cannot show stops the run with its number
// and the character itself, on the terminal and in the log; bytes that
// are not UTF-8 say so, in hexadecimal, with the text read with them.
TEST_F(VocabularyTest, CharactersTheFontsLackAreNamed) {
  const struct {
    const char* typed;
    const char* said;
  } cases[] = {
      {"\xCE\xB1", "the character U+03B1 (\xCE\xB1) cannot be set"},                 // alpha
      {"\xD0\xB6", "the character U+0436 (\xD0\xB6) cannot be set"},                 // zhe
      {"\xE6\xBC\xA2", "the character U+6F22 (\xE6\xBC\xA2) cannot be set"},         // han
      {"\xC8\x99", "the character U+0219 (\xC8\x99) cannot be set"},                 // s comma
      {"\xC8\x9B", "the character U+021B (\xC8\x9B) cannot be set"},                 // t comma
      {"\xE2\x82\xB9", "the character U+20B9 (\xE2\x82\xB9) cannot be set"},         // rupee
      {"\xF0\x9F\x98\x80", "the character U+1F600 (\xF0\x9F\x98\x80) cannot be set"},  // a face
      // Latin-1: a lead byte followed by letters, and a byte that never
      // begins a character.
      {"caf\xE9 au lait", "the byte ^^e9 is not UTF-8"},
      {"caf\xE9, au lait", "the byte ^^e9 in \"^^e9,\" is not UTF-8"},
      {"\xFC" "ber", "the byte ^^fc is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::string output = Run(std::string("Price: ") + c.typed + "\n\\bye\n");
    EXPECT_NE(status, 0);
    std::string said = c.said;
    EXPECT_NE(output.find(said + "."), std::string::npos) << output;
    EXPECT_NE(TestUtil::ReadFile(work.File("doc.log")).find(std::string("! Kxbasic: ") + c.said + "."),
              std::string::npos);
  }
}

}  // namespace
