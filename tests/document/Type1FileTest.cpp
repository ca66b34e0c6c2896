// The forms of a Type 1 font file: a PFB file's segments are joined and
// their headers checked against the file (a damaged file is refused with
// a reason, never read past its end), other files are taken as they are;
// the encryption round-trips and the eexec section's start is found. A
// program made here is taken apart alike in every layout, a damaged one
// is refused with the part that is wrong; a charstring's numbers and
// commands are read in every encoding; the built-in encoding is read in
// each of its forms; a subset reaches the subroutines
// and accent parts of its glyphs.
#include "document/Type1File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

namespace T1 = Platform::Type1File;

// A PFB segment header of a kind and length.
std::string Header(int kind, size_t length) {
  std::string h = {char(0x80), char(kind)};
  for (int i = 0; i < 4; ++i) h += char((length >> (8 * i)) & 0xFF);
  return h;
}

const std::string kEnd = {char(0x80), char(3)};

TEST(Type1File, PFBSegmentsAreJoinedInOrder) {
  const std::string clear = "%!FontType1\rcurrentfile eexec\r", binary = std::string("\x01\x80\x00\xFF", 4),
                    trailer = "0000\rcleartomark\r";
  const std::string file = Header(1, clear.size()) + clear + Header(2, binary.size()) + binary +
                           Header(1, trailer.size()) + trailer + kEnd + "ignored after the end";
  T1::Program p;
  std::string error;
  ASSERT_TRUE(T1::Unwrap(file, p, error)) << error;
  EXPECT_TRUE(p.segmented);
  EXPECT_EQ(p.bytes, clear + binary + trailer);
  ASSERT_EQ(p.segments.size(), 3u);
  EXPECT_EQ(p.segments[1].kind, T1::Program::kBinary);
  EXPECT_EQ(p.segments[1].start, clear.size());
  EXPECT_EQ(p.segments[1].end, clear.size() + binary.size());

  // No end marker: the file's end ends it.
  ASSERT_TRUE(T1::Unwrap(Header(1, 3) + "abc", p, error)) << error;
  EXPECT_EQ(p.bytes, "abc");

  // Not a PFB file: the bytes as they are.
  ASSERT_TRUE(T1::Unwrap(clear, p, error));
  EXPECT_FALSE(p.segmented);
  EXPECT_EQ(p.bytes, clear);
}

TEST(Type1File, DamagedPFBFilesAreRefusedWithAReason) {
  struct Case {
    std::string file, reason;
  };
  const Case cases[] = {
      {Header(1, 3) + "abc" + Header(2, 100) + std::string(10, 'x'),
       "truncated segment 2 of the PFB file: 100 bytes announced, 10 there"},
      {Header(1, 3) + "abc" + "X" + Header(2, 1) + "y", "invalid marker at segment 2"},
      {Header(7, 1) + "a", "unknown kind 7 of segment 1"},
      {Header(1, 1) + "a" + std::string{char(0x80), char(2), char(5)}, "truncated header of segment 2"},
      {Header(2, 0xFFFFFFFFu), "truncated segment 1"},
  };
  for (const Case& c : cases) {
    T1::Program p;
    std::string error;
    EXPECT_FALSE(T1::Unwrap(c.file, p, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Type1File, EncryptionRoundTripsAndTheEexecSectionIsFound) {
  const std::string plain = std::string("\0\0\0\0dup /Private 8 dict", 24);
  const std::string cipher = T1::Encrypt(plain, T1::kEexecKey);
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(T1::Decrypt(cipher, T1::kEexecKey), plain);
  EXPECT_EQ(T1::Decrypt(T1::Encrypt(plain, T1::kCharStringKey), T1::kCharStringKey), plain);

  struct Case {
    std::string text;
    size_t start;
    bool hex;
  };
  const Case cases[] = {
      {"eexec\r\n  D9a0 77", 9, true},
      {"eexec\n\xD9\x01\x02\x03", 6, false},
      {"eexec 12G4", 6, false},
      {"eexec\n", 6, true},  // nothing after it: nothing speaks against hexadecimal
  };
  for (const Case& c : cases) {
    bool hex = !c.hex;
    EXPECT_EQ(T1::EexecStart(c.text, 5, hex), c.start) << c.text;
    EXPECT_EQ(hex, c.hex) << c.text;
  }
  // Where the section is known to start, a blank there speaks against
  // hexadecimal; fewer than four bytes are judged by those there.
  EXPECT_FALSE(T1::HexadecimalAt(" D9a0", 0));
  EXPECT_TRUE(T1::HexadecimalAt(" D9a0", 1));
  EXPECT_TRUE(T1::HexadecimalAt("xD9", 1));
  EXPECT_FALSE(T1::HexadecimalAt("D9a\xD9", 0));
  EXPECT_EQ(T1::StandardName('A'), "A");
  EXPECT_EQ(T1::StandardName(0xE8), "Lslash");
  EXPECT_EQ(T1::StandardName(0x80), "");
}

// Charstring bytes of numbers and commands, encrypted with lenIV 4.
std::string Encrypted(const std::string& plain) {
  return T1::Encrypt(std::string(T1::kLeadBytes, '\0') + plain, T1::kCharStringKey);
}

// One number in the charstring encoding.
std::string Number(int v) {
  if (v >= -107 && v <= 107) return {char(v + 139)};
  if (v >= 108 && v <= 1131) return {char(247 + (v - 108) / 256), char((v - 108) % 256)};
  if (v >= -1131 && v <= -108) return {char(251 + (-v - 108) / 256), char((-v - 108) % 256)};
  const uint32_t n = uint32_t(v);
  return {char(255), char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

const std::string kHsbw = {13}, kEndchar = {14}, kCallsubr = {10}, kReturn = {11}, kSeac = {12, 6};

// A font program: its clear text, and the private part before it is
// encrypted, with subroutines and charstrings given as plain bytes.
struct Program {
  std::string clear = "%!PS-AdobeFont-1.0: Kx-Test 1\n/FontName /Kx-Test def\ncurrentfile eexec\n";
  std::string head = "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}def\n";
  std::vector<std::pair<int, std::string>> subrs = {{0, kReturn}, {3, Number(7) + kReturn}};
  std::vector<std::pair<std::string, std::string>> glyphs = {
      {".notdef", Number(0) + Number(250) + kHsbw + kEndchar},
      {"A", Number(10) + Number(600) + kHsbw + Number(3) + kCallsubr + kEndchar},
      {"acute", Number(0) + Number(333) + kHsbw + kEndchar},
      {"Aacute", Number(10) + Number(600) + kHsbw + Number(0) + Number(10) + Number(0) + Number('A') +
                     Number(0xC2) + kSeac},
  };
  std::string Private() const {
    std::string text = head + "/Subrs 5 array\n";
    for (const auto& [n, cs] : subrs) {
      const std::string bytes = Encrypted(cs);
      text += "dup " + std::to_string(n) + " " + std::to_string(bytes.size()) + " RD " + bytes + " NP\n";
    }
    text += "ND\n2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const auto& [name, cs] : glyphs) {
      const std::string bytes = Encrypted(cs);
      text += "/" + name + " " + std::to_string(bytes.size()) + " RD " + bytes + " ND\n";
    }
    return text + "end\nend\nmark currentfile closefile\n";
  }
  std::string Binary() const {
    return clear + T1::Encrypt(std::string(T1::kLeadBytes, '\0') + Private(), T1::kEexecKey) +
           std::string(64, '0') + "\ncleartomark\n";
  }
  std::string Hexadecimal() const {
    std::string hex;
    for (char c : T1::Encrypt(std::string(T1::kLeadBytes, '\0') + Private(), T1::kEexecKey)) {
      hex += "0123456789abcdef"[uint8_t(c) >> 4];
      hex += "0123456789abcdef"[uint8_t(c) & 15];
      if (hex.size() % 65 == 64) hex += '\n';
    }
    return clear + hex + "\n" + std::string(64, '0') + "\ncleartomark\n";
  }
  std::string Segmented() const {
    const std::string cipher = T1::Encrypt(std::string(T1::kLeadBytes, '\0') + Private(), T1::kEexecKey);
    const std::string trailer = std::string(64, '0') + "\rcleartomark\r";
    return Header(1, clear.size()) + clear + Header(2, cipher.size()) + cipher + Header(1, trailer.size()) +
           trailer + kEnd;
  }
};

// A font's built-in encoding in each form it is written in, read line by
// line as blanks and line ends come (tabs, carriage returns, runs of
// blanks), and the reading stopped with what is wrong.
TEST(Type1File, TheBuiltInEncodingIsReadInEveryForm) {
  std::string many = "/Encoding [";
  for (int i = 0; i < 257; ++i) many += " /x";
  many += "\n] def\n";
  struct Case {
    std::string text;
    T1::Encoding::Fault fault;
    bool standard;
    std::vector<std::pair<int, const char*>> names;  // codes and names to look at
    std::string after;                               // the text after the encoding
  };
  const Case cases[] = {
      {"/Encoding\tStandardEncoding  def \r\ncurrentdict end", T1::Encoding::kNone, true,
       {{'A', "A"}, {0xE8, "Lslash"}, {1, ".notdef"}}, "\ncurrentdict end"},
      {"/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put dup 66 /B put\n"
       "dup dup 67 exch 65 get put\ndup dup 65 2 getinterval 97 exch putinterval\nreadonly def\nrest",
       T1::Encoding::kNone, false, {{65, "A"}, {66, "B"}, {67, "A"}, {97, "A"}, {98, "B"}, {32, ".notdef"}}, "rest"},
      {"/Encoding [ /space /exclam % two\n/quotedbl ] readonly def\nrest", T1::Encoding::kNone, false,
       {{0, "space"}, {1, "exclam"}, {2, "quotedbl"}, {3, ".notdef"}}, "rest"},
      {"/Encoding ISOLatin1Encoding def\n", T1::Encoding::kUnknownPredefined, false, {}, ""},
      {"/Encoding [ /a b\n] def\n", T1::Encoding::kNotAName, false, {{0, "a"}}, ""},
      // A line that ends in "def" names a predefined encoding.
      {"/Encoding [ /a ] def\n", T1::Encoding::kUnknownPredefined, false, {{0, ".notdef"}}, ""},
      {many, T1::Encoding::kTooManyNames, false, {{255, "x"}}, ""},
      {"/Encoding 256 array\ndup 65 /A put\n  \t ", T1::Encoding::kNoEnd, false, {{65, "A"}}, ""},
  };
  for (const Case& c : cases) {
    const T1::Encoding e = T1::ReadEncoding(c.text);
    EXPECT_EQ(e.fault, c.fault) << c.text;
    EXPECT_EQ(e.standard, c.standard) << c.text;
    ASSERT_EQ(e.names.size(), 256u);
    for (auto [code, name] : c.names) EXPECT_EQ(e.names[size_t(code)], name) << c.text << " " << code;
    if (c.fault == T1::Encoding::kNone) {
      EXPECT_EQ(c.text.substr(e.end), c.after) << c.text;
    }
  }
  EXPECT_EQ(T1::ReadEncoding("/Encoding [ /a b\n] def\n").faultText, " /a b\n");
  EXPECT_EQ(T1::ReadEncoding("/Encoding ISOLatin1Encoding def").faultText, "ISOLatin1Encoding");
}

TEST(Type1File, AProgramIsTakenApartAlikeInEveryLayout) {
  const Program program;
  for (const std::string& data : {program.Binary(), program.Hexadecimal(), program.Segmented()}) {
    T1::Font font;
    std::string error;
    ASSERT_TRUE(T1::Parse(data, font, error)) << error;
    EXPECT_EQ(T1::FontName(font.clear), "Kx-Test");
    EXPECT_EQ(font.clear.substr(font.clear.size() - 6), "eexec\n");
    EXPECT_EQ(font.lenIV, 4);
    ASSERT_EQ(font.subrs.size(), 5u);
    EXPECT_EQ(T1::DecryptCharString(font.subrs[3], font.lenIV), Number(7) + kReturn);
    EXPECT_TRUE(font.subrs[1].empty());
    ASSERT_EQ(font.charStrings.size(), 4u);
    EXPECT_EQ(font.charStrings[3].name, "Aacute");
    EXPECT_EQ(T1::DecryptCharString(font.charStrings[1].bytes, font.lenIV), program.glyphs[1].second);
    EXPECT_EQ(font.rd, "RD");
    EXPECT_EQ(font.nd, " ND\n");
    EXPECT_EQ(font.plain.substr(font.charStringsKey, 12), "/CharStrings");
    EXPECT_EQ(font.plain.substr(font.afterEntries, 4), "end\n");
  }
  EXPECT_EQ(T1::Renamed(program.clear, "ABCDEF+Kx-Test"),
            "%!PS-AdobeFont-1.0: Kx-Test 1\n/FontName /ABCDEF+Kx-Test def\ncurrentfile eexec\n");
}

TEST(Type1File, DamagedProgramsAreRefusedWithThePartThatIsWrong) {
  struct Case {
    const char* what;
    std::string data, reason;
  };
  auto changed = [](auto change) {
    Program p;
    change(p);
    return p.Binary();
  };
  const Program good;
  const std::string cipher = good.Binary();
  const size_t eexec = good.clear.size();
  const Case cases[] = {
      {"no eexec section", "%!PS-AdobeFont-1.0: X\n/FontName /X def\n", "no eexec section"},
      {"a section of three bytes", good.clear + "abc", "shorter than its lead bytes"},
      {"a bad count of subroutines", changed([](Program& p) { p.head += "/Subrs -3 array\n"; }),
       "a bad count of subroutines"},
      {"a subroutine's number beyond the count", changed([](Program& p) { p.subrs.push_back({5, kReturn}); }),
       "subroutine's number out of range"},
      {"a subroutine's length beyond the part",
       cipher.substr(0, eexec + T1::kLeadBytes + good.Private().find("dup 3") + 12),
       "subroutine 3 runs past the end"},
      {"a charstring cut short", cipher.substr(0, cipher.find(std::string(64, '0')) - 60),
       "the charstring of "},
      {"no length", changed([](Program& p) { p.head += "/CharStrings 1 dict dup begin\n/A RD x\n"; }),
       "no length of the charstring of A"},
      {"no CharStrings", changed([](Program& p) { p.glyphs.clear(), p.head = "/Private 1 dict\n"; }),
       "does not end"},
      {"a bad lenIV", changed([](Program& p) { p.head += "/lenIV 1e300 def\n"; }), "a bad lenIV"},
      {"no dictionary", good.clear + T1::Encrypt(std::string(8, '\0') + "/Private 1 dict\n", T1::kEexecKey),
       "no CharStrings"},
      {"a dictionary that never begins",
       good.clear + T1::Encrypt(std::string(4, '\0') + "/CharStrings 3 dict\n", T1::kEexecKey),
       "does not begin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    T1::Font font;
    std::string error;
    EXPECT_FALSE(T1::Parse(c.data, font, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A program's lines from its start to its end, as a reader that writes it
// back in part takes them: the clear text cleaned, the private part's
// lines with each entry's bytes and the tables collected, the trailer.
TEST(Type1File, AProgramIsReadLineByLineInEveryLayout) {
  Program program;
  program.clear = "%!PS-AdobeFont-1.0:\tKx-Test 1 \r/FontName  /Kx-Test def\n\ncurrentfile eexec\n";
  const struct {
    const char* layout;
    std::string data;
  } layouts[] = {
      {"binary", program.Binary()}, {"hexadecimal", program.Hexadecimal()}, {"PFB", program.Segmented()}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.layout);
    T1::Program unwrapped;
    std::string error;
    ASSERT_TRUE(T1::Unwrap(l.data, unwrapped, error)) << error;
    T1::ProgramLines lines(std::move(unwrapped), 0);
    std::vector<std::string> clear;
    std::string line;
    while (clear.size() < 4 && lines.ClearLine(line)) clear.push_back(line);
    EXPECT_EQ(clear, (std::vector<std::string>{"%!PS-AdobeFont-1.0: Kx-Test 1\n", "/FontName /Kx-Test def\n", "\n",
                                               "currentfile eexec\n"}));
    ASSERT_TRUE(lines.OpenPrivate());
    T1::Tables t;
    ASSERT_TRUE(T1::ReadTables(lines, t)) << lines.fault().what;
    EXPECT_EQ(t.before, (std::vector<std::string>{"dup /Private 8 dict dup begin\n",
                                                  "/RD{string currentfile exch readstring pop}def\n"}));
    EXPECT_EQ(t.subrsLine, "/Subrs 5 array\n");
    ASSERT_EQ(t.subrs.size(), 2u);
    EXPECT_EQ(T1::DecryptCharString(t.subrs.at(3).Bytes(), 4), Number(7) + kReturn);
    EXPECT_EQ(t.subrs.at(3).data.substr(0, 4), " RD ");
    EXPECT_EQ(t.subrs.at(3).data.substr(t.subrs.at(3).data.size() - 4), " NP\n");
    EXPECT_EQ(t.subrsAfter, "ND\n");
    EXPECT_EQ(t.charStringsLine, "2 index /CharStrings 4 dict dup begin\n");
    ASSERT_EQ(t.charStrings.size(), 4u);
    EXPECT_EQ(t.charStrings[3].name, "Aacute");
    EXPECT_EQ(T1::DecryptCharString(t.charStrings[1].Bytes(), 4), program.glyphs[1].second);
    EXPECT_EQ(t.charStringsAfter, "end\n");
    EXPECT_FALSE(t.synthetic);
    T1::ProgramLines::Line rest;
    ASSERT_TRUE(lines.PrivateLine(rest, false));
    EXPECT_EQ(rest.text, "end\n");
    ASSERT_TRUE(lines.PrivateLine(rest, false));
    EXPECT_EQ(rest.text, "mark currentfile closefile\n");
    EXPECT_EQ(lines.OpenTrailer(), 0u);
    std::vector<std::string> trailer;
    while (lines.TrailerLine(line)) trailer.push_back(line);
    EXPECT_EQ(lines.fault().what, T1::LineFault::kEnd);
    trailer.erase(std::remove(trailer.begin(), trailer.end(), "\n"), trailer.end());
    EXPECT_EQ(trailer, (std::vector<std::string>{std::string(64, '0') + "\n", "cleartomark\n"}));
  }
}

// The private part as lines: "currentfile eexec" ends a clear line where
// the section starts on it; lenIV, a Subrs array not followed by the
// CharStrings, an entry without bytes that ends its table, an entry whose
// bytes end in a blank; each fault with what it names.
TEST(Type1File, PrivateLinesAndTablesStopWithWhatIsWrong) {
  const std::string clear = "/FontName /X def\ncurrentfile eexec";
  auto lines = [&](const std::string& text, size_t longest = 0) {
    T1::Program p;
    p.bytes = clear + T1::Encrypt(std::string(T1::kLeadBytes, '\0') + text, T1::kEexecKey);
    return T1::ProgramLines(std::move(p), longest);
  };
  {
    T1::ProgramLines l = lines("/lenIV -1 def\n/Subrs 1 array\ndup 0 1 RD a NP\nND\nl1\nl2\nl3\nl4\nl5\n"
                               "/Subrs 3 array\ndup 1 2 RD b  NP\ndup 2 2 RD c \nND\n/CharStrings 2 dict begin\n"
                               "/a 1 -| x ND\n/b 0 RD  ND\n/c 1 RD y ND\nend\n");
    std::string line;
    ASSERT_TRUE(l.ClearLine(line));
    ASSERT_TRUE(l.ClearLine(line));
    EXPECT_EQ(line, "currentfile eexec\n");
    ASSERT_TRUE(l.OpenPrivate());
    T1::Tables t;
    ASSERT_TRUE(T1::ReadTables(l, t));
    EXPECT_EQ(l.lenIV(), -1);
    EXPECT_TRUE(t.synthetic);
    EXPECT_EQ(t.subrsLine, "/Subrs 3 array\n");
    ASSERT_EQ(t.subrs.size(), 2u);
    EXPECT_EQ(t.subrs.at(1).data, " RD b NP\n");
    // Bytes that end the line in a blank lose it as any line does: the
    // line feed takes its place.
    EXPECT_EQ(t.subrs.at(2).Bytes(), "c\n");
    ASSERT_EQ(t.charStrings.size(), 1u);
    EXPECT_EQ(t.charStrings[0].name, "a");
    EXPECT_EQ(t.charStrings[0].data, " -| x ND\n");
    EXPECT_EQ(t.charStringsAfter, "/b 0 RD ND\n");
  }
  struct Case {
    const char* what;
    std::string text;
    T1::LineFault::What fault;
    std::string line;
    long number;
  };
  const std::string longLine = "%" + std::string(120, 'x') + "\n";
  const Case cases[] = {
      {"a count that is not a number", "/Subrs x array\n", T1::LineFault::kNotANumber, "/Subrs x array\n", 0},
      {"a negative count", "/CharStrings -2 dict\n", T1::LineFault::kNotANumber, "/CharStrings -2 dict\n", 0},
      {"a length that is not a number", "/Subrs 2 array\ndup 0 x5 RD abcde NP\n", T1::LineFault::kNotANumber,
       "dup 0 x5 RD ", 0},
      {"a subroutine without a number", "/Subrs 2 array\ndup x 1 RD a NP\n", T1::LineFault::kNotANumber,
       "dup x 1 RD a NP\n", 0},
      {"a subroutine past the count", "/Subrs 2 array\ndup 7 1 RD a NP\n", T1::LineFault::kSubrNumber, "", 7},
      {"a subroutine past any count", "/Subrs 99999 array\ndup 70000 1 RD a NP\n", T1::LineFault::kSubrNumber, "",
       70000},
      {"more charstrings than announced", "/CharStrings 1 dict\n/a 1 RD x ND\n/b 1 RD y ND\nend\n",
       T1::LineFault::kTooManyCharStrings, "", 1},
      {"bytes past the end", "/Subrs 1 array\ndup 0 9 RD abc", T1::LineFault::kEnd, "", 0},
      {"no line after the charstrings", "/CharStrings 1 dict\n/a 1 RD x ND\n", T1::LineFault::kEnd, "", 0},
      {"no tables", "/Private 1 dict\n", T1::LineFault::kEnd, "", 0},
      {"a long line before the tables", longLine, T1::LineFault::kTooLong, "", 0},
      {"bytes that overfill their line", "/Subrs 1 array\ndup 0 95 RD " + std::string(95, 'z') + " NP\n",
       T1::LineFault::kTooLong, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    T1::ProgramLines l = lines(c.text, 100);
    std::string line;
    while (l.ClearLine(line) && line != "currentfile eexec\n") {
    }
    ASSERT_TRUE(l.OpenPrivate());
    T1::Tables t;
    EXPECT_FALSE(T1::ReadTables(l, t));
    EXPECT_EQ(l.fault().what, c.fault);
    EXPECT_EQ(l.fault().line, c.line);
    EXPECT_EQ(l.fault().number, c.number);
  }
  // Fewer bytes than the lead bytes, a clear line too long.
  T1::Program p;
  p.bytes = clear + "\n\x01\x02";
  T1::ProgramLines l(std::move(p), 0);
  std::string line;
  while (l.ClearLine(line)) {
  }
  EXPECT_FALSE(l.OpenPrivate());
  EXPECT_EQ(l.fault().what, T1::LineFault::kEnd);
  T1::Program q;
  q.bytes = std::string(10, 'y') + "\n";
  T1::ProgramLines m(std::move(q), 10);
  EXPECT_FALSE(m.ClearLine(line));
  EXPECT_EQ(m.fault().what, T1::LineFault::kTooLong);
}

TEST(Type1File, CharstringItemsAreReadInEveryEncoding) {
  for (int v : {0, -107, 107, 108, 1131, -108, -1131, 1132, -1132, 2147483647, -2147483647 - 1}) {
    const std::string bytes = Number(v);
    size_t pos = 0;
    const T1::Item item = T1::NextItem(bytes, pos);
    EXPECT_EQ(item.kind, T1::Item::kNumber) << v;
    EXPECT_EQ(item.number, v);
    EXPECT_EQ(pos, bytes.size()) << v;
    // Cut short by one byte: never read past the end.
    if (bytes.size() > 1) {
      pos = 0;
      EXPECT_EQ(T1::NextItem(std::string_view(bytes).substr(0, bytes.size() - 1), pos).kind, T1::Item::kCutShort);
    }
  }
  const std::string commands = kHsbw + kSeac + std::string{12};
  size_t pos = 0;
  EXPECT_EQ(T1::NextItem(commands, pos).command, T1::kHsbw);
  EXPECT_EQ(T1::NextItem(commands, pos).command, T1::kSeac);
  EXPECT_EQ(T1::NextItem(commands, pos).kind, T1::Item::kCutShort);  // an escape alone
  EXPECT_EQ(T1::NextItem(commands, pos).kind, T1::Item::kEnd);
  EXPECT_EQ(T1::DecryptCharString(Encrypted("xy"), 4), "xy");
  EXPECT_EQ(T1::DecryptCharString("xy", -1), "xy");
  EXPECT_EQ(T1::DecryptCharString("xy", 4), "");
}

TEST(Type1File, ASubsetReachesSubroutinesAndAccentParts) {
  Program program;
  program.glyphs.push_back({"bad", Number(0) + Number(0) + kHsbw + std::string{2} + kEndchar});
  program.glyphs.push_back({"lost", Number(0) + Number(0) + kHsbw + Number(4) + kCallsubr + kEndchar});
  program.glyphs.push_back({"deep", Number(0) + Number(0) + kHsbw + Number(2) + kCallsubr + kEndchar});
  program.subrs.push_back({2, Number(2) + kCallsubr + kReturn});  // calls itself
  T1::Font font;
  std::string error;
  ASSERT_TRUE(T1::Parse(program.Binary(), font, error)) << error;
  std::vector<std::string> warnings;
  T1::Subset subset(font, [&](const std::string& w) { warnings.push_back(w); });
  subset.KeepSubr(0);
  for (const char* g : {"Aacute", "bad", "lost", "deep", "missing"}) subset.Mark(g);
  std::set<std::string> kept;
  for (size_t i = 0; i < font.charStrings.size(); ++i)
    if (subset.GlyphUsed(i)) kept.insert(font.charStrings[i].name);
  // A subroutine nested too deep is dropped, the glyph kept.
  EXPECT_EQ(kept, (std::set<std::string>{"A", "Aacute", "acute", "deep"}));
  EXPECT_TRUE(subset.SubrUsed(0));
  EXPECT_TRUE(subset.SubrUsed(3));  // called by A, the base of Aacute
  EXPECT_FALSE(subset.SubrUsed(2));
  const std::vector<std::string> expected = {
      "CharString (/bad): command not valid: 2",
      "CharString (/lost): cannot call subr (4)",
      "Subr (2): subroutine calls nest too deep",
      "glyph `missing' undefined",
  };
  for (const std::string& w : expected)
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), w), warnings.end()) << w;
}

}  // namespace
