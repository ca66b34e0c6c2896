#include "support/GFDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fontutils/GFFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using ByteReader::Cursor;
using Bytes = std::vector<uint8_t>;
using GFDecoder::Fault;
namespace F = GFFormat;

// Writes each command it is handed as one line of text.
struct Recorder : GFDecoder::Visitor {
  std::vector<std::string> lines;
  void Add(std::string s) { lines.push_back(std::move(s)); }
  void Paint(int32_t d) { Add("paint " + std::to_string(d)); }
  void Skip(int32_t d) { Add("skip " + std::to_string(d)); }
  void NewRow(int32_t d) { Add("new_row " + std::to_string(d)); }
  void Xxx(const GFDecoder::Special& s) {
    Add("xxx" + std::to_string(s.size) + " " + std::to_string(s.length) + " " +
        std::string(s.text.begin(), s.text.end()));
  }
  void Yyy(int32_t v) { Add("yyy " + std::to_string(v)); }
  void NoOp() { Add("no_op"); }
  void Eoc() { Add("eoc"); }
  void CharLoc(const GFDecoder::Locator& l) {
    Add(std::string(l.small ? "char_loc0 " : "char_loc ") + std::to_string(l.code) + " " +
        std::to_string(l.dx) + " " + std::to_string(l.dy) + " " + std::to_string(l.width) + " " +
        std::to_string(l.pointer));
  }
};

// Reads a whole GF file as a program does, from the preamble to the
// signature, into lines of text.
std::vector<std::string> Walk(const Bytes& gf) {
  Cursor in(gf);
  Recorder r;
  GFDecoder::CheckPreamble(in);
  auto comment = GFDecoder::ReadComment(in);
  r.Add("pre " + std::string(comment.begin(), comment.end()));
  for (;;) {
    uint8_t op = GFDecoder::DecodeBetween(in, r);
    if (op == F::kPost) break;
    if (op != F::kBoc && op != F::kBoc1) throw GFDecoder::Misplaced(op, in.at() - 1, "between characters");
    GFDecoder::Boc b = GFDecoder::ReadBoc(in, op);
    r.Add(std::string(b.small ? "boc1 " : "boc ") + std::to_string(b.code) + " " + std::to_string(b.back) +
          " " + std::to_string(b.minm) + ".." + std::to_string(b.maxm) + " " + std::to_string(b.minn) + ".." +
          std::to_string(b.maxn));
    GFDecoder::DecodeChar(in, r);
  }
  GFDecoder::Post p = GFDecoder::ReadPost(in);
  r.Add("post " + std::to_string(p.back) + " " + std::to_string(p.designsize) + " " +
        std::to_string(p.checksum) + " " + std::to_string(p.hppp) + " " + std::to_string(p.vppp) + " " +
        std::to_string(p.minm) + ".." + std::to_string(p.maxm) + " " + std::to_string(p.minn) + ".." +
        std::to_string(p.maxn));
  if (uint8_t op = GFDecoder::DecodeLocators(in, r); op != F::kPostPost)
    throw GFDecoder::Misplaced(op, in.at() - 1, "in the postamble");
  GFDecoder::PostPost pp = GFDecoder::ReadPostPost(in);
  r.Add("post_post " + std::to_string(pp.post) + " " + std::to_string(pp.id));
  r.Add("signature " + std::to_string(GFDecoder::ReadSignature(in)));
  return r.lines;
}

// A font with every command of a raster in each of its forms: a boc1
// character, one of a residue met before (boc with a back pointer), a
// special and a numeric special before each, a no_op and specials of
// every length form inside, locators in both forms and one at the end.
GFFixture::Font Sample() {
  GFFixture::Font f;
  f.comment = "sample";
  GFFixture::Char a;
  a.code = 'A';
  a.rows = {"**", ".*"};
  a.specials = {"hi"};
  a.numspecials = {-65536};
  GFFixture::Char b;
  b.code = 'A' + 256;
  b.rows = {"*"};
  b.dx = (3 << 16) + 1;
  b.dy = -2;
  b.raster = {3,  F::kPaint1, 200, F::kPaint1 + 1, 1, 0, F::kPaint3, 1, 0, 0, F::kSkip0, F::kSkip1, 9,
              F::kSkip1 + 1, 1, 0, F::kSkip3, 1, 0, 0, F::kNewRow0 + 7, F::kNewRow164, F::kNoOp,
              F::kXxx1 + 1, 0, 1, 'x', F::kXxx1 + 2, 0, 0, 1, 'y', F::kXxx4, 0xFF, 0xFF, 0xFF, 0xFF,
              F::kYyy, 0, 0, 0, 5};
  f.chars = {a, b};
  f.trailingSpecials = {"end"};
  return f;
}

// The sample's places: pre 0, its comment 3, xxx1 9, yyy 13, boc1 18, its
// raster 24, eoc 28, boc 29, its raster 54, eoc 96, xxx1 "end" 97, post
// 102, char_loc 139, post_post 157, the identification byte 162 and five
// bytes 223 from 163.
constexpr int32_t kPost = 102;
constexpr size_t kSignature = 163;

TEST(GFDecoderTest, AFontReadsCommandByCommand) {
  const Bytes gf = GFFixture::Make(Sample());
  const std::vector<std::string> want = {
      "pre sample",
      "xxx1 2 hi",
      "yyy -65536",
      "boc1 65 -1 0..2 0..1",
      "paint 0", "paint 2", "new_row 1", "paint 1",
      "eoc",
      "boc 321 9 0..1 0..0",
      "paint 3", "paint 200", "paint 256", "paint 65536", "skip 0", "skip 9", "skip 256",
      "skip 65536", "new_row 7", "new_row 164", "no_op", "xxx2 1 x", "xxx3 1 y", "xxx4 -1 ",
      "yyy 5",
      "eoc",
      "xxx1 3 end",
      "post 102 10485760 305419896 262144 262144 0..2 0..1",
      "char_loc 65 196609 -2 524288 29",
      "post_post 102 131",
      "signature 5",
  };
  EXPECT_EQ(Walk(gf), want);

  // The end found from the last byte leads to the same post.
  GFDecoder::Tail tail = GFDecoder::FindPostamble(gf);
  EXPECT_EQ(tail.post, kPost);
  EXPECT_EQ(tail.id, gf.size() - 6);
  Cursor at(gf, size_t(tail.post));
  EXPECT_EQ(GFDecoder::ReadPostCommand(at).designsize, 10485760);

  // A visitor that stops ends the raster after that command.
  struct Stopper : Recorder {
    void NewRow(int32_t d) {
      Add("new_row " + std::to_string(d));
      stop = true;
    }
  } s;
  Bytes raster = {2, F::kNewRow0 + 1, 1, F::kEoc};
  Cursor in(raster);
  GFDecoder::DecodeChar(in, s);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"paint 2", "new_row 1"}));
  EXPECT_EQ(in.pos(), 2u);
}

// A reader that looks one command ahead gets each command whole, with
// where it starts and ends; boc and the postamble's commands come as
// their byte alone.
TEST(GFDecoderTest, NextReadsOneCommandWhole) {
  Bytes b = {F::kPaint1 + 1, 1, 2, F::kXxx1, 2, 'o', 'k', F::kBoc1, F::kEoc};
  Cursor in(b);
  GFDecoder::Command c = GFDecoder::Next(in);
  EXPECT_EQ(c.op, F::kPaint1 + 1);
  EXPECT_EQ(c.value, 258);
  EXPECT_EQ(c.at, 0u);
  EXPECT_EQ(c.end, 3u);
  c = GFDecoder::Next(in);
  EXPECT_EQ(std::string(c.special.text.begin(), c.special.text.end()), "ok");
  EXPECT_EQ(c.end, 7u);
  c = GFDecoder::Next(in);
  EXPECT_EQ(c.op, F::kBoc1);
  EXPECT_EQ(c.end, 8u);
  EXPECT_EQ(GFDecoder::Next(in).op, F::kEoc);
  EXPECT_TRUE(in.AtEnd());
}

// A file cut anywhere before its signature fails in the field it is cut
// in, naming where that starts and where the bytes end; a cut in the
// signature only shortens it.
TEST(GFDecoderTest, EveryCutNamesItsField) {
  const Bytes gf = GFFixture::Make(Sample());
  ASSERT_EQ(gf.size(), kSignature + 5);
  std::vector<std::string> messages(kSignature);
  for (size_t n = 0; n < kSignature; ++n) {
    try {
      Walk(Bytes(gf.begin(), gf.begin() + long(n)));
      ADD_FAILURE() << "no error at cut " << n;
    } catch (const ByteReader::Truncated& e) {
      messages[n] = e.what();
    }
  }
  const std::vector<TestUtil::Cut> cuts = {
      {0, "preamble at byte 0"},
      {1, "preamble's identification byte at byte 1"},
      {2, "preamble's comment length at byte 2"},
      {5, "preamble's comment at byte 3"},
      {9, "command at byte 9"},
      {10, "special's length at byte 10"},
      {12, "special's text at byte 11"},
      {15, "numeric special's value at byte 14"},
      {19, "boc1's character code at byte 19"},
      {20, "boc1's m width at byte 20"},
      {21, "boc1's max m at byte 21"},
      {22, "boc1's n height at byte 22"},
      {23, "boc1's max n at byte 23"},
      {24, "command at byte 24"},
      {31, "boc's character code at byte 30"},
      {35, "boc's back pointer at byte 34"},
      {40, "boc's min m at byte 38"},
      {45, "boc's max m at byte 42"},
      {46, "boc's min n at byte 46"},
      {52, "boc's max n at byte 50"},
      {54, "command at byte 54"},
      {56, "paint length at byte 56"},
      {58, "paint length at byte 58"},
      {62, "paint length at byte 61"},
      {66, "skip count at byte 66"},
      {69, "skip count at byte 68"},
      {72, "skip count at byte 71"},
      {78, "special's length at byte 78"},
      {80, "special's text at byte 80"},
      {84, "special's length at byte 82"},
      {85, "special's text at byte 85"},
      {89, "special's length at byte 87"},
      {93, "numeric special's value at byte 92"},
      {96, "command at byte 96"},
      {100, "special's text at byte 99"},
      {102, "command at byte 102"},
      {104, "postamble's back pointer at byte 103"},
      {110, "postamble's design size at byte 107"},
      {112, "postamble's check sum at byte 111"},
      {118, "postamble's hppp at byte 115"},
      {120, "postamble's vppp at byte 119"},
      {124, "postamble's min m at byte 123"},
      {128, "postamble's max m at byte 127"},
      {134, "postamble's min n at byte 131"},
      {138, "postamble's max n at byte 135"},
      {139, "postamble command at byte 139"},
      {140, "character locator's code at byte 140"},
      {143, "character locator's dx at byte 141"},
      {146, "character locator's dy at byte 145"},
      {150, "character locator's width at byte 149"},
      {156, "character locator's pointer at byte 153"},
      {157, "postamble command at byte 157"},
      {160, "post_post's postamble pointer at byte 158"},
      {162, "post_post's identification byte at byte 162"},
  };
  for (const TestUtil::Cut& c : cuts)
    EXPECT_TRUE(TestUtil::NamesCut(messages.at(c.at), c.field, c.at, "")) << c.at << ": " << messages.at(c.at);
  for (size_t n = kSignature; n < gf.size(); ++n)
    EXPECT_EQ(Walk(Bytes(gf.begin(), gf.begin() + long(n))).back(), "signature " + std::to_string(n - kSignature));

  // A special longer than any file, in its four-byte form.
  Bytes huge = {F::kXxx4, 0x7F, 0xFF, 0xFF, 0xF0};
  Cursor h(huge);
  Recorder r;
  EXPECT_THROW(GFDecoder::Step(h, r), ByteReader::Truncated);
}

// A damaged frame is refused with the fault that names it and the byte
// it concerns; a command out of place, by its name and place.
TEST(GFDecoderTest, DamagedFilesNameWhatIsWrong) {
  const Bytes good = GFFixture::Make(Sample());
  const size_t id = kSignature - 1, pointer = id - 4;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    Fault fault;
    size_t at;
    int64_t value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"first byte", [](Bytes& b) { b[0] = 1; }, Fault::kNotPre, 0, 1, "the first byte is 1, not pre"},
      {"preamble's id", [](Bytes& b) { b[1] = 130; }, Fault::kPreId, 1, 130,
       "the identification byte at byte 1 is 130, not 131"},
      {"id at the end", [&](Bytes& b) { b[id] = 3; }, Fault::kTailId, id, 3,
       "the identification byte at byte " + std::to_string(id) + " is 3, not 131"},
      {"post pointer", [&](Bytes& b) { b[pointer] = 0x80; }, Fault::kPointer, pointer, int32_t(0x80000000u | kPost),
       "the post pointer " + std::to_string(int32_t(0x80000000u | kPost)) + " at byte " + std::to_string(pointer) + " does not lead before it"},
      {"post pointer past post_post", [&](Bytes& b) { b[pointer + 3] = uint8_t(pointer + 1); }, Fault::kPointer,
       pointer, int64_t(pointer + 1),
       "the post pointer " + std::to_string(pointer + 1) + " at byte " + std::to_string(pointer) +
           " does not lead before it"},
      {"not post", [&](Bytes& b) { --b[pointer + 3]; }, Fault::kNotPost, kPost - 1, 'd',
       "byte 100 at byte " + std::to_string(kPost - 1) + ", where the post pointer leads, is not post"},
      {"signature", [](Bytes& b) { b[b.size() - 2] = 0; }, Fault::kSignature, good.size() - 2, 0,
       "byte 0 at byte " + std::to_string(good.size() - 2) + " is not 223"},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b);
    try {
      if (c.fault == Fault::kNotPre || c.fault == Fault::kPreId || c.fault == Fault::kSignature) {
        Walk(b);
      } else {
        Cursor in(b, size_t(GFDecoder::FindPostamble(b).post));
        GFDecoder::ReadPostCommand(in);
      }
      ADD_FAILURE() << c.what;
    } catch (const GFDecoder::BadFile& e) {
      EXPECT_EQ(e.fault, c.fault) << c.what;
      EXPECT_EQ(e.at, c.at) << c.what;
      EXPECT_EQ(e.value, c.value) << c.what;
      EXPECT_EQ(e.what(), c.text) << c.what;
    }
  }

  // Short files and files of nothing but bytes 223: three at the end
  // are taken as they stand.
  struct Tail {
    Bytes bytes;
    Fault fault;
  };
  const std::vector<Tail> tails = {
      {{}, Fault::kNoId},
      {{F::kGFId, 1, 2, 3}, Fault::kNoId},
      {{F::kPre, 223, 223, 223, 223, 223}, Fault::kNoId},
      {{F::kPre, F::kGFId, 223, 223, 223, 223}, Fault::kNoPointer},
      {{0, 0, 0, 1, F::kGFId, 0, 0, 0}, Fault::kPointer},
  };
  for (const Tail& t : tails) {
    try {
      GFDecoder::FindPostamble(t.bytes);
      ADD_FAILURE() << t.bytes.size();
    } catch (const GFDecoder::BadFile& e) {
      EXPECT_EQ(e.fault, t.fault) << t.bytes.size() << ": " << e.what();
    }
  }
  Bytes least = {F::kPost, F::kPostPost, 0, 0, 0, 0, F::kGFId, 1, 2, 3};
  EXPECT_EQ(GFDecoder::FindPostamble(least).id, 6u);

  // Commands that end or cannot stand in a raster go to Other: by
  // default refused with their name and place.
  for (uint8_t op : {F::kBoc, F::kBoc1, F::kCharLoc, F::kPre, F::kPost, F::kPostPost, uint8_t(250)}) {
    Bytes raster = {F::kNoOp, op, 1, 2, 3, 4, 5, 6, 7, 8};
    Cursor in(raster);
    Recorder r;
    try {
      GFDecoder::DecodeChar(in, r);
      ADD_FAILURE() << int(op);
    } catch (const GFDecoder::Misplaced& e) {
      EXPECT_EQ(e.op, op);
      EXPECT_EQ(e.what(), GFDecoder::CommandName(op) + " in a character at byte 1");
      EXPECT_EQ(in.pos(), 2u);
    }
  }
  EXPECT_EQ(GFDecoder::CommandName(F::kSkip0), "skip0");
  EXPECT_EQ(GFDecoder::CommandName(F::kSkip3), "skip3");
  EXPECT_EQ(GFDecoder::CommandName(F::kPaint1 + 1), "paint2");
  EXPECT_EQ(GFDecoder::CommandName(F::kNewRow0 + 9), "new_row_9");
  EXPECT_EQ(GFDecoder::CommandName(F::kCharLoc0), "char_loc0");
  EXPECT_EQ(GFDecoder::CommandName(250), "undefined command 250");
}

}  // namespace
