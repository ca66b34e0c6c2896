// The host layer: counted allocation and the leak check, the run's exit,
// argument access, the long-option parser and the tool run entries.
#include <cstring>

#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using MFTestUtil::Args;
using TestUtil::TerminalText;

// The base fixture zeroes totalbytes and disarms the failing allocation before a test, so the byte
// counts below can be absolute numbers.
class HostTest : public MFTestUtil::MFTest {};

// A main operation for the tool entries, chosen per test.
std::function<void()> toolBody;
// The tool entries are handed this plain function, which has no captures of its own. A test must
// therefore set toolBody before it calls an entry. The body stays set after the test, and one that
// captured locals by reference must not be called again once that test has returned.
void ToolMain() { toolBody(); }

TEST_F(HostTest, AllocatorCountsBytesAndResizes) {
  EXPECT_TRUE(MFHost::Guarded([] {
    void* a = MFHost::xmalloc(100);
    void* b = MFHost::xmalloc(28);
    EXPECT_EQ(MFHost::totalbytes, 128u);
    EXPECT_EQ(static_cast<uint8_t*>(a)[99], 0);  // blocks start zeroed
    std::memset(b, 7, 28);
    b = MFHost::xrealloc(b, 40);
    // A resize counts the change in size and not a second block: 128 - 28 + 40 = 140. Shrinking
    // the same block to 4 then gives 140 - 36 = 104.
    EXPECT_EQ(MFHost::totalbytes, 140u);
    EXPECT_EQ(static_cast<uint8_t*>(b)[27], 7);
    b = MFHost::xrealloc(b, 4);
    EXPECT_EQ(MFHost::totalbytes, 104u);
    MFHost::xfree(a);
    MFHost::xfree(b);
    // Resizing a null pointer acts as a fresh allocation. Both earlier blocks are gone by now, so
    // the total is just these 9 bytes.
    void* c = MFHost::xrealloc(nullptr, 9);
    EXPECT_EQ(MFHost::totalbytes, 9u);
    MFHost::xfree(c);
  }));
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(HostTest, FreeingNullEndsTheRun) {
  // Guarded returns false when its body ends the run, which lets the test carry on and look at the
  // message.
  EXPECT_FALSE(MFHost::Guarded([] { MFHost::xfree(nullptr); }));
  EXPECT_NE(TerminalText().find("Bug in xfree: pointer is NULL."), std::string::npos);
}

TEST_F(HostTest, FailedAllocationsReportTheirSize) {
  // A countdown of 1 makes the next allocation fail. The failure fires once: the xmalloc(8) below
  // succeeds without any reset, and the countdown has to be armed again for the resize.
  MFHost::FailAllocationAfter(1);
  EXPECT_FALSE(MFHost::Guarded([] { MFHost::xmalloc(4242); }));
  EXPECT_NE(TerminalText().find("Not enough memory to allocate 4242 bytes."), std::string::npos);
  void* block = nullptr;
  EXPECT_TRUE(MFHost::Guarded([&] { block = MFHost::xmalloc(8); }));
  MFHost::FailAllocationAfter(1);
  // The failing xrealloc leaves through the run's exit, so the assignment does not happen and
  // block still holds the old pointer.
  EXPECT_FALSE(MFHost::Guarded([&] { block = MFHost::xrealloc(block, 80); }));
  EXPECT_NE(TerminalText().find("Could not reallocate 80 bytes."), std::string::npos);
  MFHost::xfree(block);  // a failed resize leaves the block as it was
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(HostTest, CmdlineRefusesMissingArguments) {
  Args args{"gftype", "a.gf"};
  MFHost::argc = args.count();
  MFHost::argv = args.vector();
  // Index 0 is the program name, so with two entries 1 is the last valid index and 2 ends the run.
  EXPECT_STREQ(MFHost::cmdline(1), "a.gf");
  EXPECT_FALSE(MFHost::Guarded([] { MFHost::cmdline(2); }));
  EXPECT_NE(TerminalText().find("Oops; not enough arguments."), std::string::npos);
}

// Parses with the options "ini" (flag), "verbose" and "offset" (with an
// argument); returns what was seen, then the arguments left from optind.
std::string Parse(Args& args) {
  // Static because the static option table below keeps its address; it is cleared again on each
  // call.
  static int ini;
  ini = 0;
  // The entry with a flag pointer is reported as 0, the others as their letter. The entry with a
  // null name ends the table.
  static const MFHost::LongOption options[] = {{"ini", MFHost::noargument, &ini, 1},
                                               {"verbose", MFHost::noargument, nullptr, 'v'},
                                               {"verify", MFHost::noargument, nullptr, 'w'},
                                               {"offset", MFHost::requiredargument, nullptr, 'o'},
                                               {nullptr, 0, nullptr, 0}};
  // The parser keeps its position between calls, so without this reset a new vector would be read
  // from where the last one ended.
  MFHost::ResetOptionParser();
  std::string seen;
  for (;;) {
    int c = MFHost::getoptlongonly(args.count(), args.vector(), options, nullptr);
    if (c == -1) break;
    // Errors come back as '?' and fall into the last branch, so they show up in the result like an
    // option letter.
    if (c == 0) seen += "ini ";
    else if (c == 'o') seen += std::string("offset=") + MFHost::optarg + " ";
    else seen += std::string(1, char(c)) + " ";
  }
  // optind is read after the parser has returned -1. By then plain arguments have been moved
  // behind the options: "x --ini" leaves x after the bar.
  seen += "|";
  for (int i = MFHost::optind; i < args.count(); ++i) seen += std::string(" ") + args.vector()[i];
  return seen;
}

// One dash works like two, and a prefix is enough if it fits a single option: -verb can only be
// verbose, while -ver also fits verify. A lone -- ends the options, so the -ini after it stays an
// argument.
TEST_F(HostTest, LongOptionParserFollowsLongOnlyRules) {
  struct Case {
    std::initializer_list<std::string> args;
    const char* expected;
  } cases[] = {
      {{"mf", "--ini"}, "ini |"},
      {{"mf", "-ini"}, "ini |"},
      {{"mf", "-i"}, "ini |"},
      {{"mf", "x", "--ini", "y z"}, "ini | x y z"},
      {{"mf", "-verbose", "-offset", "12pt", "a.gf"}, "v offset=12pt | a.gf"},
      {{"mf", "a.gf", "--offset=3"}, "offset=3 | a.gf"},
      {{"mf", "--verb", "--", "-ini"}, "v | -ini"},
      {{"mf", "-ver", "x"}, "? | x"},  // ambiguous: verbose or verify
      {{"mf", "-bogus"}, "? |"},
      {{"mf", "-ini=1"}, "? |"},
      {{"mf", "x", "-offset"}, "? | x"},
  };
  for (const Case& c : cases) {
    Args args(c.args);
    // The label is read after parsing, which reorders the vector in place, so it can name an
    // option that stood later in the list.
    EXPECT_EQ(Parse(args), c.expected) << args.vector()[1];
  }
  std::string text = TerminalText();
  EXPECT_NE(text.find("mf: option `-ver' is ambiguous"), std::string::npos);
  EXPECT_NE(text.find("mf: unrecognized option `-bogus'"), std::string::npos);
  EXPECT_NE(text.find("mf: option `-ini' doesn't allow an argument"), std::string::npos);
  EXPECT_NE(text.find("mf: option `-offset' requires an argument"), std::string::npos);
}

TEST_F(HostTest, GFtypeEntryWritesBannerAndReport) {
  TestUtil::WriteFile(File("x.300gf"), "GF");
  // The body reads argc and argv through cmdline, so it relies on the entry having stored them
  // first. It takes the last argument for both files; x.300gf gives x.typ because the old
  // extension is replaced.
  toolBody = [] {
    MFFiles::gffile = MFFiles::xopenfile("", MFHost::cmdline(MFHost::argc - 1), "GF");
    MFFiles::typfile = MFFiles::createtypfile(MFHost::cmdline(MFHost::argc - 1), "typ");
    std::fputs("report\n", MFFiles::typfile);
  };
  Args args{"gftype", "x.300gf"};
  // Starts at -1 so that a 0 afterwards proves that the entry stored a result.
  int32_t result = -1;
  MFHost::RunGFtype(args.count(), args.vector(), result, ToolMain);
  EXPECT_EQ(result, 0);
  // Compared whole, so an extra line such as a leak report would fail the test too.
  EXPECT_EQ(TerminalText(),
            "This is GFtype, Version 3.1\nInput file: x.300gf\nOutput file: x.typ\n");
  EXPECT_EQ(MFFiles::gffile, nullptr);  // closed by the entry
  EXPECT_EQ(MFFiles::typfile, nullptr);
  EXPECT_EQ(TestUtil::ReadFile(File("x.typ")), "report\n");
}

TEST_F(HostTest, ToolEntryFailsCleanlyOnMissingInput) {
  // xopenfile ends the run here, so the entry has to turn that exit into result 1 and still clean
  // up. The banner comes before the body and is printed all the same.
  toolBody = [] { MFFiles::pkfile = MFFiles::xopenfile("", MFHost::cmdline(1), "PK"); };
  Args args{"pktype", "missing.pk"};
  int32_t result = -1;
  MFHost::RunPKtype(args.count(), args.vector(), result, ToolMain);
  EXPECT_EQ(result, 1);
  std::string text = TerminalText();
  EXPECT_NE(text.find("This is PKtype, Version 2.3"), std::string::npos);
  EXPECT_NE(text.find("PK file `missing.pk' not found."), std::string::npos);
  EXPECT_EQ(text.find("Output file"), std::string::npos);
  EXPECT_EQ(text.find("leak"), std::string::npos);
}

TEST_F(HostTest, ToolEntryReportsLeaks) {
  // Kept outside the body so that the block can be freed once the entry has reported it.
  void* leaked = nullptr;
  toolBody = [&] { leaked = MFHost::xmalloc(10); };
  Args args{"gftopk", "a.gf"};
  int32_t result = -1;
  MFHost::RunGFtoPK(args.count(), args.vector(), result, ToolMain);
  // A leak is reported but does not change the result.
  EXPECT_EQ(result, 0);
  EXPECT_NE(TerminalText().find("Bug: memory leak of 10 bytes!"), std::string::npos);
  MFHost::xfree(leaked);
}

TEST_F(HostTest, GFtoPKHasItsRowCounts) {
  toolBody = [] {
    EXPECT_EQ(MFHost::gfpkmaxrow, 100000);
    // Indexes run from 0 to gfpkmaxrow inclusive, which takes 100001 entries of 4 bytes, 400004 in
    // all. The write below touches the last one.
    EXPECT_EQ(MFHost::blocksize(MFHost::row), 100001u * 4);
    MFHost::row[MFHost::gfpkmaxrow] = 1;
  };
  Args args{"gftopk", "a.gf"};
  int32_t result = -1;
  MFHost::RunGFtoPK(args.count(), args.vector(), result, ToolMain);
  EXPECT_EQ(result, 0);
  // The entry frees the array and also clears the pointer, so no stale address is left for a later
  // run.
  EXPECT_EQ(MFHost::row, nullptr);
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(HostTest, GFtoDVIAllocationFailureFreesWhatWasMade) {
  bool ran = false;
  toolBody = [&] { ran = true; };
  MFHost::FailAllocationAfter(11);  // the string starts, after nine label arrays and the pool
  Args args{"gftodvi", "a.gf"};
  int32_t result = -1;
  MFHost::RunGFtoDVI(args.count(), args.vector(), result, ToolMain);
  // The tables are made before the body is called, so a failure there means that the body does not
  // run at all.
  EXPECT_FALSE(ran);
  EXPECT_EQ(result, 1);
  std::string text = TerminalText();
  EXPECT_NE(text.find("Not enough memory to allocate 4404 bytes."), std::string::npos);
  EXPECT_EQ(text.find("leak"), std::string::npos);
  // The ten blocks made before the failure have been given back, and their pointers cleared as
  // well.
  EXPECT_EQ(MFHost::totalbytes, 0u);
  EXPECT_EQ(MFHost::gd.xl, nullptr);
}

}  // namespace
