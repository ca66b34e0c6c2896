// Base files: stored by an INI run's dump, loaded by "&name", every value
// read checked.
#include <cstring>

#include "platform/FileDialogs.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

// MakeBase runs INI mode to leave macros.base in the test directory and returns what that run
// showed; the tests then load, damage or rename the file and run again.
class BaseTest : public MFTestUtil::ProgramTest {
 protected:
  bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  // The program of the base and the statements that show its state.
  static constexpr const char* kShowState =
      "showtoken twice; showvariable sq, depth; show twice(4), sq(3), depth;\n";
  // Makes "macros.base" with an INI run; the state it showed.
  std::string MakeBase() {
    // The state is shown before the dump with the same statements a later run uses, so the two
    // transcripts can be compared as text.
    Source("macros.mf", std::string("delimiters (); newinternal depth; depth:=7;\n"
                                    "def twice(expr x) = 2*x enddef;\n"
                                    "vardef sq(expr x) = x*x enddef;\n"
                                    "everyjob hello; def hello = message \"hello\"; enddef;\n") +
                            kShowState + "dump\n");
    // The dialog's answer must be in place before RunMF, because the dump happens inside that run.
    Platform::ScriptFileDialog({true, false, false, File("macros.base"), Dir()});
    EXPECT_EQ(RunMF({"--ini", "macros"}, {}), 0) << terminal;
    return Between(Log("macros"), "(macros.mf", " )");
  }
  // Gives an empty string if `from` is missing, but the whole rest of the text if only `to` is.
  static std::string Between(const std::string& text, const std::string& from,
                             const std::string& to) {
    size_t a = text.find(from);
    if (a == std::string::npos) return "";
    a += from.size();
    size_t b = text.find(to, a);
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
  }
  std::vector<uint8_t> BaseBytes() { return TestUtil::ReadBytes(File("macros.base")); }
  void WriteBase(const std::vector<uint8_t>& bytes) {
    TestUtil::WriteFile(File("macros.base"), std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(BaseTest, ADumpedBaseLoadsWithTheSameState) {
  std::string before = MakeBase();
  // Checking the content here also ensures that the comparison at the end is not between two empty
  // strings.
  EXPECT_TRUE(Has(before, "\n> twice=macro:\n(EXPR0)->2*(EXPR0)\n"
                          "sq=macro:(EXPR2)->begingroup(EXPR2)*(EXPR2)endgroup\n"
                          "> depth=depth\n>> 8\n>> 9\n>> 7"))
      << before;
  EXPECT_TRUE(Has(terminal, "Beginning to dump on file macros.base\n"
                            " (preloaded base=macros 1999.7.4)\n"))
      << terminal;
  EXPECT_TRUE(Has(terminal, " strings of total length "));
  EXPECT_TRUE(Has(terminal, " memory locations dumped; current usage is "));
  EXPECT_TRUE(Has(terminal, " symbolic tokens\n"));

  Source("use.mf", std::string(kShowState) + "end\n");
  EXPECT_EQ(RunMF({"&macros", "use"}, {}), 0) << terminal;
  std::string log = Log("use");
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "This is METAFONT, Version 2.7182 (preloaded base=macros 1999.7.4)  4 JUL 1999 13:07");
  // The everyjob symbol is read first, then the program shows what the
  // INI run showed.
  EXPECT_EQ(Between(log, "(use.mf\nhello", " )"), before);
}

TEST_F(BaseTest, ATruncatedBaseIsRefused) {
  MakeBase();
  std::vector<uint8_t> bytes = BaseBytes();
  bytes.resize(bytes.size() / 2);
  WriteBase(bytes);
  // The argument after the backslash is program text. A bare end would finish with 0 if the base
  // were accepted, so the 1 comes from the refusal.
  EXPECT_EQ(RunMF({"&macros", "\\end"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "(Fatal base file error; I'm stymied)\n")) << terminal;
  EXPECT_FALSE(Has(terminal, "leak"));
}

TEST_F(BaseTest, DamagedValuesGiveTheFatalBaseFileError) {
  MakeBase();
  const std::vector<uint8_t> good = BaseBytes();
  auto putInt = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
  };
  // Offsets count bytes from the start of the file: 24 is the pool pointer, 28 the string count,
  // and the string starts follow from 32, so 36 is the second of them. Zero is taken as the mark
  // for the last four bytes and cannot name the first integer.
  struct Case {
    const char* what;
    size_t at;  // 0: the last integer
    int32_t value;
  } cases[] = {
      {"check sum", 0, 1},
      {"memtop too small", 8, 1000},
      {"hash size", 12, 2100},
      {"pool pointer", 24, -5},
      {"a string start beyond the pool", 36, 1 << 30},
      {"end mark", 0, 69070},
  };
  for (const Case& c : cases) {
    // Each case starts from the good bytes, so the damages do not add up.
    std::vector<uint8_t> bad = good;
    putInt(bad, c.at ? c.at : bad.size() - 4, c.value);
    WriteBase(bad);
    EXPECT_EQ(RunMF({"&macros", "\\end"}, {}), 1) << c.what;
    EXPECT_TRUE(Has(terminal, "(Fatal base file error; I'm stymied)\n")) << c.what << terminal;
  }
}

TEST_F(BaseTest, AStringPoolTooSmallForTheBaseIsNamed) {
  MakeBase();
  // Lowered only after MakeBase, so that the dump succeeds and the load alone meets the small
  // pool.
  MFConfig::settings.poolsize = 3000;
  EXPECT_EQ(RunMF({"&macros", "\\end"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "---! Must increase the string pool size\n"
                            "(Fatal base file error; I'm stymied)\n"))
      << terminal;
}

TEST_F(BaseTest, AMissingBaseFallsBackToTheDefault) {
  MakeBase();
  EXPECT_EQ(RunMF({"&nothere", "\\end"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "Sorry, I can't find the base `nothere.base'; will try `plain.base'.\n"
                            "I can't find the default base file `plain.base'!\n"))
      << terminal;
  // The same base now stands under the default name. It must serve both a run whose named base is
  // missing and a run that names none; the hello and the working twice show that it was loaded.
  std::rename(File("macros.base").c_str(), File("plain.base").c_str());
  Source("x.mf", "show twice(5); end\n");
  EXPECT_EQ(RunMF({"&nothere", "x"}, {}), 0) << terminal;
  EXPECT_TRUE(Has(terminal, "(x.mf\nhello\n>> 10")) << terminal;
  EXPECT_EQ(RunMF({"x"}, {}), 0) << terminal;
  EXPECT_TRUE(Has(terminal, ">> 10")) << terminal;
}

TEST_F(BaseTest, TheBasesMemorySizeWinsOverASmallerConfiguration) {
  MakeBase();  // with main_memory 30000
  Source("x.mf", "show twice(5), sq(4); end\n");
  // One size below and one above that of the base. Both runs must load it and compute 2*5 and 4*4.
  for (int32_t memory : {10000, 60000}) {
    MFConfig::settings.mainmemory = memory;
    EXPECT_EQ(RunMF({"&macros", "x"}, {}), 0) << memory << terminal;
    EXPECT_TRUE(Has(terminal, ">> 10\n>> 16")) << memory << terminal;
  }
}

TEST_F(BaseTest, AnINIRunWithAnAmpersandLoadsTheBase) {
  MakeBase();
  // twice is defined only in the base, so the answer 4 shows that INI mode loaded it.
  EXPECT_EQ(RunMF({"--ini", "&macros", "\\show twice(2); end"}, {}), 0) << terminal;
  EXPECT_TRUE(Has(terminal, ">> 4")) << terminal;
}

TEST_F(BaseTest, DumpOutsideINIModeWritesNoFile) {
  MakeBase();
  // The run below names no base and is not an INI run, so it needs the default one to start.
  std::rename(File("macros.base").c_str(), File("plain.base").c_str());
  EXPECT_EQ(RunMF({"\\dump"}, {}), 0) << terminal;
  EXPECT_TRUE(Has(terminal, "(dump is performed only by INIMF)")) << terminal;
  // mfput is the job name of a run without an input file, so a dump would have used this name.
  EXPECT_FALSE(TestUtil::Exists(File("mfput.base")));
}

}  // namespace
