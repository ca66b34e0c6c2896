// Font map lines and encoding vectors, read once for the converter and the
// View window: the names, the quoted instructions and each file's kind;
// the glyph names of a vector by code, and a damaged vector named by what
// is wrong with it.
#include "support/FontMapFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FontMapFormat::MapLine;
using Kind = FontMapFormat::MapLine::File::Kind;

std::string Files(const MapLine& m) {
  std::string out;
  for (const MapLine::File& f : m.files) {
    static const char* const kKinds[] = {"header", "encoding", "type1", "opentype"};
    out += std::string(out.empty() ? "" : " ") + kKinds[f.kind] + ":" + f.name;
  }
  return out;
}

TEST(FontMapFormat, MapLinesGiveNamesInstructionsAndFileKinds) {
  struct Case {
    const char* line;
    const char* tex;
    const char* ps;
    const char* instructions;
    const char* files;
  };
  const Case cases[] = {
      {"ptmr8r Times-Roman \"TeXBase1Encoding ReEncodeFont\" <8r.enc <ptmr8a.pfb", "ptmr8r", "Times-Roman",
       "TeXBase1Encoding ReEncodeFont", "encoding:8r.enc type1:ptmr8a.pfb"},
      {"bare", "bare", "", "", ""},
      {"third One Two Three", "third", "Three", "", ""},
      // Quoted parts are joined by a blank, their own blanks kept; an
      // unended quote runs to the line's end.
      {"q X \"  .167 SlantFont \" \" 1.2 ExtendFont\" \"open", "q", "X", "  .167 SlantFont   1.2 ExtendFont open",
       ""},
      // After "<<" every font file is a header; "<[" is a vector whatever
      // its name; a name without an extension is a Type 1 font; a dot in a
      // folder's name is no extension.
      {"files Y < spaced.pfa <noext <dir.d/font <UPPER.PFB <x.otf <[vector.txt <<head.pro <font.pfb <a.ENC", "files",
       "Y", "",
       "type1:spaced.pfa type1:noext type1:dir.d/font type1:UPPER.PFB opentype:x.otf encoding:vector.txt "
       "header:head.pro header:font.pfb encoding:a.ENC"},
      {"linux Z <Z.t1 <Second.t1 <prolog.pro <", "linux", "Z", "", "type1:Z.t1 type1:Second.t1 header:prolog.pro"},
      {"tabs\tT\t<t.t1\x7f", "tabs", "T", "", "type1:t.t1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MapLine m;
    ASSERT_TRUE(FontMapFormat::ReadLine(c.line, m));
    EXPECT_EQ(m.texname, c.tex);
    EXPECT_EQ(m.psname, c.ps);
    EXPECT_EQ(m.instructions, c.instructions);
    EXPECT_EQ(Files(m), c.files);
  }
  MapLine m;
  for (const char* none : {"", "% comment", " indented", "\tindented", "*star", "# hash", ";semi", "\xC3\xA9t\xC3\xA9 X"})
    EXPECT_FALSE(FontMapFormat::ReadLine(none, m)) << none;
  EXPECT_FALSE(FontMapFormat::ReadLine("<only.t1 \"instructions\"", m));  // no TeX name
}

TEST(FontMapFormat, EncodingVectorsNameEveryCode) {
  FontMapFormat::Names names;
  FontMapFormat::EncodingFault fault;
  ASSERT_TRUE(FontMapFormat::ReadEncoding("% a comment [ /not /this ]\n/V [ /ff /fi % ligatures\n"
                                          "/.notdef/Lslash\r\n\t/a.sc]def\n",
                                          names, fault));
  const std::vector<std::string> first = {"ff", "fi", ".notdef", "Lslash", "a.sc", ".notdef"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6), first);
  EXPECT_EQ(names[255], ".notdef");  // a short vector leaves the rest empty

  std::string full = "/Full [";
  for (int i = 0; i < 256; ++i) full += " /g" + std::to_string(i);
  ASSERT_TRUE(FontMapFormat::ReadEncoding(full + " ] def", names, fault));
  EXPECT_EQ(names[255], "g255");

  struct Bad {
    const char* what;
    std::string text;
    FontMapFormat::EncodingFault::Kind kind;
    std::string line, word;
  };
  using F = FontMapFormat::EncodingFault;
  const Bad bad[] = {
      {"no vector", "no vector here\n", F::kNoVector, "no vector here", "no"},
      {"no name before it", "% c\n[ /a ] def", F::kNoVector, "[ /a ] def", "["},
      {"a name without its bracket", "/V /a ] def", F::kNoVector, "/V /a ] def", "/V"},
      {"empty", "", F::kNoVector, "", ""},
      {"no end", "/V [ /a /b\n", F::kNoEnd, "", ""},
      {"a word that is no name", "/V [ /a\n  b   /c ] def", F::kNotAName, "b /c ] def", "b"},
      {"a slash alone", "/V [ / ] def", F::kNotAName, "/ ] def", "/"},
      {"257 names", full.substr(0, full.size()) + " /extra ]", F::kTooManyNames, "/extra ]", "/extra"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_FALSE(FontMapFormat::ReadEncoding(b.text, names, fault));
    EXPECT_EQ(fault.kind, b.kind);
    EXPECT_EQ(fault.line, b.line);
    EXPECT_EQ(fault.word, b.word);
  }
}

}  // namespace
