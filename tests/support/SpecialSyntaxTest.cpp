// What the special parser reads in a \special's text, the one reading
// that the previewer, band printing and the converter share: the form of
// each kind of special, good and bad, the words of picture specials, the
// colour operations, the scale keys and the numbers they take.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "support/SpecialSyntax.h"

namespace {

using Special::ColourOp;
using Special::Converter;
using Special::Form;
using Special::Picture;

std::span<const uint8_t> Bytes(const std::string& t) { return {reinterpret_cast<const uint8_t*>(t.data()), t.size()}; }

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

// The form of the converter's kinds that have one: a literal's, the dvips
// word, the tpic or emTeX command.
std::string SubForm(const Special::Parsed& p) {
  static const char* const kLiteral[] = {"plain", "raw", "begin", "end", "plotfile"};
  static const char* const kDvips[] = {"header", "landscape", "papersize"};
  static const char* const kTpic[] = {"pn", "pa", "fp", "ip", "da", "dt", "sp", "ar", "ia", "sh", "wh", "bk", "tx"};
  static const char* const kEm[] = {"linewidth", "moveto", "lineto", "point", "line", "message", "graph", "unknown"};
  switch (p.converter) {
    case Converter::kLiteral: return kLiteral[int(p.literal)];
    case Converter::kDvipsWord: return kDvips[int(p.dvips)];
    case Converter::kTpic: return kTpic[int(p.tpic)];
    case Converter::kEmTeX: return kEm[int(p.em)];
    default: return "";
  }
}

// Each text as the screen reads it and as the converter does: the
// screen's whole words against the converter's prefixes, case, empty
// texts and blanks, tpic words with and without what follows them; for
// the converter the form of its kind and the argument it takes.
TEST(SpecialSyntaxTest, TheScreenAndTheConverterEachReadTheKind) {
  struct Case {
    std::string text;
    Form form;
    Converter converter;
    std::string sub, argument;
  } cases[] = {
      {"", Form::kEmpty, Converter::kNothing, "", ""},
      {"!/x 1 def", Form::kLiteral, Converter::kProlog, "", "/x 1 def"},
      {"\" 0 0 moveto", Form::kLiteral, Converter::kQuoted, "", " 0 0 moveto"},
      {"\"pic.ps\" rest", Form::kFile, Converter::kQuoted, "", "pic.ps\" rest"},
      {"ps: 0 0 moveto", Form::kLiteral, Converter::kLiteral, "plain", " 0 0 moveto"},
      {"ps:", Form::kLiteral, Converter::kLiteral, "plain", ""},
      {"ps::[begin] gsave", Form::kLiteral, Converter::kLiteral, "begin", " gsave"},
      {"ps::[end] grestore", Form::kLiteral, Converter::kLiteral, "end", " grestore"},
      {"ps:: 1 setgray", Form::kLiteral, Converter::kLiteral, "raw", " 1 setgray"},
      {"ps::[other]", Form::kLiteral, Converter::kLiteral, "raw", "[other]"},
      {"ps: plotfile \"my fig.ps\" x", Form::kLiteral, Converter::kLiteral, "plotfile", "my fig.ps"},
      {"ps: plotfile \tfig.ps more", Form::kLiteral, Converter::kLiteral, "plotfile", "fig.ps"},
      {"ps: plotfile \"open.ps", Form::kLiteral, Converter::kLiteral, "plotfile", "open.ps"},
      {"ps: plotfile", Form::kLiteral, Converter::kLiteral, "plain", " plotfile"},
      {"PS: 1 2", Form::kFile, Converter::kKeys, "", "PS: 1 2"},
      // The dvips words: whole words on the screen, prefixes in the converter.
      {"header=my.pro", Form::kDvips, Converter::kDvipsWord, "header", "my.pro"},
      {"header = ( my.pro ) ", Form::kDvips, Converter::kDvipsWord, "header", "my.pro"},
      {"headers.pro", Form::kFile, Converter::kDvipsWord, "header", "s.pro"},
      {"header", Form::kDvips, Converter::kDvipsWord, "header", ""},
      {"Header=foo.pro", Form::kUnknownKeyword, Converter::kKeys, "", "Header=foo.pro"},
      {"landscape", Form::kDvips, Converter::kDvipsWord, "landscape", ""},
      {"landscaped", Form::kFile, Converter::kDvipsWord, "landscape", "d"},
      {"papersize=a4", Form::kDvips, Converter::kDvipsWord, "papersize", "a4"},
      {"papersize = 210mm,297mm", Form::kDvips, Converter::kDvipsWord, "papersize", "210mm,297mm"},
      // Tpic: the converter takes a command with a blank and nothing behind it.
      {"pn 8", Form::kTpic, Converter::kTpic, "pn", " 8"},
      {"pa 10 20", Form::kTpic, Converter::kTpic, "pa", " 10 20"},
      {"ar 0 0 5 5 0 6.28", Form::kTpic, Converter::kTpic, "ar", " 0 0 5 5 0 6.28"},
      {"ia 0 0 5 5 0 3", Form::kTpic, Converter::kTpic, "ia", " 0 0 5 5 0 3"},
      {"da 0.1", Form::kTpic, Converter::kTpic, "da", " 0.1"},
      {"dt 0.1 2", Form::kTpic, Converter::kTpic, "dt", " 0.1 2"},
      {"sp", Form::kTpic, Converter::kTpic, "sp", ""},
      {"sp 0.5", Form::kTpic, Converter::kTpic, "sp", "0.5"},
      {"sh", Form::kTpic, Converter::kTpic, "sh", ""},
      {"sh 0.3", Form::kTpic, Converter::kTpic, "sh", "0.3"},
      {"tx 0f0f", Form::kTpic, Converter::kTpic, "tx", "0f0f"},
      {"fp", Form::kTpic, Converter::kTpic, "fp", ""},
      {"ip", Form::kTpic, Converter::kTpic, "ip", ""},
      {"wh", Form::kTpic, Converter::kTpic, "wh", ""},
      {"bk", Form::kTpic, Converter::kTpic, "bk", ""},
      {"pn ", Form::kFile, Converter::kTpic, "pn", " "},
      {"tx ", Form::kFile, Converter::kTpic, "tx", ""},
      {"pa", Form::kFile, Converter::kKeys, "", "pa"},
      {"bk 1", Form::kFile, Converter::kKeys, "", "bk 1"},
      {"fpx", Form::kFile, Converter::kKeys, "", "fpx"},
      {"PN 8", Form::kFile, Converter::kKeys, "", "PN 8"},
      // Colours as the screen reads them.
      {"color push rgb 1 0 0", Form::kColor, Converter::kColor, "", "rgb 1 0 0"},
      {"background gray 0.5", Form::kBackground, Converter::kBackground, "", "gray 0.5"},
      {"color", Form::kFile, Converter::kKeys, "", "color"},
      // emTeX: a command by its first letters, the longer words first.
      {"em:line 1,2", Form::kEmTeX, Converter::kEmTeX, "line", " 1,2"},
      {"em:\t linewidth 1pt", Form::kEmTeX, Converter::kEmTeX, "linewidth", " 1pt"},
      {"em:lineto", Form::kEmTeX, Converter::kEmTeX, "lineto", ""},
      {"em:moveto", Form::kEmTeX, Converter::kEmTeX, "moveto", ""},
      {"em:point 3", Form::kEmTeX, Converter::kEmTeX, "point", " 3"},
      {"em:message hi", Form::kEmTeX, Converter::kEmTeX, "message", " hi"},
      {"em:graph pic.pcx", Form::kEmTeX, Converter::kEmTeX, "graph", " pic.pcx"},
      {"em:lines", Form::kEmTeX, Converter::kEmTeX, "line", "s"},
      {"em: frob", Form::kEmTeX, Converter::kEmTeX, "unknown", "frob"},
      {"em:LINE 1,2", Form::kEmTeX, Converter::kEmTeX, "unknown", "LINE 1,2"},
      {"em:", Form::kFile, Converter::kEmTeX, "unknown", ""},
      // html and src: need more than their prefix on the screen only.
      {"html:<a href=\"#x\">", Form::kHtml, Converter::kHtml, "", "<a href=\"#x\">"},
      {"html:", Form::kFile, Converter::kHtml, "", ""},
      {"HTML:<a name=\"x\">", Form::kFile, Converter::kKeys, "", "HTML:<a name=\"x\">"},
      {"src:12 file.tex", Form::kSource, Converter::kSource, "", "12 file.tex"},
      {"src:", Form::kFile, Converter::kSource, "", ""},
      // A warning: a whole word in any case on the screen, a prefix whose
      // first letter alone may be a capital in the converter.
      {"Warning: look", Form::kWarning, Converter::kWarning, "", "Warning: look"},
      {"warnings", Form::kFile, Converter::kWarning, "", "warnings"},
      {"WARNING: look", Form::kWarning, Converter::kKeys, "", "WARNING: look"},
      {"xtex:anything", Form::kFile, Converter::kXtex, "", "anything"},
      // Picture words: the converter's prefixes, case by case.
      {"epsf=pic.eps", Form::kPicture, Converter::kFramed, "", "epsf=pic.eps"},
      {"ePsFile=pic.eps", Form::kPicture, Converter::kFramed, "", "ePsFile=pic.eps"},
      {"EPSF=pic.eps", Form::kPicture, Converter::kKeys, "", "EPSF=pic.eps"},
      {"rawps=h.ps 1 2", Form::kPicture, Converter::kFramed, "", "rawps=h.ps 1 2"},
      {"RAWPS=h.ps", Form::kPicture, Converter::kKeys, "", "RAWPS=h.ps"},
      {"Pict=p.pict", Form::kPicture, Converter::kBitmap, "", "Pict=p.pict"},
      {"MACPAINT=p.pntg", Form::kPicture, Converter::kBitmap, "", "MACPAINT=p.pntg"},
      {"pictures.eps", Form::kFile, Converter::kBitmap, "", "pictures.eps"},
      {"psfile=a.eps llx=0", Form::kPicture, Converter::kKeys, "", "psfile=a.eps llx=0"},
      {"bogus=x", Form::kUnknownKeyword, Converter::kKeys, "", "bogus=x"},
      {"   ", Form::kFile, Converter::kKeys, "", "   "},
  };
  for (const Case& c : cases) {
    const Special::Parsed p = ReadText(c.text);
    EXPECT_EQ(int(p.form), int(c.form)) << c.text;
    EXPECT_EQ(int(p.converter), int(c.converter)) << c.text;
    EXPECT_EQ(SubForm(p), c.sub) << c.text;
    ASSERT_LE(p.argat, p.argend) << c.text;
    ASSERT_LE(p.argend, c.text.size()) << c.text;
    EXPECT_EQ(c.text.substr(p.argat, p.argend - p.argat), c.argument) << c.text;
  }
}

// The converter's first word, and which texts name a figure by psfile:
// any case for the fonts of its comments, two spellings for its box.
TEST(SpecialSyntaxTest, TheConverterFindsItsFirstWordAndPsfileFigures) {
  const struct {
    std::string text, word;
    bool psfileword, boxed;
  } cases[] = {
      {"psfile=a.eps", "psfile", true, true},  {"PSfile=a.eps", "PSfile", true, true},
      {"PSFILE=a.eps", "PSFILE", true, false}, {"Psfile", "Psfile", true, false},
      {"psfiles x", "psfiles", true, true},   {"epsf=a.eps", "epsf", false, false},
      {"bogus\tx", "bogus", false, false},    {"a\x80" "b", "a", false, false},
      {"=x", "", false, false},
  };
  for (const auto& c : cases) {
    const Special::Parsed p = ReadText(c.text);
    EXPECT_EQ(c.text.substr(0, p.wordend), c.word) << c.text;
    EXPECT_EQ(p.psfileword, c.psfileword) << c.text;
    EXPECT_EQ(p.boxedpsfile, c.boxed) << c.text;
  }
}

// The converter's figure keys: known keys with a value after "=" (blanks
// around it allowed, quoted either way), clip and unknown keys with none,
// numbers read as C reads them.
TEST(SpecialSyntaxTest, FigureKeysOfTheConverter) {
  struct Key {
    int index;
    std::string key, value;
    double num;
    bool bad;
  };
  const struct {
    std::string text;
    std::vector<Key> keys;
  } cases[] = {
      {"psfile=a.eps hsize=72 vsize = 36 clip",
       {{0, "psfile", "a.eps", 0, false}, {3, "hsize", "72", 72, false}, {4, "vsize", "36", 36, false},
        {16, "clip", "", 0, false}}},
      {"PSfile=\"my fig.eps\" LLX='1 0' ury=\"9",
       {{0, "PSfile", "my fig.eps", 0, false}, {10, "LLX", "1 0", 1, false}, {13, "ury", "9", 9, false}}},
      {"hscale=big hoffset=0x10 angle=inf rwi=", 
       {{7, "hscale", "big", 0, true}, {5, "hoffset", "0x10", 16, false}, {9, "angle", "inf", 0, true},
        {14, "rwi", "", 0, true}}},
      // An unknown key takes no value: what follows its "=" is the next key.
      {"foo=3 rhi=10", {{-1, "foo", "", 0, false}, {-1, "3", "", 0, false}, {15, "rhi", "10", 10, false}}},
      // A known key without "=" has no value; the word behind it is a key.
      {"hsize 72", {{3, "hsize", "", 0, true}, {-1, "72", "", 0, false}}},
      {"clip=1 ifffile=x.iff", {{16, "clip", "", 0, false}, {-1, "1", "", 0, false}, {1, "ifffile", "x.iff", 0, false}}},
      {" \t ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    Special::FigureKey kv;
    std::vector<Key> got;
    while (Special::ReadFigureKey(Bytes(c.text), pos, kv)) {
      got.push_back({kv.index, kv.key, kv.value, kv.num, kv.badnumber});
      ASSERT_LE(got.size(), 10u) << c.text;
    }
    ASSERT_EQ(got.size(), c.keys.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].index, c.keys[i].index) << c.text << " #" << i;
      EXPECT_EQ(got[i].key, c.keys[i].key) << c.text << " #" << i;
      EXPECT_EQ(got[i].value, c.keys[i].value) << c.text << " #" << i;
      EXPECT_DOUBLE_EQ(got[i].num, c.keys[i].num) << c.text << " #" << i;
      EXPECT_EQ(got[i].bad, c.keys[i].bad) << c.text << " #" << i;
    }
  }
}

// An html special as the converter reads its element and the screen its
// tag: white space before "<", the lower-cased start of the tag, each
// attribute and what stopped the reading.
TEST(SpecialSyntaxTest, HtmlElementsOfTheConverterBesideTheScreensTags) {
  using Special::AnchorFault;
  using Special::HtmlElementKind;
  using Special::HtmlTag;
  const struct {
    std::string text;
    HtmlElementKind kind;
    std::string attributes;  // "h" or "n" and the value of each
    AnchorFault fault;
    std::string tag;
    HtmlTag screen;
  } cases[] = {
      {"html:<a href=\"#x\">", HtmlElementKind::kAnchor, "h#x", AnchorFault::kNone, "a href=\"#x\"", HtmlTag::kHref},
      {"html: \t<A NAME=\"Top\">", HtmlElementKind::kAnchor, "nTop", AnchorFault::kNone, "a name=\"Top\"",
       HtmlTag::kNoOpening},
      {"html:<a name=\"p\"  HREF = \"q\" >", HtmlElementKind::kAnchor, "np hq", AnchorFault::kNone,
       "a name=\"p\"  HREF = \"q\" ", HtmlTag::kName},
      {"html:<a name=\"p\" Href=\"q\">", HtmlElementKind::kAnchor, "np", AnchorFault::kNotHrefOrName,
       "a name=\"p\" Href=\"q\"", HtmlTag::kName},
      // Only the first six characters are lower-cased.
      {"html:<a  HREF=\"x\">", HtmlElementKind::kAnchor, "", AnchorFault::kNotHrefOrName, "a  hreF=\"x\"",
       HtmlTag::kHref},
      {"html:<a title=\"x\">", HtmlElementKind::kAnchor, "", AnchorFault::kNotHrefOrName, "a title=\"x\"",
       HtmlTag::kNoHrefOrName},
      {"html:<a href \"x\">", HtmlElementKind::kAnchor, "", AnchorFault::kNoEquals, "a href \"x\"", HtmlTag::kHref},
      {"html:<a href=x>", HtmlElementKind::kAnchor, "", AnchorFault::kNoOpeningQuote, "a href=x", HtmlTag::kHref},
      {"html:<a href=\"x>", HtmlElementKind::kAnchor, "", AnchorFault::kNoClosingQuote, "a href=\"x", HtmlTag::kHref},
      {"html:<a", HtmlElementKind::kAnchor, "", AnchorFault::kNone, "a", HtmlTag::kNoHrefOrName},
      {"html:</a>", HtmlElementKind::kEndAnchor, "", AnchorFault::kNone, "/a", HtmlTag::kEnd},
      {"html:< /A>", HtmlElementKind::kEndAnchor, "", AnchorFault::kNone, " /a", HtmlTag::kEnd},
      {"html:</ a>", HtmlElementKind::kOther, "", AnchorFault::kNone, "/ a", HtmlTag::kEnd},
      {"html:<b>", HtmlElementKind::kOther, "", AnchorFault::kNone, "b", HtmlTag::kBold},
      {"html:<>", HtmlElementKind::kOther, "", AnchorFault::kNone, "", HtmlTag::kUnexpected},
      {"html:a href", HtmlElementKind::kNoOpening, "", AnchorFault::kNone, "", HtmlTag::kNoOpening},
      {"html:", HtmlElementKind::kNoOpening, "", AnchorFault::kNone, "", HtmlTag::kNone},
  };
  for (const auto& c : cases) {
    const Special::HtmlElement e = Special::ReadHtmlElement(Bytes(c.text));
    EXPECT_EQ(int(e.kind), int(c.kind)) << c.text;
    std::string attributes;
    for (const Special::AnchorAttribute& a : e.attributes)
      attributes += (attributes.empty() ? "" : " ") + std::string(a.href ? "h" : "n") + a.value;
    EXPECT_EQ(attributes, c.attributes) << c.text;
    EXPECT_EQ(int(e.fault), int(c.fault)) << c.text;
    EXPECT_EQ(e.tag, c.tag) << c.text;
    EXPECT_EQ(int(ReadText(c.text).html), int(c.screen)) << c.text;
  }
}

// The screen's value of an anchor, whether a link's value names a DVI
// file, and the line and file of a source special.
TEST(SpecialSyntaxTest, AnchorValuesAndSourceLocations) {
  const struct {
    std::string special, value;
  } anchors[] = {
      {"html:<a name=\"sec1\">", "\"sec1\""},  // quotes are kept
      {"html:<a name=   sec2>", "sec2"},
      {"html:<a href=#x>", "#x"},
      {"html:<a name=>", ""},
      {"html:<a name=  >", ""},
      {"html:=<a name=q>", "q"},  // an '=' before byte 12 does not count
      {"html:<a name", ""},
      {"", ""},
      // Kept whole, however long: a long address or name is not cut.
      {"html:<a name=\"" + std::string(200, 'n') + "\">", "\"" + std::string(200, 'n') + "\""},
  };
  for (const auto& c : anchors) EXPECT_EQ(Special::HtmlValue(Bytes(c.special)), c.value) << c.special;
  const std::pair<const char*, const char*> unquoted[] = {
      {"\"#x\"", "#x"}, {"\"a", "\"a"}, {"\"", "\""}, {"\"\"", ""}, {"plain", "plain"}};
  for (auto [value, bare] : unquoted) EXPECT_EQ(Special::UnquotedHtmlValue(value), bare) << value;
  const std::pair<const char*, bool> schemes[] = {{"https://x", true}, {"javascript:alert(1)", true}, {"file:/", true},
                                                  {"x2:y", true},      {"#top", false},        {":x", false},
                                                  {"a b:c", false},    {"intro", false},       {"mailto", false}};
  for (auto [value, scheme] : schemes) EXPECT_EQ(Special::HasURLScheme(value), scheme) << value;
  const std::pair<const char*, bool> links[] = {{"DVI:a.dvi#x", true}, {"dvi:", true}, {"Dvi:b", true}, {"DVI", false},
                                                {"DVIx:", false},     {"#DVI:a", false}, {"", false}};
  for (auto [value, dvi] : links) EXPECT_EQ(Special::NamesDVIFile(value), dvi) << value;

  const struct {
    std::string special;
    bool ok;
    int32_t line;
    std::string file;
  } sources[] = {
      {"src:12 file.tex", true, 12, "file.tex"},
      {"src:  7  a b.tex", true, 7, "a b.tex"},
      {"src:99999x.tex", true, 32767, "x.tex"},
      {"src:file.tex", true, 0, "file.tex"},
      {"src:", true, 0, ""},
      {"src:1 " + std::string(300, 'f'), true, 1, std::string(256, 'f')},
      {"src", false, -1, "unchanged"},
  };
  for (const auto& c : sources) {
    std::string file = "unchanged";
    int32_t line = -1;
    EXPECT_EQ(Special::ReadSourceLocation(Bytes(c.special), file, line), c.ok) << c.special;
    EXPECT_EQ(line, c.line) << c.special;
    EXPECT_EQ(file, c.file) << c.special;
  }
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
