// Type 1 font programs read for embedding in PDF files: the glyph widths
// agree with the font's AFM file, the three file layouts (binary and
// hexadecimal eexec sections, PFB segments) read alike, a subset holds the
// glyphs asked for and reads back with the same widths, and damaged files
// are refused without a crash.
#include "document/Type1Font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/util/TestUtil.h"

namespace {

using Platform::Type1Font;

const char* const kRoman = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular";

std::string FontData() {
  std::vector<uint8_t> bytes = TestUtil::ReadBytes(std::string(kRoman) + ".t1");
  return std::string(bytes.begin(), bytes.end());
}

class Type1FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = FontData();
    if (data.empty()) KX_MISSING() << "fonts-urw-base35 is not installed";
  }
  std::unique_ptr<Type1Font> Parse(const std::string& text) {
    std::string error;
    auto font = Type1Font::Parse(text, error);
    EXPECT_TRUE(font) << error;
    return font;
  }
  std::string data;
};

// The AFM file's advance of each named glyph.
std::vector<std::pair<std::string, double>> AFMWidths() {
  std::vector<std::pair<std::string, double>> out;
  std::istringstream in(TestUtil::ReadFile(std::string(kRoman) + ".afm"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("C ", 0) != 0) continue;
    size_t wx = line.find("WX "), n = line.find("; N ");
    if (wx == std::string::npos || n == std::string::npos) continue;
    std::string name = line.substr(n + 4);
    name = name.substr(0, name.find_first_of(" ;"));
    out.emplace_back(name, std::stod(line.substr(wx + 3)));
  }
  return out;
}

TEST_F(Type1FontTest, WidthsAgreeWithTheAFMFileInEveryLayout) {
  // The same program with its eexec section in hexadecimal, and as the
  // segments of a PFB file.
  size_t e = data.find("eexec") + 5;
  while (data[e] == '\r' || data[e] == '\n') ++e;
  size_t end = data.rfind("cleartomark");
  while (end > e && (data[end - 1] == '0' || data[end - 1] == '\n' || data[end - 1] == '\r')) --end;
  std::string hex = data.substr(0, e);
  for (size_t i = e; i < end; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", uint8_t(data[i]));
    hex += buf;
    if ((i - e) % 32 == 31) hex += '\n';
  }
  hex += "\n" + data.substr(end);
  auto segment = [](int kind, const std::string& body) {
    std::string s = {char(0x80), char(kind)};
    for (int k = 0; k < 4; ++k) s += char((body.size() >> (8 * k)) & 0xFF);
    return s + body;
  };
  std::string pfb = segment(1, data.substr(0, e)) + segment(2, data.substr(e, end - e)) +
                    segment(1, data.substr(end)) + std::string{char(0x80), char(3)};

  auto widths = AFMWidths();
  ASSERT_GT(widths.size(), 200u);
  for (const std::string* text : {&data, &hex, &pfb}) {
    auto font = Parse(*text);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->FontName(), "NimbusRoman-Regular");
    EXPECT_LT(font->BBox()[1], 0);
    EXPECT_GT(font->BBox()[3], 700);
    for (const auto& [name, wx] : widths) {
      EXPECT_TRUE(font->Has(name)) << name;
      EXPECT_NEAR(font->Width(name), wx, 0.5) << name;
    }
    EXPECT_FALSE(font->Has("no-such-glyph"));
    EXPECT_EQ(font->Width("no-such-glyph"), 0);
  }
}

TEST_F(Type1FontTest, ASubsetHoldsTheGlyphsAskedForUnderItsNewName) {
  auto font = Parse(data);
  ASSERT_TRUE(font);
  Type1Font::Program p = font->Subset({"f", "i", "ff", "ffi", "Lslash", "zacute"}, "ABCDEF+NimbusRoman-Regular");
  EXPECT_NE(p.clear.find("/FontName /ABCDEF+NimbusRoman-Regular def"), std::string::npos);
  EXPECT_EQ(p.clear.find("/FontName /NimbusRoman-Regular"), std::string::npos);
  EXPECT_LT(p.clear.size() + p.encrypted.size(), data.size() / 3);
  auto sub = Parse(p.clear + p.encrypted);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->FontName(), "ABCDEF+NimbusRoman-Regular");
  for (const char* g : {"f", "i", "ff", "ffi", "Lslash", "zacute", ".notdef"}) {
    EXPECT_TRUE(sub->Has(g)) << g;
    EXPECT_EQ(sub->Width(g), font->Width(g)) << g;
  }
  for (const char* g : {"a", "fl", "Zacute"}) EXPECT_FALSE(sub->Has(g)) << g;
  // The same glyphs give the same bytes.
  Type1Font::Program again = font->Subset({"ffi", "zacute", "Lslash", "i", "ff", "f"}, "ABCDEF+NimbusRoman-Regular");
  EXPECT_EQ(again.encrypted, p.encrypted);
}

TEST_F(Type1FontTest, DamagedFilesAreRefusedWithAReason) {
  std::string error;
  // The reader's reason is handed on (the reader's own cases are its
  // tests').
  EXPECT_FALSE(Type1Font::Parse("%!PS-AdobeFont-1.0: X\n/FontName /X def\n", error));
  EXPECT_NE(error.find("eexec"), std::string::npos) << error;
  // Cut anywhere, or with a byte of the encrypted part changed: refused or
  // read, never a crash.
  const size_t e = data.find("eexec");
  for (size_t cut = e; cut < data.size(); cut += 4099) {
    error.clear();
    auto font = Type1Font::Parse(data.substr(0, cut), error);
    if (!font) {
      EXPECT_FALSE(error.empty());
    }
  }
  for (size_t at = e + 10; at < e + 4000; at += 37) {
    std::string bad = data;
    bad[at] = char(bad[at] ^ 0x5A);
    error.clear();
    auto font = Type1Font::Parse(bad, error);
    if (font) font->Subset({"a", "b"}, "X+Y");
    else EXPECT_FALSE(error.empty());
  }
}

}  // namespace
