#include "support/DVIDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/util/DviBuilder.h"

namespace {

using ByteReader::Cursor;
using Bytes = std::vector<uint8_t>;
namespace F = DVIFormat;

// Writes each command it is handed as one line of text.
struct Recorder : DVIDecoder::Visitor {
  std::vector<std::string> lines;
  void Add(std::string s) { lines.push_back(std::move(s)); }
  void Char(uint32_t c, bool move) { Add((move ? "set " : "put ") + std::to_string(c)); }
  void Rule(int32_t a, int32_t b, bool move) {
    Add((move ? "setrule " : "putrule ") + std::to_string(a) + " " + std::to_string(b));
  }
  void Nop() { Add("nop"); }
  void Push() { Add("push"); }
  void Pop() { Add("pop"); }
  void Move(const DVIDecoder::Motion& m) {
    const char* reg[] = {"", " w", " x", " y", " z"};
    Add(std::string(m.down ? "down" : "right") + reg[int(m.reg)] +
        (m.given ? " " + std::to_string(m.amount) : std::string(" again")));
  }
  void Font(int32_t n) { Add("font " + std::to_string(n)); }
  void Special(std::span<const uint8_t> t) { Add("special " + std::string(t.begin(), t.end())); }
  void Define(const DVIDecoder::FontDef& d) {
    Add("define " + std::to_string(d.number) + " " + d.Area() + ":" + d.Name() + " " +
        std::to_string(d.checksum) + " " + std::to_string(d.scaledsize) + " " + std::to_string(d.designsize));
  }
  void Eop() { Add("eop"); }
};

// A number of n bytes, big-endian.
void Put(Bytes& b, int64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

// A page with every command in each of its forms, its eop and a byte
// after it.
Bytes EveryCommandPage() {
  Bytes b = {'A', F::kSet1, 200, F::kSet1 + 1, 0x01, 0x02, F::kPut1, 'B'};
  b.push_back(F::kSetRule), Put(b, 10, 4), Put(b, -20, 4);
  b.push_back(F::kPutRule), Put(b, 30, 4), Put(b, 40, 4);
  b.insert(b.end(), {F::kNop, F::kPush, F::kRight1, 0xFF, F::kW1 + 1, 0x01, 0x00, F::kW0});
  b.insert(b.end(), {F::kX1, 5, F::kX0, F::kDown1 + 2, 0xFF, 0xFF, 0xFE, F::kY1, 7, F::kY0});
  b.push_back(F::kZ4), Put(b, -100000, 4);
  b.insert(b.end(), {F::kZ0, F::kPop, F::kFntNum0 + 3, F::kFnt1 + 1, 0x01, 0x00, F::kFnt1 + 3});
  Put(b, -1, 4);
  b.insert(b.end(), {F::kXxx1, 3, 'a', 'b', 'c', F::kFntDef1, 9});
  Put(b, 0x12345678, 4), Put(b, 655360, 4), Put(b, 655360, 4);
  b.insert(b.end(), {2, 3, 'a', 'r', 'n', 'a', 'm', F::kEop, 'Z'});
  return b;
}

// Every command of a page, in each of its forms, decoded in order with
// its parameters (signed where the format makes them signed), up to the
// eop after which nothing more is read.
TEST(DVIDecoderTest, WalksASmallPageCommandByCommand) {
  Bytes b = EveryCommandPage();
  Cursor in(b);
  Recorder r;
  DVIDecoder::DecodePage(in, r);
  const std::vector<std::string> want = {
      "set 65", "set 200", "set 258", "put 66", "setrule 10 -20", "putrule 30 40", "nop", "push",
      "right -1", "right w 256", "right w again", "right x 5", "right x again", "down -2", "down y 7",
      "down y again", "down z -100000", "down z again", "pop", "font 3", "font 256", "font -1",
      "special abc", "define 9 ar:nam 305419896 655360 655360", "eop"};
  EXPECT_EQ(r.lines, want);
  EXPECT_EQ(in.pos(), b.size() - 1);

  // The spacing registers resolve the moves as a page keeps them.
  DVIDecoder::Spacing sp;
  EXPECT_EQ(sp.Apply({false, DVIDecoder::Reg::kX, true, 12}), 12);
  EXPECT_EQ(sp.Apply({false, DVIDecoder::Reg::kX, false, 0}), 12);
  EXPECT_EQ(sp.Apply({true, DVIDecoder::Reg::kNone, true, -3}), -3);
  EXPECT_EQ(sp.x, 12);
  EXPECT_EQ(sp.w, 0);
}

// A packet ends with its bytes; between pages no-ops, definitions and
// specials are handed over and the next other command is returned.
TEST(DVIDecoderTest, PacketsAndTheStretchBetweenPages) {
  Bytes packet = {F::kPush, 'x', F::kPop};
  Cursor in(packet);
  Recorder r;
  DVIDecoder::DecodePacket(in, r);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"push", "set 120", "pop"}));

  Bytes between = {F::kNop, F::kXxx1, 1, '!', F::kFntDef1, 1};
  for (int field = 0; field < 3; ++field) Put(between, 0, 4);  // check sum, sizes
  between.insert(between.end(), {0, 1, 'f', F::kBop, 99});
  Cursor b(between);
  Recorder q;
  EXPECT_EQ(DVIDecoder::DecodeBetween(b, q), F::kBop);
  EXPECT_EQ(q.lines, (std::vector<std::string>{"nop", "special !", "define 1 :f 0 0 0"}));
  EXPECT_EQ(b.pos(), between.size() - 1);

  // A visitor that stops ends the page after that command.
  struct Stopper : Recorder {
    void Push() {
      Add("push");
      stop = true;
    }
  } s;
  Bytes page = {'a', F::kPush, 'b', F::kEop};
  Cursor p(page);
  DVIDecoder::DecodePage(p, s);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"set 97", "push"}));
}

// Each command cut inside each of its fields: the error names that
// field, where it starts and where the bytes end.
TEST(DVIDecoderTest, CommandCutShortNamesTheField) {
  struct Field {
    const char* name;
    int bytes;
  };
  struct Case {
    Bytes command;
    std::vector<Field> fields;  // after the command byte
  };
  Bytes fontdef = {F::kFntDef1 + 1, 0, 7, 0, 0, 0, 1, 0, 10, 0, 0, 0, 10, 0, 0, 1, 2, 'a', 'b', 'c'};
  const std::vector<Case> cases = {
      {{F::kSet1 + 1, 1, 2}, {{"the character of set", 2}}},
      {{F::kPut4, 0, 0, 0, 65}, {{"the character of put", 4}}},
      {{F::kSetRule, 0, 0, 0, 1, 0, 0, 0, 2}, {{"the height of a rule", 4}, {"the width of a rule", 4}}},
      {{F::kRight4, 0, 0, 0, 1}, {{"the amount of a move", 4}}},
      {{F::kW1 + 2, 0, 0, 1}, {{"the amount of a move", 3}}},
      {{F::kDown1 + 1, 0, 1}, {{"the amount of a move", 2}}},
      {{F::kZ1, 1}, {{"the amount of a move", 1}}},
      {{F::kFnt1 + 2, 0, 0, 1}, {{"the number of fnt", 3}}},
      {{F::kXxx1 + 1, 0, 2, 'h', 'i'}, {{"the length of xxx", 2}, {"the text of xxx", 2}}},
      {fontdef,
       {{"the font number of fnt_def", 2},
        {"the check sum of fnt_def", 4},
        {"the scaled size of fnt_def", 4},
        {"the design size of fnt_def", 4},
        {"the area length of fnt_def", 1},
        {"the name length of fnt_def", 1},
        {"the area of fnt_def", 1},
        {"the name of fnt_def", 2}}},
  };
  for (const Case& c : cases) {
    // The whole command decodes; any shorter prefix fails in its field.
    Cursor whole(c.command);
    Recorder r;
    DVIDecoder::Step(whole, r);
    EXPECT_TRUE(whole.AtEnd()) << DVIDecoder::CommandName(c.command[0]);
    size_t start = 1;
    for (const Field& f : c.fields) {
      for (int cut = 0; cut < f.bytes; ++cut) {
        Bytes part(c.command.begin(), c.command.begin() + long(start) + cut);
        Cursor in(part);
        std::string what = DVIDecoder::CommandName(c.command[0]) + " cut at " + std::to_string(part.size());
        try {
          DVIDecoder::Step(in, r);
          ADD_FAILURE() << what << ": no error";
        } catch (const ByteReader::Truncated& e) {
          std::string want = std::string(f.name) + " at byte " + std::to_string(start) + " needs " +
                             std::to_string(f.bytes) + (f.bytes == 1 ? " byte" : " bytes") +
                             ", but the file ends at byte " + std::to_string(part.size());
          EXPECT_EQ(e.what(), want) << what;
        }
      }
      start += size_t(f.bytes);
    }
  }
  // No command at all, and a special longer than any file.
  Bytes none;
  Cursor empty(none);
  Recorder r;
  EXPECT_THROW(DVIDecoder::DecodePage(empty, r), ByteReader::Truncated);
  Bytes huge = {F::kXxx4, 0xFF, 0xFF, 0xFF, 0xF0};
  Cursor h(huge);
  EXPECT_THROW(DVIDecoder::Step(h, r), ByteReader::Truncated);
}

// Where a page ends, known from the commands' lengths alone, is where the
// decoder's reading of it stops; a window that holds only part of the
// page says so, whatever command it cuts.
TEST(DVIDecoderTest, ThePageEndIsFoundFromTheLengthsAlone) {
  Bytes page = EveryCommandPage();
  Cursor in(page);
  Recorder r;
  DVIDecoder::DecodePage(in, r);
  size_t after = 0;
  ASSERT_TRUE(DVIDecoder::PageEnds(page, 0, after));
  EXPECT_EQ(after, in.pos());
  for (size_t cut = 0; cut < in.pos(); ++cut) {
    Bytes part(page.begin(), page.begin() + long(cut));
    EXPECT_FALSE(DVIDecoder::PageEnds(part, 0, after)) << cut;
  }
  // A command out of place ends the page for its reading to refuse; a
  // page may start inside the bytes held.
  Bytes misplaced = {F::kNop, F::kPush, F::kBop, F::kEop};
  ASSERT_TRUE(DVIDecoder::PageEnds(misplaced, 1, after));
  EXPECT_EQ(after, 3u);
  // A negative four-byte special length runs on past every window.
  Bytes negative = {F::kXxx4, 0xFF, 0xFF, 0xFF, 0xF0, F::kEop};
  EXPECT_FALSE(DVIDecoder::PageEnds(negative, 0, after));
}

// A recorder that takes cut commands and defines no fonts.
struct Taker : Recorder {
  static constexpr bool kTakesCutCommands = true;
  static constexpr bool kDefinesFonts = false;
  void Ended(std::string_view field) { Add("ended " + std::string(field)); }
  void CutSpecial(int32_t length) { Add("cut special " + std::to_string(length)); }
  void Other(uint8_t op, size_t at) { Add("other " + std::to_string(op) + " at " + std::to_string(at)); }
};

// A visitor that takes cut commands hears of each operand the end cuts
// short and then gets the command with what remains of it; one that
// defines no fonts gets fnt_def as a command without a place, its
// operands read as the commands they look like.
TEST(DVIDecoderTest, AVisitorMayTakeCutCommandsAndRefuseDefinitions) {
  struct Case {
    Bytes packet;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{F::kSet1 + 1, 0x81}, {"ended the character of set", "set 129"}},
      {{F::kPut4, 0xFF, 0xFE}, {"ended the character of put", "put 4294967294"}},
      {{F::kSetRule, 0, 0, 0, 1, 0xFF}, {"ended the width of a rule", "setrule 1 -1"}},
      {{F::kPutRule, 0xFF},
       {"ended the height of a rule", "ended the width of a rule", "putrule -1 0"}},
      {{F::kW1 + 1, 0x80}, {"ended the amount of a move", "right w -128"}},
      {{F::kDown1 + 2}, {"ended the amount of a move", "down 0"}},
      {{F::kFnt1 + 1, 0xFF}, {"ended the number of fnt", "font 255"}},
      {{F::kFnt1 + 3, 0xFF, 0xFF}, {"ended the number of fnt", "font -1"}},
      {{F::kXxx1}, {"ended the length of xxx", "special "}},
      {{F::kXxx1, 5, 'a', 'b'}, {"cut special 5", "special ab"}},
      {{F::kXxx4, 0xFF, 0xFF, 0xFF, 0xFF, 'A'}, {"cut special -1", "set 65"}},
      {{F::kFntDef1, 'A', F::kEop, 'B'}, {"other 243 at 0", "set 65", "eop", "set 66"}},
  };
  for (const Case& c : cases) {
    Cursor in(c.packet);
    Taker t;
    while (!in.AtEnd()) DVIDecoder::Step(in, t);
    EXPECT_EQ(t.lines, c.lines) << DVIDecoder::CommandName(c.packet[0]);
  }
}

// Commands that have no place on a page are refused by name and place,
// and the fixed parts of pre, bop and post are read field by field.
TEST(DVIDecoderTest, MisplacedCommandsAndFixedParts) {
  for (uint8_t op : {F::kBop, F::kPre, F::kPost, F::kPostPost, uint8_t(250), uint8_t(255)}) {
    Bytes b = {F::kNop, op};
    Cursor in(b);
    Recorder r;
    try {
      DVIDecoder::DecodePage(in, r);
      ADD_FAILURE() << int(op);
    } catch (const DVIDecoder::Misplaced& e) {
      EXPECT_EQ(e.op, op);
      EXPECT_EQ(e.what(), DVIDecoder::CommandName(op) + " on a page at byte 1");
    }
  }
  EXPECT_EQ(DVIDecoder::CommandName(250), "undefined command 250");
  EXPECT_EQ(DVIDecoder::CommandName(F::kW0 + 3), "w3");

  Bytes pre = {F::kId};
  Put(pre, F::kNumerator, 4), Put(pre, F::kDenominator, 4), Put(pre, 1000, 4);
  pre.insert(pre.end(), {2, 'h', 'i'});
  Cursor p(pre);
  DVIDecoder::Preamble pa = DVIDecoder::ReadPreamble(p);
  EXPECT_EQ(pa.num, F::kNumerator);
  EXPECT_EQ(pa.mag, 1000);
  EXPECT_EQ(std::string(pa.comment.begin(), pa.comment.end()), "hi");
  pre.pop_back();
  Cursor cut(pre);
  EXPECT_THROW(
      {
        try {
          DVIDecoder::ReadPreamble(cut);
        } catch (const ByteReader::Truncated& e) {
          EXPECT_EQ(std::string(e.what()).rfind("the comment of pre at byte 14", 0), 0u) << e.what();
          throw;
        }
      },
      ByteReader::Truncated);

  Bytes bop;
  for (int i = 0; i < 10; ++i) Put(bop, i - 1, 4);
  Put(bop, 1234, 4);
  Cursor bc(bop);
  DVIDecoder::Bop bo = DVIDecoder::ReadBop(bc);
  EXPECT_EQ(bo.counts[0], -1);
  EXPECT_EQ(bo.counts[9], 8);
  EXPECT_EQ(bo.back, 1234);

  Bytes post;
  for (int32_t v : {100, 1, 2, 1000, 50, 60}) Put(post, v, 4);
  Put(post, 3, 2), Put(post, 70000, 2);
  Cursor pc(post);
  DVIDecoder::Post po = DVIDecoder::ReadPost(pc);
  EXPECT_EQ(po.lastbop, 100);
  EXPECT_EQ(po.maxh, 60);
  EXPECT_EQ(po.stackdepth, 3);
  EXPECT_EQ(po.pages, uint16_t(70000));
  post.resize(post.size() - 1);
  Cursor pcut(post);
  EXPECT_THROW(DVIDecoder::ReadPost(pcut), ByteReader::Truncated);
}

// The end of a file leads to its postamble, through the padding, the
// identification byte, post_post and the post pointer; each damage is
// refused with the fault that names it, whatever program reads the file.
TEST(DVIDecoderTest, TheEndOfAFileLeadsToItsPostamble) {
  using DVIDecoder::TailFault;
  TestDvi::DviBuilder d;
  d.DefineFont(0, "kxr10");
  d.Bop(1);
  d.Font(0);
  d.SetChar('A');
  d.Eop();
  const Bytes good = d.Finish();
  size_t end = good.size();
  while (good[end - 1] == F::kPadByte) --end;
  const size_t postpost = end - 6;
  const int32_t post = int32_t(good[end - 5]) << 24 | good[end - 4] << 16 | good[end - 3] << 8 | good[end - 2];
  const DVIDecoder::TailRules anyPadding{0, true};
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
  auto with = [&](size_t at, uint8_t b) {
    Bytes v = good;
    v[at] = b;
    return v;
  };
  auto pointer = [&](int64_t q) {
    Bytes v = good;
    for (int k = 0; k < 4; ++k) v[postpost + 1 + size_t(k)] = uint8_t(q >> (24 - 8 * k));
    return v;
  };
  auto padded = [&](size_t pads, size_t zeros) {
    Bytes v = cut(end);
    v.insert(v.end(), pads, F::kPadByte);
    v.insert(v.end(), zeros, 0);
    return v;
  };
  struct Case {
    const char* what;
    Bytes file;
    std::optional<TailFault> fault;
    DVIDecoder::TailRules rules = {};
    const char* says = "";
  };
  const Case cases[] = {
      {"as TeX ends it", good, std::nullopt},
      {"padded to 512 bytes", padded(512 - end % 512 + 4, 0), std::nullopt},
      {"short file", cut(40), TailFault::kShort, {}, "the file has 40 bytes"},
      {"no 223s", cut(end), TailFault::kPadding, {}, "the file ends with 0 bytes 223, fewer than 4"},
      {"too few 223s", padded(3, 0), TailFault::kPadding, {}, "ends with 3 bytes 223"},
      {"only 223s", Bytes(80, F::kPadByte), TailFault::kPadding, {}, "all padding"},
      {"wrong id byte", with(end - 1, 3), TailFault::kId,
       {}, "the identification byte at byte "},
      {"no post_post", with(postpost, F::kNop), TailFault::kPostPost, {}, "is not post_post"},
      {"post pointer past the file", pointer(1 << 20), TailFault::kPointer, {}, "the post pointer 1048576 at byte"},
      {"negative post pointer", pointer(-1), TailFault::kPointer, {}, "leads outside the file"},
      {"post overlapping post_post", pointer(int64_t(postpost) - 20), TailFault::kPointer},
      {"post pointer not at a post", pointer(post - 1), TailFault::kNotPost, {}, "is not post"},
      {"any padding, none", cut(end), std::nullopt, anyPadding},
      {"any padding, then zeros", padded(2, 9), std::nullopt, anyPadding},
      {"zeros stepped over only when asked", padded(4, 9), TailFault::kPadding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DVIDecoder::Tail t = DVIDecoder::FindPostamble(c.file, c.file.size(), c.rules);
      Cursor in(c.file, size_t(t.post));
      DVIDecoder::Post p = DVIDecoder::ReadPostCommand(in);
      EXPECT_FALSE(c.fault) << "found";
      EXPECT_EQ(t.postpost, postpost);
      EXPECT_EQ(t.post, post);
      EXPECT_EQ(p.pages, 1);
      EXPECT_EQ(p.lastbop, d.lastbop);
    } catch (const DVIDecoder::BadTail& e) {
      ASSERT_TRUE(c.fault) << e.what();
      EXPECT_EQ(int(e.fault), int(*c.fault)) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }

  // A window at the end of the file: padding up to its first byte asks
  // for a larger one, which finds the same places as the whole file.
  Bytes long512 = padded(600, 0);
  std::span<const uint8_t> all(long512);
  EXPECT_THROW(
      {
        try {
          DVIDecoder::FindPostamble(all.last(64), all.size());
        } catch (const DVIDecoder::BadTail& e) {
          EXPECT_EQ(int(e.fault), int(TailFault::kWindow));
          throw;
        }
      },
      DVIDecoder::BadTail);
  DVIDecoder::Tail t = DVIDecoder::FindPostamble(all.last(620), all.size());
  EXPECT_EQ(t.postpost, postpost);
  EXPECT_EQ(t.post, post);
}

}  // namespace
