/*
 * Builds strings, fonts and node lists directly in the engine's memory, and reads back the DVI
 * bytes that the engine writes. The builders allocate through TeXProcs and work on the shared
 * globals in g, so the engine must be initialised before they are called, and a font loaded before
 * characters are made from it. Larger lists are put together from smaller ones by joining their
 * link fields. On the reading side, ReadDVI turns bytes into commands and keeps the first error it
 * meets, and SetChars replays one page of that result to find where each character stands.
 */
#include "tests/tex/BackEndTestUtil.h"


#include "tests/util/TestUtil.h"
#include "tex/TeXPool.h"
#include "tex/TeXProcs.h"
#include "tex/TeXTFM.h"

namespace BackTest {

using namespace TeXGlobals;

namespace {

struct Bytes {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  // Set by a read past the end and never cleared, so a caller can read several values and test
  // once.
  bool bad = false;
  // Reads n bytes, highest first: 1 and 44 give 1 * 256 + 44 = 300. A short read yields 0.
  int64_t unsignedn(int n) {
    int64_t v = 0;
    for (int k = 0; k < n; ++k) {
      if (pos >= b.size()) {
        bad = true;
        return 0;
      }
      v = v * 256 + b[pos++];
    }
    return v;
  }
  // Takes the n bytes as two's complement: the single byte 255 is not below 128, so it becomes 255
  // - 256 = -1.
  int64_t signedn(int n) {
    int64_t v = unsignedn(n);
    int64_t top = int64_t(1) << (8 * n - 1);
    return v >= top ? v - 2 * top : v;
  }
};

}  // namespace

// With \linepenalty=10 and badness 0 each line costs 10 * 10 = 100 demerits, so the totals run
// 100, 200, 300. The forced break at \par adds nothing for its penalty.
const char* const kEightWordsTrace =
    "@ via @@0 b=0 p=0 d=100\n"
    "@@1: line 1.2 t=100 -> @@0\n"
    "dd ee ff \n"
    "@ via @@1 b=0 p=0 d=100\n"
    "@@2: line 2.2 t=200 -> @@1\n"
    "gg hh \n"
    "@\\par via @@2 b=0 p=-10000 d=100\n"
    "@@3: line 3.2- t=300 -> @@2";

strnumber MakeString(const std::string& s) {
  TeXProcs::strroom(integer(s.size()));
  for (char c : s) TeXProcs::appendchar(uint8_t(c));
  return TeXProcs::makestring();
}

integer LoadFont(const std::string& name, scaled size) {
  // The fixture is found through its area; the font keeps no area, as a
  // font found in the document's folder would.
  strnumber area = MakeString(TestUtil::BuildFixturePath("") + "/");
  // A negative size is a magnification in thousandths, so -1000 loads the font at its design size.
  integer f = TeXTFM::readfontinfo(null, MakeString(name), area, size > 0 ? size : -1000);
  EXPECT_NE(f, nullfont) << name;
  g->fontarea[f] = TeXPool::s_empty;
  // Traces print a font by the text of its identifier, which no \font command has set here.
  text(g->fontidbase + f) = g->fontname[f];
  return f;
}

// The bytes are taken as unsigned so that codes above 127 stay positive. An empty text gives null.
pointer Chars(integer f, const std::string& text) {
  pointer head = null, tail = null;
  for (unsigned char c : text) {
    pointer p = TeXProcs::newcharacter(f, c);
    if (head == null)
      head = p;
    else
      link(tail) = p;
    tail = p;
  }
  return head;
}

pointer Last(pointer p) {
  while (p != null && link(p) != null) p = link(p);
  return p;
}

// The lists are linked in place, not copied, so the same list must not be passed twice. Empty ones
// are skipped, and the tail moves to the end of each part because a part may hold many nodes.
pointer Join(std::initializer_list<pointer> lists) {
  pointer head = null, tail = null;
  for (pointer p : lists) {
    if (p == null) continue;
    if (head == null)
      head = p;
    else
      link(tail) = p;
    tail = Last(p);
  }
  return head;
}

pointer Glue(scaled w, scaled st, scaled sh, int storder, int shorder) {
  // A new spec is made because zeroglue is shared and must not change.
  pointer spec = TeXProcs::newspec(g->zeroglue);
  width(spec) = w;
  stretch(spec) = st;
  shrink(spec) = sh;
  stretchorder(spec) = quarterword(storder);
  shrinkorder(spec) = quarterword(shorder);
  pointer p = TeXProcs::newglue(spec);
  // newglue counted one more reference, but the node is the only owner; null stands for a single
  // reference.
  gluerefcount(spec) = null;
  return p;
}

pointer Rule(scaled w, scaled h, scaled d) {
  pointer p = TeXProcs::newrule();
  width(p) = w;
  height(p) = h;
  depth(p) = d;
  return p;
}

// The first node holds the reference count and the tokens follow it. A token is its command code
// times 256 plus the character, so the letter a is 11 * 256 + 97 = 2913.
pointer TokenList(const std::string& text) {
  pointer ref = TeXProcs::getavail();
  tokenrefcount(ref) = null;
  pointer t = ref;
  for (unsigned char c : text) {
    link(t) = TeXProcs::getavail();
    t = link(t);
    int cmd = c == '{' ? leftbrace : c == '}' ? rightbrace : letter;
    info(t) = cmd * 256 + c;
  }
  return ref;
}

pointer Mark(const std::string& text) {
  pointer m = TeXProcs::getnode(smallnodesize);
  type(m) = marknode;
  subtype(m) = 0;
  markptr(m) = TokenList(text);
  return m;
}

// Letters collect in `word` until a space or the end flushes them. Every space adds its own glue
// from font parameters 2, 3 and 4 (space, stretch, shrink), so two spaces in a row give two glue
// nodes.
pointer Words(integer f, const std::string& text) {
  pointer head = null;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) head = Join({head, Chars(f, word)});
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      flush();
      head = Join({head, Glue(param(2, f), param(3, f), param(4, f))});
    } else {
      word += c;
    }
  }
  flush();
  return head;
}

DVIFile ReadDVI(const std::vector<uint8_t>& bytes) {
  DVIFile out;
  Bytes in{bytes};
  auto fail = [&](const std::string& why) {
    if (out.error.empty()) out.error = why + " at byte " + std::to_string(in.pos);
  };
  if (in.unsignedn(1) != 247 || in.unsignedn(1) != 2) fail("no preamble");
  // Back to the start, so that the loop records the preamble as an ordinary command.
  in.pos = 0;
  // The back pointer of the first page must be -1, so the same comparison serves for every page.
  integer lastbop = -1;
  bool done = false;
  while (!done && !in.bad && out.error.empty()) {
    DVICommand c;
    c.offset = integer(in.pos);
    c.op = uint8_t(in.unsignedn(1));
    const uint8_t op = c.op;
    auto arg = [&](int n, bool sign) { c.args.push_back(sign ? in.signedn(n) : in.unsignedn(n)); };
    if (op <= 127 || (op >= 171 && op <= 234) || op == 141 || op == 142 || op == 147 ||
        op == 152 || op == 161 || op == 166 || op == 140) {
      // no arguments
    } else if (op >= 128 && op <= 131) {
      arg(op - 127, false);
    } else if (op >= 133 && op <= 136) {
      arg(op - 132, false);
    } else if (op == 132 || op == 137) {
      arg(4, true);
      arg(4, true);
    } else if (op == 139) {
      // The ten \count values fill args 0 to 9, which puts the back pointer at index 10.
      for (int k = 0; k < 10; ++k) arg(4, true);
      arg(4, true);
      if (c.args[10] != lastbop) fail("wrong back pointer of a page");
      lastbop = c.offset;
      out.bops.push_back(c.offset);
    } else if ((op >= 143 && op <= 146) || (op >= 148 && op <= 151) ||
               (op >= 153 && op <= 156) || (op >= 157 && op <= 160) ||
               (op >= 162 && op <= 165) || (op >= 167 && op <= 170)) {
      // The first opcode of each family fixes the argument's length: 150 belongs to the family at
      // 148, so it reads 150 - 148 + 1 = 3 bytes.
      static const int firsts[] = {143, 148, 153, 157, 162, 167};
      int first = 0;
      for (int f : firsts)
        if (op >= f) first = f;
      arg(op - first + 1, true);
    } else if (op >= 235 && op <= 238) {
      arg(op - 234, false);
    } else if (op >= 239 && op <= 242) {
      arg(op - 238, false);
      int64_t n = c.args[0];
      if (n < 0 || in.pos + size_t(n) > bytes.size()) {
        fail("special beyond the end");
        break;
      }
      c.text.assign(bytes.begin() + in.pos, bytes.begin() + in.pos + n);
      in.pos += size_t(n);
    } else if (op >= 243 && op <= 246) {
      arg(op - 242, false);
      arg(4, false);
      arg(4, false);
      arg(4, false);
      int64_t a = in.unsignedn(1), l = in.unsignedn(1);
      if (in.pos + size_t(a + l) > bytes.size()) {
        fail("font name beyond the end");
        break;
      }
      c.text.assign(bytes.begin() + in.pos, bytes.begin() + in.pos + a + l);
      in.pos += size_t(a + l);
    } else if (op == 247) {
      arg(1, false);
      arg(4, false);
      arg(4, false);
      arg(4, false);
      int64_t k = in.unsignedn(1);
      c.text.assign(bytes.begin() + in.pos, bytes.begin() + std::min(bytes.size(), in.pos + k));
      in.pos += size_t(k);
    } else if (op == 248) {
      out.postptr = c.offset;
      arg(4, true);
      if (c.args[0] != lastbop) fail("postamble does not point at the last page");
      // These five fill args 1 to 5; the stack depth is then at index 6 and the page count at 7.
      for (int k = 0; k < 5; ++k) arg(4, true);
      arg(2, false);
      arg(2, false);
      if (c.args[7] != integer(out.bops.size())) fail("wrong page count");
    } else if (op == 249) {
      arg(4, true);
      arg(1, false);
      if (c.args[0] != out.postptr) fail("post_post does not point at post");
      if (c.args[1] != 2) fail("wrong id byte");
      done = true;
    } else {
      fail("undefined command " + std::to_string(op));
    }
    out.commands.push_back(c);
  }
  if (in.bad) fail("file ends early");
  if (!done) fail("no post_post");
  size_t pad = bytes.size() - in.pos;
  if (pad < 4) fail("fewer than four bytes 223");
  for (size_t k = in.pos; k < bytes.size(); ++k)
    if (bytes[k] != 223) fail("padding is not 223");
  if (bytes.size() % 512 != 0) fail("length is not a multiple of 512");
  return out;
}

scaled TbrmWidth(int code) {
  // Dividing first stays exact: 196608 / 4 * 10 = 491520, which is 7.5pt.
  if (code == 'A' || code == 'V') return 3 * pt / 4 * 10;
  if (code == '-' || code == '.') return 5 * pt / 2;
  return 5 * pt;
}

std::vector<Placed> SetChars(const DVIFile& dvi, size_t page) {
  std::vector<Placed> out;
  if (page >= dvi.bops.size()) return out;
  struct Regs {
    int64_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
  } r;
  std::vector<Regs> stack;
  size_t k = 0;
  while (k < dvi.commands.size() && dvi.commands[k].offset != dvi.bops[page]) ++k;
  // Starts after the page's opening command and stops at its end, opcode 140.
  for (++k; k < dvi.commands.size() && dvi.commands[k].op != 140; ++k) {
    const DVICommand& c = dvi.commands[k];
    uint8_t op = c.op;
    if (op <= 127 || op == 128) {
      out.push_back({r.h, r.v, op <= 127 ? op : int(c.args[0])});
      r.h += TbrmWidth(out.back().code);
    } else if (op == 132) {
      // The arguments of a set rule are height, then width; only the width moves the position.
      r.h += c.args[1];
    } else if (op == 141) {
      // All six registers are saved and restored together, as DVI's push and pop require.
      stack.push_back(r);
    } else if (op == 142) {
      r = stack.back();
      stack.pop_back();
    } else if (op >= 143 && op <= 170) {
      // right, w, x (horizontal) and down, y, z (vertical): the forms
      // without an argument reuse the register, the others set it.
      struct Group {
        uint8_t first, count;
        int64_t* pos;
        int64_t* reg;
      };
      int64_t none = 0;
      // Opcodes 143 to 146 and 157 to 160 always carry an argument, so `none` is set before it is
      // added. For the others, a w of 3 followed by opcode 147 moves right by 3 twice.
      const Group groups[] = {{143, 4, &r.h, &none}, {147, 5, &r.h, &r.w}, {152, 5, &r.h, &r.x},
                              {157, 4, &r.v, &none}, {161, 5, &r.v, &r.y}, {166, 5, &r.v, &r.z}};
      for (const Group& gr : groups) {
        if (op < gr.first || op >= gr.first + gr.count) continue;
        if (!c.args.empty()) *gr.reg = c.args[0];
        *gr.pos += *gr.reg;
      }
    }
  }
  return out;
}

}  // namespace BackTest
