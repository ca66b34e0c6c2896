// What the special parser reads in a \special's text, the one reading
// that the previewer, band printing and the converter share: the form of
// each kind of special, good and bad, the words of picture specials, the
// colour operations, the scale keys and the numbers they take.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/SpecialSyntax.h"

namespace {

using Special::ColourOp;
using Special::Form;
using Special::Picture;

Special::Parsed ReadText(const std::string& t) {
  return Special::Read({reinterpret_cast<const uint8_t*>(t.data()), t.size()});
}

std::string After(const std::string& t, size_t at) { return at < t.size() ? t.substr(at) : std::string(); }

struct FormCase {
  std::string text;
  Form form;
};

TEST(SpecialSyntaxTest, EachKindHasItsForm) {
  const FormCase cases[] = {
      {"", Form::kEmpty},
      {"html:<a href=\"#x\">", Form::kHtml},
      {"html:", Form::kFile},  // nothing behind the colon: a file name
      {"color push rgb 1 0 0", Form::kColor},
      {"color  ", Form::kColor},  // blanks only: a colour special without words
      {"color ", Form::kFile},    // the word and one blank are a file name
      {"colorblue", Form::kFile},
      {"background gray 0.5", Form::kBackground},
      {"background", Form::kFile},
      {"!/x 1 def", Form::kLiteral},
      {"\" 0 0 moveto", Form::kLiteral},
      {"\"pic.ps\" rest", Form::kFile},  // a quoted file name, not literal PostScript
      {"ps: 0 0 moveto", Form::kLiteral},
      {"ps::[begin] gsave", Form::kLiteral},
      {"src:12 file.tex", Form::kSource},
      {"src:", Form::kFile},
      {"em:line 1,2", Form::kEmTeX},
      {"em:", Form::kFile},
      {"fp", Form::kTpic},
      {"sh", Form::kTpic},
      {"sh 0.5", Form::kTpic},
      {"pa 10 20", Form::kTpic},
      {"tx 0f0f", Form::kTpic},
      {"pa", Form::kFile},    // a command that needs its numbers
      {"fpx", Form::kFile},
      {"pn 8", Form::kTpic},
      {"header=foo.pro", Form::kDvips},
      {"header foo.pro", Form::kDvips},
      {"landscape", Form::kDvips},
      {"papersize=a4", Form::kDvips},
      {"Header=foo.pro", Form::kUnknownKeyword},
      {"Warning: look here", Form::kWarning},
      {"WARNING: look here", Form::kWarning},
      {"Warning:=x", Form::kUnknownKeyword},
      {"epsf=pic.eps", Form::kPicture},
      {"bogus=pic.eps", Form::kUnknownKeyword},
      {"pic.ps some postscript", Form::kFile},
      {"   ", Form::kFile},  // an empty file name
  };
  for (const FormCase& c : cases) EXPECT_EQ(int(ReadText(c.text).form), int(c.form)) << c.text;
}

// An html special's tag from its first letters, or what is wrong with it
// and where.
TEST(SpecialSyntaxTest, HtmlTagsAreToldByTheirFirstLetters) {
  using Special::HtmlTag;
  const struct {
    std::string text;
    HtmlTag tag;
    size_t at;
  } cases[] = {
      {"html:<a href=\"#x\">", HtmlTag::kHref, 0},  {"html: < A  NAME=\"x\">", HtmlTag::kName, 0},
      {"html:</a>", HtmlTag::kEnd, 0},              {"html:<i>", HtmlTag::kItalic, 0},
      {"html:<B>", HtmlTag::kBold, 0},              {"html:a href", HtmlTag::kNoOpening, 0},
      {"html:<a title=x>", HtmlTag::kNoHrefOrName, 0}, {"html:< p>", HtmlTag::kUnexpected, 7},
      {"html:<", HtmlTag::kUnexpected, 6},          {"color push red", HtmlTag::kNone, 0},
  };
  for (const auto& c : cases) {
    const Special::Parsed p = ReadText(c.text);
    EXPECT_EQ(int(p.html), int(c.tag)) << c.text;
    if (c.tag == HtmlTag::kUnexpected) {
      EXPECT_EQ(p.htmlat, c.at) << c.text;
    }
  }
}

struct PictureCase {
  std::string text;
  Picture picture;
  bool keyword, psfile;
  std::string word, file, rest;
  bool wordtruncated = false, filetruncated = false;
};

TEST(SpecialSyntaxTest, PictureSpecialsNameAFileAndWhatFollows) {
  const std::string longname(130, 'a');
  const PictureCase cases[] = {
      {"EPS=a.eps", Picture::kEPSF, true, false, "EPS", "a.eps", ""},
      {"epsfile=a.eps scale=2", Picture::kEPSF, true, false, "epsfile", "a.eps", "scale=2"},
      {"PSfile=a.eps llx=0", Picture::kEPSF, true, true, "PSfile", "a.eps", "llx=0"},
      {"pictfile=p.pict", Picture::kPICT, true, false, "pictfile", "p.pict", ""},
      {"Pict=p.pict", Picture::kPICT, true, false, "Pict", "p.pict", ""},
      {"MACPAINT=p.pntg", Picture::kMacPaint, true, false, "MACPAINT", "p.pntg", ""},
      {"pntg=p.pntg", Picture::kMacPaint, true, false, "pntg", "p.pntg", ""},
      {"rawps=h.ps 0 0 moveto", Picture::kPostScript, true, false, "rawps", "h.ps", "0 0 moveto"},
      {"h.ps 1 2 moveto", Picture::kPostScript, false, false, "h.ps", "h.ps", "1 2 moveto"},
      // Quotes keep blanks and an equals sign; one never closed runs to the end.
      {"epsf=\"my fig=1.eps\" wd=9", Picture::kEPSF, true, false, "epsf", "my fig=1.eps", " wd=9"},
      {"epsf=\"open.eps wd=9", Picture::kEPSF, true, false, "epsf", "open.eps wd=9", ""},
      {"\"a b.ps\"x", Picture::kPostScript, false, false, "a b.ps", "a b.ps", "x"},
      // Blanks before the name are skipped.
      {"epsf=   a.eps", Picture::kEPSF, true, false, "epsf", "a.eps", ""},
      // Names longer than 129 characters keep their first 129.
      {"epsf=" + longname, Picture::kEPSF, true, false, "epsf", longname.substr(0, 129), "", false, true},
      {longname + " x", Picture::kPostScript, false, false, longname.substr(0, 129), longname.substr(0, 129), "x",
       true, true},
  };
  for (const PictureCase& c : cases) {
    Special::Parsed p = ReadText(c.text);
    EXPECT_EQ(int(p.picture), int(c.picture)) << c.text;
    EXPECT_EQ(p.keyword, c.keyword) << c.text;
    EXPECT_EQ(p.psfile, c.psfile) << c.text;
    EXPECT_EQ(p.word.text, c.word) << c.text;
    EXPECT_EQ(p.word.truncated, c.wordtruncated) << c.text;
    EXPECT_EQ(p.file.text, c.file) << c.text;
    EXPECT_EQ(p.file.truncated, c.filetruncated) << c.text;
    EXPECT_EQ(After(c.text, p.rest), c.rest) << c.text;
  }
}

struct ColourCase {
  std::string text;
  bool hasword;
  ColourOp op;
  std::string colour, spec, values;  // the colour word, its whole text, the text behind the word
};

TEST(SpecialSyntaxTest, ColourSpecialsPushPopOrSetAColour) {
  const ColourCase cases[] = {
      {"color push rgb 1 0 0", true, ColourOp::kPush, "rgb", "rgb 1 0 0", " 1 0 0"},
      {"color push  Red", true, ColourOp::kPush, "Red", "Red", ""},
      {"color pop", true, ColourOp::kPop, "", "", ""},
      {"color pop anything", true, ColourOp::kPop, "", " anything", " anything"},
      {"color push", true, ColourOp::kPush, "", "", ""},
      {"color gray 0.5", true, ColourOp::kSet, "gray", "gray 0.5", " 0.5"},
      {"color \t cmyk 0 0 0 1", true, ColourOp::kSet, "cmyk", "cmyk 0 0 0 1", " 0 0 0 1"},
      // push and pop are whole words in lower case; anything else is a colour.
      {"color pushy", true, ColourOp::kSet, "pushy", "pushy", ""},
      {"color Pop", true, ColourOp::kSet, "Pop", "Pop", ""},
      {"color  ", false, ColourOp::kSet, "", "", ""},
      // A background is set; push is a colour name there.
      {"background push", true, ColourOp::kSet, "push", "push", ""},
      {"background rgb 1 1 0.8", true, ColourOp::kSet, "rgb", "rgb 1 1 0.8", " 1 1 0.8"},
      // Colour words keep 16 characters; the whole text keeps them all.
      {"color Redxxxxxxxxxxxxxxxxx 1", true, ColourOp::kSet, "Redxxxxxxxxxxxxx", "Redxxxxxxxxxxxxxxxxx 1", " 1"},
  };
  for (const ColourCase& c : cases) {
    Special::Parsed p = ReadText(c.text);
    EXPECT_EQ(p.hasword, c.hasword) << c.text;
    EXPECT_EQ(int(p.op), int(c.op)) << c.text;
    EXPECT_EQ(p.colour, c.colour) << c.text;
    EXPECT_EQ(After(c.text, p.colourat), c.spec) << c.text;
    EXPECT_EQ(After(c.text, p.valuesat), c.values) << c.text;
  }
}

TEST(SpecialSyntaxTest, KeysPairWithTheWordBehindThem) {
  const std::string t = "x=1 clip llx y = \"a b\" " + std::string(70, 'k') + "=2 last";
  std::vector<Special::KeyValue> keys =
      Special::ReadKeys({reinterpret_cast<const uint8_t*>(t.data()), t.size()}, 0);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].key.text, "x");
  EXPECT_EQ(keys[0].value.text, "1");
  EXPECT_EQ(keys[1].key.text, "clip");  // a key without "=" takes the next word
  EXPECT_EQ(keys[1].value.text, "llx");
  EXPECT_EQ(keys[2].key.text, "y");  // an "=" after a blank is an empty value
  EXPECT_EQ(keys[2].value.text, "");
  EXPECT_EQ(keys[3].key.text, "a b");  // quoted
  EXPECT_FALSE(keys[3].key.truncated);
  EXPECT_EQ(keys[3].value.text, std::string(64, 'k'));
  EXPECT_TRUE(keys[3].value.truncated);
  EXPECT_EQ(keys[4].key.text, "2");
  EXPECT_EQ(keys[4].value.text, "last");
  EXPECT_TRUE(Special::ReadKeys({reinterpret_cast<const uint8_t*>(t.data()), t.size()}, t.size()).empty());
}

TEST(SpecialSyntaxTest, NumbersAreDecimalAndFinite) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {{"1", true, 1},       {"-2.5", true, -2.5}, {"+.5", true, 0.5}, {"5.", true, 5},
               {"1e3", true, 1000},  {"2E-1", true, 0.2},  {"", false, 0},     {".", false, 0},
               {"0x1", false, 0},    {"inf", false, 0},    {"nan", false, 0},  {"1e", false, 0},
               {"1e999", false, 0},  {" 1", false, 0},     {"1 ", false, 0},   {"1,5", false, 0}};
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_EQ(Special::ToReal(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(SpecialSyntaxTest, ScaleKeysInTheOrderWritten) {
  using Special::KeyResult;
  struct Step {
    const char* key;
    const char* value;
    KeyResult result;
  };
  struct Case {
    std::vector<Step> steps;
    double hscale, vscale;  // of a picture 144 by 72 big points
  } cases[] = {
      {{{"scale", "0.5", KeyResult::kApplied}}, 0.5, 0.5},
      {{{"HSCALE", "0.5", KeyResult::kApplied}, {"width", "72", KeyResult::kApplied}}, 0.5, 0.5},
      {{{"height", "36", KeyResult::kApplied}}, 0.5, 0.5},
      {{{"height", "36", KeyResult::kApplied}, {"wd", "288", KeyResult::kApplied}}, 2, 0.5},
      {{{"xscale", "2", KeyResult::kApplied}, {"YSCALE", "3", KeyResult::kApplied}}, 2, 3},
      {{{"width", "72", KeyResult::kApplied}, {"scale", "3", KeyResult::kApplied}}, 3, 3},
      // A bad width still counts as met: the height then sets only its own.
      {{{"wd", "0", KeyResult::kBadBP}, {"ht", "36", KeyResult::kApplied}}, 1, 0.5},
      {{{"scale", "0", KeyResult::kBadScale}}, 1, 1},
      {{{"scale", "150", KeyResult::kBadScale}}, 1, 1},
      {{{"scale", "100", KeyResult::kApplied}}, 100, 100},
      {{{"width", "32001", KeyResult::kBadBP}}, 1, 1},
      {{{"clip", "", KeyResult::kUnknown}, {"depth", "2", KeyResult::kUnknown}}, 1, 1},
  };
  for (const Case& c : cases) {
    Special::Scales scales;
    for (const Step& st : c.steps) {
      Special::KeyValue kv{{st.key}, {st.value}};
      EXPECT_EQ(int(Special::ApplyScaleKey(kv, 144, 72, scales)), int(st.result)) << st.key << "=" << st.value;
    }
    EXPECT_DOUBLE_EQ(scales.hscale, c.hscale) << c.steps[0].key;
    EXPECT_DOUBLE_EQ(scales.vscale, c.vscale) << c.steps[0].key;
  }
  // A picture of no size keeps its scales.
  Special::Scales none;
  EXPECT_EQ(Special::ApplyScaleKey({{"wd"}, {"72"}}, 0, 0, none), KeyResult::kApplied);
  EXPECT_DOUBLE_EQ(none.hscale, 1);
  EXPECT_EQ(Special::KeyMessage(KeyResult::kBadScale, {{"scale"}, {"0"}}),
            "\\special scale \"0\" must be a number > 0.0 and <= 100.0");
  EXPECT_EQ(Special::KeyMessage(KeyResult::kBadBP, {{"wd"}, {"x"}}),
            "\\special bp value \"x\" must be a number > 0.0 and <= 32000.0");
  EXPECT_EQ(Special::KeyMessage(KeyResult::kUnknown, {{"depth"}, {"2"}}), "Unknown \\special keyword: depth");
}

TEST(SpecialSyntaxTest, PictureFilesFitTheirKindByExtension) {
  struct Case {
    Picture kind;
    const char* name;
    bool fits;
  } cases[] = {{Picture::kEPSF, "a.EPS", true},      {Picture::kEPSF, "a.epsf", true},
               {Picture::kEPSF, "dir.x/a.ps", true},  {Picture::kEPSF, "a.txt", false},
               {Picture::kEPSF, "eps", false},       {Picture::kPICT, "a.pct", true},
               {Picture::kPICT, "a.Pict", true},      {Picture::kPICT, "a.eps", false},
               {Picture::kMacPaint, "a.pntg", true},  {Picture::kMacPaint, "a.mac", false},
               {Picture::kNone, "a.eps", false}};
  for (const Case& c : cases) EXPECT_EQ(Special::ExtensionFits(c.kind, c.name), c.fits) << c.name;
  const std::string ps = "%!PS-Adobe", text = "%!P";
  EXPECT_TRUE(Special::HasPostScriptMagic({reinterpret_cast<const uint8_t*>(ps.data()), ps.size()}));
  EXPECT_FALSE(Special::HasPostScriptMagic({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
}

}  // namespace
