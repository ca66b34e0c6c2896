/*
 * Checks how encoding files, texts that map one character code to another, are found, parsed,
 * shared and listed. The tests write small files under Enc, fetch entries through GetEncoding, and
 * look at single map slots and at the terminal text. An entry stays loaded under its name, so a
 * test that loads several texts under one name has to dispose of the old entry first. The last
 * test looks up screen font numbers by name instead.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Config.h"
#include "support/Encoding.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

class EncodingTest : public ConfigTestUtil::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Load writes only into Enc, so a name is found only if the search goes on past the first
    // folder.
    Config::encfolders = {{":Nothing:"}, {":Enc:"}};
  }
  // Loads an encoding file with the given text and answers the entry.
  Encoding::EncodingEntry* Load(const std::string& text, const std::string& name = "e") {
    Write("Enc/" + name, text);
    Encoding::EncodingEntry* enc = nullptr;
    EXPECT_TRUE(Encoding::GetEncoding(name, enc));
    return enc;
  }
};

// Codes may be octal, hex, quoted or decimal, mixed within a line: \101 is 65 and $42 is 66.
// Anything after the second code is ignored, so 65 $41 "A" maps 65 to 65.
TEST_F(EncodingTest, CodeForms) {
  struct Case {
    const char* line;
    int from;
    int to;
  } cases[] = {
      {"\\101 $42\n", 65, 66},       {"\"A\" \"B\"\n", 65, 66},   {"65\t66 ignored\n", 65, 66},
      {"65 $41 \"A\"\n", 65, 65},    {"$ff 0\n", 255, 0},         {"\\0 \\377\n", 0, 255},
  };
  for (const auto& c : cases) {
    // Every case reuses the name "e"; without this the entry of the case before would be answered
    // again.
    Encoding::DisposeEncodings();
    Encoding::EncodingEntry* enc = Load(c.line);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->Map()[size_t(c.from)], c.to) << c.line;
    EXPECT_EQ(Errors(), 0) << c.line << Terminal();
  }
}

TEST_F(EncodingTest, ErrorsEndTheFileButKeepTheLinesBefore) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"65 66\n67\n68 69\n", "2nd character code missing on line 2"},
      {"65 66\n300 66\n68 69\n", "Character code > 255 on line 2"},
      {"65 66\n\n68 69\n", "Unexpected character (\n) on line 2"},
      {"65 66\n$4G 1\n", "Bad hex number ($4G) on line 2"},
      {"65 66\n\\8 1\n", "Bad octal number (\\8) on line 2"},
      {"65 66\n9x 1\n", "Bad decimal number (9x) on line 2"},
      {"65 66\n\"AB 1\n", "Bad character constant (\"AB) on line 2"},
      {"65 66\n12345678901234567 1\n", "Truncated string on line 2: 1234567890123456"},
      {"65 66\n67 ", "Unexpected end to encoding file."},
  };
  for (const auto& c : cases) {
    Encoding::DisposeEncodings();
    TestUtil::ClearTerminal();
    // Load also expects success here: a file with a bad line still gives an entry.
    Encoding::EncodingEntry* enc = Load(c.text);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->Map()[65], 66);
    EXPECT_EQ(enc->Map()[68], 68) << c.text;
    EXPECT_NE(Terminal().find(c.message), std::string::npos) << c.text << "\n" << Terminal();
  }
}

TEST_F(EncodingTest, CommentsAndLineEnds) {
  // Covers CR LF, a lone CR, and a last line with no line end.
  Encoding::EncodingEntry* enc = Load("% a comment\r\n65 66\r\n67 68\r69 70");
  EXPECT_EQ(enc->Map()[65], 66);
  EXPECT_EQ(enc->Map()[67], 68);
  EXPECT_EQ(enc->Map()[69], 70);
  EXPECT_EQ(Errors(), 0) << Terminal();
}

TEST_F(EncodingTest, LoadedOnceAndShared) {
  Write("Enc/Shared", "65 66\n");
  Encoding::EncodingEntry *a = nullptr, *b = nullptr, *none = a;
  EXPECT_TRUE(Encoding::GetEncoding("Shared", a));
  EXPECT_TRUE(Encoding::GetEncoding("SHARED", b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(ConfigTest::Count(Terminal(), "Encoding file = "), 1);
  for (const char* nil : {"nil", "NIL", "Nil"}) {
    // Starts from a real entry, so the null below must have been set by the call.
    none = a;
    EXPECT_TRUE(Encoding::GetEncoding(nil, none));
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_FALSE(Encoding::GetEncoding("absent", none));
  EXPECT_NE(Terminal().find("Could not find encoding file: absent"), std::string::npos);
}

// Loading a configuration reads and checks its encoding files there and
// then: an error in one shows under that file's name while the
// configuration loads, and the map is what the file held then.
TEST_F(EncodingTest, ReadAndCheckedWhenTheConfigurationLoads) {
  Write("Enc/Good", "65 66\n");
  Write("Enc/Bad", "65 67\n300 1\n");
  ASSERT_TRUE(Read("enc_folders :Enc:\nbegin_fonts\nf1 F1 Times Good\nf2 F2 Times Bad\nend_fonts\n"));
  const std::string loaded = Terminal();
  size_t good = loaded.find("Encoding file = Enc/Good");
  size_t bad = loaded.find("Encoding file = Enc/Bad");
  size_t error = loaded.find("Character code > 255 on line 2");
  ASSERT_NE(good, std::string::npos) << loaded;
  ASSERT_NE(bad, std::string::npos) << loaded;
  ASSERT_NE(error, std::string::npos) << loaded;
  EXPECT_LT(good, bad);
  EXPECT_LT(bad, error);
  // From here the files no longer match what was loaded: 66 and 67 below can only come from
  // memory.
  Write("Enc/Good", "65 68\n");
  std::filesystem::remove(app.File("Enc/Bad"));
  Encoding::EncodingEntry *a = nullptr, *b = nullptr;
  ASSERT_TRUE(Encoding::GetEncoding("good", a));
  ASSERT_TRUE(Encoding::GetEncoding("bad", b));
  EXPECT_EQ(a->Map()[65], 66);
  EXPECT_EQ(b->Map()[65], 67);
  // Showing them reads nothing again: no error under any heading.
  TestUtil::ClearTerminal();
  Encoding::ShowEncodings();
  EXPECT_EQ(Errors(), 0) << Terminal();
}

TEST_F(EncodingTest, ShowEncodings) {
  Encoding::ShowEncodings();
  EXPECT_NE(Terminal().find("No encoding files were loaded."), std::string::npos);
  std::string text;
  // Maps 97 to 65 ("A") up to 105 to 73 ("I"). With 65 to 66 that makes ten pairs, shown as a row
  // of eight and a row of two; codes that stand for themselves are left out.
  for (int c = 97; c < 106; ++c) text += std::to_string(c) + " " + std::to_string(c - 32) + "\n";
  Load("65 66\n" + text, "abc");
  TestUtil::ClearTerminal();
  Encoding::ShowEncodings();
  EXPECT_EQ(Terminal(),
            "Current encodings for screen fonts:\n"
            "(select an appropriate font using Font item in Edit menu)\n\n"
            "Encoding file = abc\n"
            "\\101 \"B\"  \\141 \"A\"  \\142 \"B\"  \\143 \"C\"  \\144 \"D\"  \\145 \"E\"  "
            "\\146 \"F\"  \\147 \"G\"\n"
            "\\150 \"H\"  \\151 \"I\"\n");
}

TEST_F(EncodingTest, ScreenFontsByName) {
  // No lookup leaves -1, so the 0 for an unknown font is written by the call.
  int16_t n = -1;
  Config::GetScreenFont("no such font", n);
  EXPECT_EQ(n, 0);
  Config::GetScreenFont("times", n);
  EXPECT_EQ(n, 20);
  // A name is also tried with or without a leading "%".
  Config::GetScreenFont("%Times", n);
  EXPECT_EQ(n, 20);
}

}  // namespace
