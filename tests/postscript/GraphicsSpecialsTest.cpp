// The graphics specials of tpic and emTeX: the PostScript each writes at
// the page position, its messages, and emTeX's bitmap pictures decoded
// from PCX, MSP and BMP files of our own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "postscript/Bitmaps.h"
#include "postscript/DVIPS.h"
#include "postscript/Specials.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/TestUtil.h"

namespace {

// A special given at the pixel position (h, v) of the page.
struct Step {
  int32_t h, v;
  std::string text;
};

// The tests call SetUp and TearDown by hand inside their loops, so one test can run many cases,
// each on a state set up anew. Calls of Convert with no SetUp between them share the state s, and
// some tests depend on that.
class SpecialOutputTest : public RunConverter::StateTest {
 protected:
  void SetUp() override {
    RunConverter::StateTest::SetUp();
    // The resolution settles the numbers expected below: at 300 dots an inch, 1000 milli-inches
    // are 300 pixels and a point of 1/72.27 inch is 4.15, printed as 4.2.
    s->mag = 1000;
    s->actualdpi = s->vactualdpi = 300;
  }
  // Feeds the specials to the page conversion as a packet would, and
  // answers the PostScript written with all runs of white space made one
  // blank.
  std::string Convert(const std::vector<Step>& steps) {
    // The position is set before each special because a step may stand anywhere on the page. The
    // steps must run in order, since path points, shades and em: points are kept in the state
    // until a later special uses them.
    for (const Step& st : steps) {
      s->hh = st.h;
      s->vv = st.v;
      auto* bytes = reinterpret_cast<const unsigned char*>(st.text.data());
      Specials::dospecial(*s, {bytes, st.text.size()});
    }
    std::string out, raw = output();
    for (char c : raw) {
      // Only blanks and newlines count as white space; a tab or carriage return would stay in the
      // text and make the comparison fail.
      bool white = c == ' ' || c == '\n';
      // A newline is stored as a blank, so looking at the last character kept is enough to drop
      // the rest of a run. The empty test drops white space at the start.
      if (white && (out.empty() || out.back() == ' ')) continue;
      out += white ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
};

// Paths of milli-inches from the position (100, 200) at 300 dots an inch:
// a milli-inch is 0.3 pixels.
std::vector<Step> Path(std::vector<std::string> points, const std::string& draw) {
  std::vector<Step> steps;
  // The points are offsets from the position, so all are given at the same one: "1000 0" becomes
  // 100 + 300 = 400 across and 200 down.
  for (const std::string& p : points) steps.push_back({100, 200, "pa " + p});
  steps.push_back({100, 200, draw});
  return steps;
}

// Takes the first list by value, so the steps are joined in a copy and the caller's list is
// unchanged.
std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(SpecialOutputTest, EachGraphicsSpecialWritesItsPostScript) {
  // The last point repeats the first, and that makes the path closed; corner has the same points
  // without the return, for the open paths and the splines.
  const std::vector<std::string> square = {"0 0", "1000 0", "1000 1000", "0 0"};
  const std::vector<std::string> corner = {"0 0", "1000 0", "1000 1000"};
  // Worked numbers: "da 0.1" asks for 30 pixels, which divides a 300 pixel line into 10, an even
  // count. Nine pieces would be 33.33 long and eleven 27.27, and the latter is nearer 30. For "dt
  // 0.1", eleven dots of 2 and ten gaps of 27.80 fill the 300. The spline runs straight to the
  // midpoint (250, 200), curves to the midpoint (400, 350) and ends straight at (400, 500). The
  // picture's 8 pixels at 300 dots are 8 * 72 / 300 = 1.92 units wide.
  struct Case {
    // Also the key into the debugged map, so a case renamed here must be renamed there; otherwise
    // its debug lines are compared with an empty text.
    const char* what;
    std::vector<Step> steps;
    std::string postscript;  // the whole output, blanks normalised
    std::string terminal;    // a message that must appear, or ""
  } cases[] = {
      {"pen size in pixels", {{0, 0, "pn 20"}}, "6 setlinewidth", ""},
      {"closed path", Path(square, "fp"), "np 100 200 a 400 200 li 400 500 li closepath st", ""},
      {"shaded open path is closed for the fill",
       Then({{0, 0, "sh 0.25"}}, Path(corner, "fp")),
       "0.750 setgray np 100 200 a 400 200 li 400 500 li closepath fil 0 setgray "
       "np 100 200 a 400 200 li 400 500 li st",
       "Attempt to fill a non-closed path"},
      {"invisible white fill", Then({{0, 0, "wh"}}, Path(square, "ip")),
       "1 setgray np 100 200 a 400 200 li 400 500 li closepath fil 0 setgray", ""},
      {"one point is no path", Path({"0 0"}, "fp"), "", "Path less than 2 points - ignored"},
      {"dashes: an even count gets the spacing nearer the dash",
       Path({"0 0", "1000 0"}, "da 0.1"),
       "np [ 27.27 ] 0 setdash 100 200 a 400 200 li st [] 0 setdash [] 0 setdash", ""},
      {"dots: the pen and the gap", Path({"0 0", "1000 0"}, "dt 0.1"),
       "np [ 2 27.80 ] 0 setdash 100 200 a 400 200 li st [] 0 setdash [] 0 setdash", ""},
      {"dash of zero", Path({"0 0", "1000 0"}, "da 0"), "", "Length of dash/dot cannot be negative"},
      {"spline through the midpoints", Path(corner, "sp"),
       "np 100 200 a 150 0 rl 100 0 150 50 150 150 rc 400 500 li st", ""},
      {"dashed spline", Path(corner, "sp 0.1"),
       "[ 30 ] 0 setdash np 100 200 a 150 0 rl 100 0 150 50 150 150 rc 400 500 li st [] 0 setdash", ""},
      {"spline of one point keeps it", Then(Path({"0 0"}, "sp"), Path({"1000 0"}, "fp")),
       "np 100 200 a 400 200 li st", "Spline less than two points - ignored"},
      {"half circle", {{100, 200, "ar 0 0 1000 1000 0 3.14159265"}}, "np 100 200 300 0.00 180.00 arc st", ""},
      {"half ellipse", {{100, 200, "ar 0 0 1000 500 0 3.14159265"}},
       "np 100 200 300 150 0.00 180.00 ellipse st", ""},
      {"equal angles draw a dot", {{100, 200, "ar 0 0 1000 1000 0 0"}}, "np 400 200 a 401 201 li st", ""},
      {"texture shade fills an invisible arc",
       {{0, 0, "tx 00FF"}, {100, 200, "ia 0 0 1000 1000 0 3.14159265"}},
       "np 100 200 300 0.00 180.00 arc fil 0 setgray", ""},
      {"bad arc", {{0, 0, "ar 1 2 x"}}, "", "Illegal arc specification"},
      {"bad pen", {{0, 0, "pn x"}}, "", "Illegal .ps command format"},
      {"shade out of range keeps the grey", {{0, 0, "sh 2"}}, "0.500 setgray", "Invalid shade level"},
      // The em: specials first bring the interpreter to their position.
      {"line width of a point", {{0, 0, "em:linewidth 1pt"}}, "4.2 setlinewidth", ""},
      {"unknown width unit", {{0, 0, "em:linewidth 1xx"}}, "", "Unknown em: special width"},
      {"line between points",
       {{100, 200, "em:point 1"}, {400, 200, "em:point 2"}, {0, 0, "em:line 1,2"}},
       "100 200 a 300 w 0 0 a np 100 200 a 400 200 li st", ""},
      {"line of its own width",
       {{100, 200, "em:point 1"}, {400, 200, "em:point 2"}, {0, 0, "em:line 1h, 2v, 2pt"}},
       "100 200 a 300 w 0 0 a np currentlinewidth 8.3 setlinewidth 100 200 a 400 200 li st setlinewidth", ""},
      {"pen moves and draws", {{100, 200, "em:moveto"}, {400, 500, "em:lineto"}},
       "100 200 a 400 500 a np 100 200 a 400 500 li st", ""},
      {"message", {{0, 0, "em:message hello there"}}, "", "hello there"},
      {"unknown command", {{0, 0, "em:bogus 1"}}, "", "Unknown em: command (em:bogus 1) in \\special will be ignored"},
      {"picture of its own size", {{100, 200, "em:graph dot.msp"}},
       "100 200 a @beginspecial @setspecial %%BeginDocument: em:graph dot.msp 1.92 0.24 scale /picstr 1 string def "
       "8 1 1 [ 8 0 0 -1 0 0 ] {currentfile picstr readhexstring pop} image 5A %%EndDocument @endspecial",
       "<dot.msp>"},
  };
  // With specials debugged, each case lists what it does on the terminal
  // besides its messages (and a line for each special read); the
  // PostScript is the same.
  const std::map<std::string, std::string> debugged = {
      {"shaded open path is closed for the fill",
       "flushpath(1): hh=100, vv=200, x=0, y=0, xPS=100, yPS=200\n"
       "flushpath(2): hh=100, vv=200, x=1000, y=0, xPS=400, yPS=200\n"
       "flushpath(3): hh=100, vv=200, x=1000, y=1000, xPS=400, yPS=500\n"},
      {"invisible white fill",
       "flushpath(1): hh=100, vv=200, x=0, y=0, xPS=100, yPS=200\n"
       "flushpath(2): hh=100, vv=200, x=1000, y=0, xPS=400, yPS=200\n"
       "flushpath(3): hh=100, vv=200, x=1000, y=1000, xPS=400, yPS=500\n"
       "flushpath(4): hh=100, vv=200, x=0, y=0, xPS=100, yPS=200\n"},
      {"line width of a point", "em special: Linewidth set to 4.2 dots\n"},
      {"line between points",
       "em special: Point 1 is 100,200\nem special: Point 2 is 400,200\n"
       "em special: Line from point 1 to point 2\n"},
      {"line of its own width",
       "em special: Point 1 is 100,200\nem special: Point 2 is 400,200\n"
       "em special: Line from point 1 to point 2\nem special: Linewidth temporarily set to 8.3 dots\n"},
      {"pen moves and draws", "em special: moveto 100,200\nem special: lineto 400,500\n"},
      {"picture of its own size",
       "<dot.msp\nem:graph: dot.msp width  8 pixels scaled to 8.0 pixels\n"
       "em:graph: dot.msp height 1 pixels scaled to 1.0 pixels\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both live across the two runs of a case: plain is filled by the run without debugging and
    // then used to sift the terminal text of the debugged run. The order false, true is therefore
    // needed.
    std::string plain, listed;
    for (bool debug : {false, true}) {
      // The framework has already called SetUp once and will call TearDown at the end, so calling
      // them in this order keeps the pairs matched while clearing what the previous run left
      // behind.
      TearDown();
      SetUp();
      // A plain MSP picture of 8 by 1 pixels.
      TestUtil::WriteFile(tmp.File("dot.msp"), std::string("DanM\x08\0\x01\0", 8) + std::string(24, '\0') + "\x5A");
      // Must follow SetUp, which is run again for both passes; the first pass keeps the flag as
      // SetUp leaves it.
      if (debug) s->debug_flag = Specials::kDebugSpecials;
      std::string ps = Convert(c.steps);
      EXPECT_EQ(ps, c.postscript);
      std::string term = TestUtil::TerminalText();
      if (!debug) {
        plain = term;
        // An empty entry means that the message is not checked, not that the terminal must be
        // silent. Otherwise the text may stand anywhere in the output.
        if (!c.terminal.empty()) {
          EXPECT_NE(term.find(c.terminal), std::string::npos) << term;
        }
        continue;
      }
      // The debugged terminal less the plain one's lines, in order, and
      // the lines naming each special.
      size_t named = 0, at = 0;
      // Goes through whole lines only; text after the last newline is not looked at. That is why
      // the picture case expects "<dot.msp" with its newline but no closing bracket.
      for (size_t pos = 0, end; (end = term.find('\n', pos)) != std::string::npos; pos = end + 1) {
        std::string line = term.substr(pos, end - pos + 1);
        // The line must match plain at the place reached so far, not just anywhere, so messages
        // that change their order under debugging end up in listed and fail the test. The index at
        // grows only by matched lengths, so it never passes the end of plain.
        size_t mine = plain.compare(at, line.size(), line) == 0 ? at : std::string::npos;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. It comes before the use of mine, so such a line never moves the place in
        // plain.
        if (line.rfind("Processing special: ", 0) == 0) {
          ++named;
        } else if (mine != std::string::npos) {
          at += line.size();
        } else {
          listed += line;
        }
      }
      // One naming line is expected for each step, so a special that is skipped or read twice
      // shows up here.
      EXPECT_EQ(named, c.steps.size()) << term;
    }
    auto d = debugged.find(c.what);
    // A case without an entry in the map must list nothing extra, so new debug output in any case
    // fails until it is entered there.
    EXPECT_EQ(listed, d == debugged.end() ? "" : d->second);
  }
}

TEST_F(SpecialOutputTest, BrokenPathsAndMissingPointsEndTheRun) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* message;
  } cases[] = {
      {"a path point without numbers", {{0, 0, "pa 1 x"}}, "! Malformed path expression"},
      {"a line to a point of no page", {{0, 0, "em:point 1"}, {0, 0, "em:line 1,3"}}, "!em: point 3 not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The exception leaves the conversion halfway, so the next case, and the point count below,
    // start from a new state.
    EXPECT_THROW(Convert(c.steps), DVIPS::Failure);
    EXPECT_NE(TestUtil::TerminalText().find(c.message), std::string::npos) << TestUtil::TerminalText();
  }
  TearDown();
  SetUp();
  std::vector<Step> many;
  // No drawing special follows, so the points pile up in the state: 599 are accepted, and the
  // single one in the next call, the 600th, ends the run.
  for (int i = 0; i < 599; ++i) many.push_back({0, 0, "pa 1 1"});
  EXPECT_NO_THROW(Convert(many));
  EXPECT_THROW(Convert({{0, 0, "pa 1 1"}}), DVIPS::Failure);
  EXPECT_NE(TestUtil::TerminalText().find("! Too many points"), std::string::npos);
}

// A keyword special's bad value is reported once, though the special's
// kind is told by its first key; twenty reports reach the limit.
TEST_F(SpecialOutputTest, AKeywordSpecialsErrorsAreCountedOnce) {
  Convert({{0, 0, "hsize=abc vsize=36"}});
  const std::string said = TestUtil::TerminalText();
  const std::string bad = "Non-numeric value (abc) given for keyword hsize";
  // Has to be an ASSERT: if the text were missing, find would give npos, and npos + 1 wraps to 0,
  // so the next check would search from the start and pass.
  ASSERT_NE(said.find(bad), std::string::npos) << said;
  EXPECT_EQ(said.find(bad, said.find(bad) + 1), std::string::npos) << said;
  // With the missing file, two errors a special: the twentieth, in the
  // tenth special, reaches the limit.
  std::vector<Step> more(8, {0, 0, "hsize=abc"});
  // There is no SetUp between the calls, so the error count carries on: one special above and
  // eight here make nine, or 18 errors. The limit message must not have appeared yet; the next
  // special brings the count to 20.
  Convert(more);
  EXPECT_EQ(TestUtil::TerminalText().find("more errors in special"), std::string::npos);
  Convert({{0, 0, "hsize=abc"}});
  EXPECT_NE(TestUtil::TerminalText().find("more errors in special, being ignored . . ."), std::string::npos);
}

// Figures of outside converters are looked for along the picture folders
// and named with the command that would convert them; none is run.
TEST_F(SpecialOutputTest, ConverterFiguresAreSearchedAndNamed) {
  // Built once, before the loop, so the expected texts hold only while tmp keeps the same path
  // through TearDown and SetUp.
  const std::string found = tmp.path() + "/pic.iff";
  struct Case {
    const char* special;
    // The output name is added to the named command only when it is a real file name: "out.ps"
    // appears after the figure, while "-" adds nothing.
    std::string oname, said;
  } cases[] = {
      {"ifffile=gone.iff", "", " couldn't open gone.iff\n"},
      {"ifffile=pic.iff", "", " [" + found + "\n! not supported: iff2ps -f " + found + "\n]"},
      {"tekfile=pic.iff", "out.ps", " [" + found + "\n! not supported: tek2ps -f " + found + " out.ps\n]"},
      {"TEKFILE=pic.iff", "-", " [" + found + "\n! not supported: tek2ps -f " + found + "\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.special);
    TearDown();
    SetUp();
    s->pictpath = tmp.path() + "/";
    TestUtil::WriteFile(tmp.File("pic.iff"), "IFF");
    s->oname = c.oname;
    const std::string ps = Convert({{0, 0, c.special}});
    // Compares the whole terminal text, so any additional message fails the case, unlike the
    // searches for a part used in the tests above.
    EXPECT_EQ(TestUtil::TerminalText(), c.said);
    // The figure's frame is written with nothing inside, both for a file that is not found and for
    // one that is found but not converted.
    EXPECT_NE(ps.find("@beginspecial @setspecial @endspecial"), std::string::npos) << ps;
  }
}

// ---- Bitmap pictures ----

void Put16(std::string& f, uint32_t v) {
  // The low byte goes first, as these formats store numbers: 0x1234 is written as 34 12. Anything
  // above 16 bits is dropped.
  f += static_cast<char>(v & 255);
  f += static_cast<char>(v >> 8 & 255);
}
void Put32(std::string& f, uint32_t v) {
  Put16(f, v & 0xFFFF);
  Put16(f, v >> 16);
}

// A BMP file: the headers, the palette (blue, green, red, 0) and the data.
std::string BMP(int32_t width, int32_t height, int bits, uint32_t compression, const std::vector<uint32_t>& palette,
                const std::string& data, uint32_t used = 0) {
  std::string f = "BM";
  // The data follow the 14-byte file header, the 40-byte info header and four bytes a colour; with
  // two colours they start at 14 + 40 + 8 = 62. The data are added as given, so callers pad the
  // rows to four bytes themselves.
  uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(palette.size());
  Put32(f, offset + static_cast<uint32_t>(data.size()));
  Put32(f, 0);
  Put32(f, offset);
  Put32(f, 40);
  Put32(f, static_cast<uint32_t>(width));
  // A negative height marks rows stored from the top. The cast keeps its bits, so -2 is written as
  // 0xFFFFFFFE and reads back as -2.
  Put32(f, static_cast<uint32_t>(height));
  Put16(f, 1);
  Put16(f, static_cast<uint32_t>(bits));
  Put32(f, compression);
  for (int i = 0; i < 3; ++i) Put32(f, 0);
  // Zero means the full palette for the bit depth, such as 256 colours at 8 bits. A case with a
  // shorter palette gives its real count, and one gives 1000 to be refused.
  Put32(f, used);
  Put32(f, 0);
  for (uint32_t c : palette) Put32(f, c);
  return f + data;
}

// A PCX file of one plane: version, bits per pixel, size, bytes per line.
std::string PCX(int version, int bits, int width, int height, int perline, const std::string& data) {
  std::string f(128, '\0');
  f[0] = 10;
  f[1] = static_cast<char>(version);
  f[2] = 1;
  f[3] = static_cast<char>(bits);
  std::string xy;
  Put16(xy, 0);
  Put16(xy, 0);
  // The header holds the first and last pixel, both included, so the last is one less than the
  // size: 8 by 2 is stored as 0, 0, 7, 1.
  Put16(xy, static_cast<uint32_t>(width - 1));
  Put16(xy, static_cast<uint32_t>(height - 1));
  f.replace(4, 8, xy);
  f[65] = 1;
  // Only the low byte of the line length is written and the high one stays 0, so perline must be
  // below 256.
  f[66] = static_cast<char>(perline);
  return f + data;
}

std::string MSP(const char* key, int width, int height, const std::string& data) {
  std::string f = key;
  Put16(f, static_cast<uint32_t>(width));
  Put16(f, static_cast<uint32_t>(height));
  // Fills the rest of the 32-byte header with zeros. For the "LinS" key, the data must then begin
  // with a table of two-byte row lengths, before the rows themselves.
  f.resize(32, '\0');
  return f + data;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool Decode(const std::vector<uint8_t>& file, Bitmaps::Picture& pic, Bitmaps::Failure& why) {
  // Only the BMP reader takes the notes, and they are dropped here, so these tests check the rows
  // and the failure message but not the notes.
  std::string notes;
  switch (Bitmaps::Recognise(file)) {
    case Bitmaps::Format::kPCX: return Bitmaps::ReadPCX(file, pic, why);
    case Bitmaps::Format::kMSP: return Bitmaps::ReadMSP(file, pic, why);
    case Bitmaps::Format::kBMP: return Bitmaps::ReadBMP(file, pic, why, notes);
    default: why.message = "not recognised"; return false;
  }
}

const uint32_t kWhite = 0xFFFFFF, kBlack = 0;

// Pictures of our own in each format, with their rows from the top (a set
// bit white, unused bits of the last byte set).
struct PictureCase {
  const char* what;
  std::string file;
  // The size as decoded, so the height is positive even for the BMP written with height -2.
  int32_t width, height;
  std::vector<uint8_t> rows;
};

std::vector<PictureCase> Pictures() {
  std::vector<uint32_t> grey256(256, kBlack);
  // Index 200 is the byte 0xC8 in the run data below; any other index, such as 5, is black.
  grey256[200] = kWhite;
  // BMP rows are stored from the bottom. In the first picture FF C0 is the lower row and C0 00 the
  // upper; inverted, the upper becomes 3F FF and comes first. In the 8-bit runs, 04 C8 is four
  // white pixels, and the upper row is one white pixel and then the three literals 05 C8 05, so
  // 1010 with four unused bits set gives AF. In the PCX, C2 F0 is two bytes of F0, but only the
  // first byte of each two-byte line is inside the 8 pixel width.
  return {
      {"1-bit BMP with white first is inverted",
       BMP(10, 2, 1, 0, {kWhite, kBlack}, std::string("\xFF\xC0\0\0\xC0\0\0\0", 8)), 10, 2,
       {0x3F, 0xFF, 0x00, 0x3F}},
      {"top-down 1-bit BMP", BMP(8, -2, 1, 0, {kBlack, kWhite}, std::string("\x0F\0\0\0\xF0\0\0\0", 8)), 8, 2,
       {0x0F, 0xF0}},
      {"8-bit BMP in runs whose colour 200 is white",
       BMP(4, 2, 8, 1, grey256, std::string("\x04\xC8\0\0\x01\xC8\0\x03\x05\xC8\x05\0\0\x01", 14)), 4, 2,
       {0xAF, 0xFF}},
      {"4-bit BMP", BMP(4, 1, 4, 0, {kBlack, kWhite}, std::string("\x01\x10\0\0", 4), 2), 4, 1, {0x6F}},
      {"24-bit BMP", BMP(2, 1, 24, 0, {}, std::string("\xFF\xFF\xFF\x00\x00\x00\0\0", 8)), 2, 1, {0xBF}},
      {"PCX in runs", PCX(3, 1, 8, 2, 2, std::string("\xC2\xF0\x0F\xC1\xAA", 5)), 8, 2, {0xF0, 0x0F}},
      {"short PCX data leaves black", PCX(3, 1, 8, 2, 2, std::string("\xC2\xF0", 2)), 8, 2, {0xF0, 0x00}},
      {"MSP in runs", MSP("LinS", 16, 2, std::string("\x03\0\x03\0\0\x02\xAA\x02\x12\x34", 10)), 16, 2,
       {0xAA, 0xAA, 0x12, 0x34}},
      {"MSP run past its row ends the row", MSP("LinS", 8, 1, std::string("\x02\0\x05\x12\x34\x56\x78\x9A", 8)),
       8, 1, {0x12}},
      {"plain MSP", MSP("DanM", 8, 1, "\x5A"), 8, 1, {0x5A}},
  };
}

TEST(BitmapsTest, PicturesOfEachFormatDecodeToTheirRows) {
  for (const PictureCase& c : Pictures()) {
    SCOPED_TRACE(c.what);
    Bitmaps::Picture pic;
    Bitmaps::Failure why;
    // Stops the test on a refusal, as the picture's fields would mean nothing afterwards.
    ASSERT_TRUE(Decode(Bytes(c.file), pic, why)) << why.message;
    EXPECT_EQ(pic.width, c.width);
    EXPECT_EQ(pic.height, c.height);
    EXPECT_EQ(pic.rows, c.rows);
  }
}

TEST(BitmapsTest, BadFilesAreRefusedWithTheirMessage) {
  std::string pcx = PCX(3, 1, 8, 2, 2, "");
  // A thousand rows call for a table of 2000 bytes, far more than follows the header.
  std::string tallmsp = MSP("LinS", 8, 1000, "\x01\0");
  // Each file is spoilt in one respect, so that the check meant for it is the one that answers.
  // The last two differ only in the colour count: 1000 is refused as a number, while 0 stands for
  // 256 entries that the file does not hold.
  struct Case {
    const char* what;
    std::string file;
    std::string message;
  } cases[] = {
      {"PCX header cut short", pcx.substr(0, 100), "Unable to Read Valid PCX Header"},
      {"PCX of two bits a pixel", PCX(3, 2, 8, 2, 2, ""), "Unable to Decode this PCX file"},
      {"PCX wider than taken", PCX(3, 1, 40000, 2, 2, ""), "impossible size"},
      {"MSP header cut short", MSP("DanM", 8, 1, "").substr(0, 20), "Unable to Read Valid MSP Header"},
      {"MSP row table cut short", tallmsp, "Unable to Read Valid MSP Header"},
      {"BMP header cut short", "BM\x01\x02", "Unable to Read Valid BMP Header"},
      {"BMP info cut short", BMP(8, 1, 1, 0, {}, "").substr(0, 30), "Unable to Read Valid BMP Info"},
      {"RLE8 of 4 bits", BMP(8, 1, 4, 1, {}, ""), "Can't do BMP RLE8 with 4 bits per pixel"},
      {"RLE4 of 8 bits", BMP(8, 1, 8, 2, {}, ""), "Can't do BMP RLE4 with 8 bits per pixel"},
      {"unknown compression", BMP(8, 1, 1, 3, {}, ""), "Unknown BMP compression"},
      {"empty picture", BMP(0, 1, 1, 0, {kBlack, kWhite}, ""), "impossible size"},
      {"more than 256 colours", BMP(8, 1, 8, 0, {}, "", 1000), "more than 256 colours"},
      {"palette past the end", BMP(8, 1, 8, 0, {}, ""), "Unable to Read Valid BMP Info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmaps::Picture pic;
    Bitmaps::Failure why;
    EXPECT_FALSE(Decode(Bytes(c.file), pic, why));
    EXPECT_NE(why.message.find(c.message), std::string::npos) << why.message;
  }
}

// Every prefix of every picture, and each with single bytes changed, is
// read or refused without reading outside the file.
TEST(BitmapsTest, DamagedPicturesNeverReadOutsideTheFile) {
  for (const PictureCase& c : Pictures()) {
    SCOPED_TRACE(c.what);
    // Runs from the empty file up to and including the whole one. Bytes makes a vector of exactly
    // n bytes, so a read past the cut is also past the vector, where a memory checker can see it.
    for (size_t n = 0; n <= c.file.size(); ++n) {
      Bitmaps::Picture pic;
      Bitmaps::Failure why;
      if (Decode(Bytes(c.file.substr(0, n)), pic, why)) {
        // A cut file may still be accepted, as short PCX data are; the rows must then have their
        // full size all the same, since users of the picture index them by width and height.
        EXPECT_EQ(pic.rows.size(), pic.rowbytes() * static_cast<size_t>(pic.height));
      }
    }
    for (size_t i = 0; i < c.file.size(); ++i)
      for (uint8_t v : {0x00, 0x7F, 0xFF}) {
        // A new copy for each value keeps the damage to a single byte. The values 0x00, 0x7F and
        // 0xFF push sizes, counts and offsets to zero or to large and negative numbers.
        std::vector<uint8_t> f = Bytes(c.file);
        f[i] = v;
        Bitmaps::Picture pic;
        Bitmaps::Failure why;
        if (Decode(f, pic, why)) {
          EXPECT_EQ(pic.rows.size(), pic.rowbytes() * static_cast<size_t>(pic.height));
        }
      }
  }
}

}  // namespace
