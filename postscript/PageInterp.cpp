#include "postscript/PageInterp.h"

#include <cmath>

#include "postscript/ColorStack.h"
#include "postscript/DVIInput.h"
#include "postscript/EmSpecials.h"
#include "postscript/Hypertext.h"
#include "postscript/PSCommands.h"
#include "postscript/PSOutput.h"
#include "postscript/Specials.h"
#include "support/TFMFormat.h"
#include "support/TermIO.h"

namespace PageInterp {

using DVIPS::State;
using DVIPS::fontdesc;
using namespace DVIInput;

namespace {

constexpr double kPointsSp = 4736286.72;  // 72.27 x 65536
constexpr int32_t kNoHeight = INT32_MIN;

struct Registers {
  int32_t hh, vv, h, v;
  DVIDecoder::Spacing sp;
};

// Positions wrap around as 32-bit values do; a damaged file cannot make
// them overflow.
void advance(int32_t& a, int32_t b) {
  a = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

[[gnu::always_inline]] inline int32_t pixels(double p, double factor) {
  double t = p * factor + 0.5;
  if (t > INT32_MIN && t < INT32_MAX) {
    // The floor in range without the library call: truncation, one less
    // below zero.
    auto i = static_cast<int32_t>(t);
    return i > t ? i - 1 : i;
  }
  double r = std::floor(t);
  if (!(r > INT32_MIN && r < INT32_MAX)) return r > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(r);
}

class Page : public DVIDecoder::Visitor {
 public:
  explicit Page(State& s) : s_(s) {}

  void run() {
    // A cancel is looked for at each page as well as at each push: a page
    // may hold no push at all.
    if (TermIO::Stopped()) throw DVIPS::Failure{};
    PSOutput::pageinit(s_);
    ColorStack::bopcolor(s_, true);
    EmSpecials::emclear(s_);
    if (s_.HPS_FLAG) Hypertext::pagestart(s_);
    thinspace_ = static_cast<int32_t>(0.025 * s_.actualdpi / s_.conv);
    vertsmallspace_ = static_cast<int32_t>(0.025 * s_.vactualdpi / s_.vconv);
    r_.h = static_cast<int32_t>(s_.hoff * (s_.actualdpi / s_.conv) / kPointsSp);
    r_.v = static_cast<int32_t>(s_.voff * (s_.actualdpi / s_.conv) / kPointsSp);
    r_.hh = pixels(r_.h, s_.conv);
    r_.vv = pixels(r_.v, s_.conv);
    r_.sp = {};
    s_.curfnt = nullptr;
    sync();
    decodepage(s_, *this);
  }

  // The commands of the page and of the packets of its virtual characters.
  void Char(uint32_t code, bool move) {
    if (code > 255) DVIPS::error(s_, "! synch");
    character(static_cast<int>(code), move);
  }
  void Rule(int32_t a, int32_t b, bool move) { rule(a, b, move); }
  void Push() {
    if (TermIO::Stopped()) throw DVIPS::Failure{};
    pushentry(r_);
  }
  void Pop() { pop(); }
  void Move(const DVIDecoder::Motion& m) {
    int32_t amount = r_.sp.Apply(m);
    m.down ? vmove(amount) : hmove(amount);
  }
  void Font(int32_t n) { selectfont(n); }
  void Special(Specials::Text text) {
    sync();
    Specials::dospecial(s_, text);
  }
  void Eop() {
    if (framep_ > 0) return;  // a packet's end
    store();
    if (s_.HPS_FLAG) Hypertext::pageend(s_);
    PSOutput::pageend(s_);
  }
  [[noreturn]] void Other(uint8_t, size_t) {
    DVIPS::error(s_, "! synch");
    throw DVIPS::Failure{};
  }

 private:
  // The page state lives in the run's state while drawing.
  void sync() {
    s_.hh = r_.hh;
    s_.vv = r_.vv;
  }
  void store() { sync(); }

  int32_t scaled(int32_t p) { return framep_ > 0 ? TFMFormat::ScaleFixWord(p, frames_[framep_ - 1].vf->scaledsize) : p; }

  void driftcorrect() {
    int32_t r = pixels(r_.h, s_.conv);
    int64_t apart = static_cast<int64_t>(r) - r_.hh;
    if (apart > s_.maxdrift)
      r_.hh = r - s_.maxdrift;
    else if (-apart > s_.maxdrift)
      r_.hh = r + s_.maxdrift;
  }

  void hmove(int32_t p) {
    p = scaled(p);
    advance(r_.h, p);
    if (p > -6 * static_cast<int64_t>(thinspace_) && p < thinspace_) {
      advance(r_.hh, pixels(p, s_.conv));
      driftcorrect();
    } else {
      r_.hh = pixels(r_.h, s_.conv);
    }
  }

  void vmove(int32_t p) {
    if (s_.HPS_FLAG) Hypertext::verticalmove(s_);
    p = scaled(p);
    advance(r_.v, p);
    if (p > -vertsmallspace_ && p < vertsmallspace_) {
      advance(r_.vv, pixels(p, s_.vconv));
      int32_t r = pixels(r_.v, s_.vconv);
      int64_t apart = static_cast<int64_t>(r) - r_.vv;
      if (apart > s_.vmaxdrift)
        r_.vv = r - s_.vmaxdrift;
      else if (-apart > s_.vmaxdrift)
        r_.vv = r + s_.vmaxdrift;
    } else {
      r_.vv = pixels(r_.v, s_.vconv);
    }
  }

  void pushentry(const Registers& e) {
    if (sp_ >= kStackSize - 1) DVIPS::error(s_, "! Out of stack space");
    stack_[sp_++] = e;
    if (s_.HPS_FLAG) {
      sync();
      Hypertext::afterpush(s_);
    }
  }
  void pop() {
    if (sp_ == 0) DVIPS::error(s_, "! More pops than pushes");
    int32_t hh = r_.hh, vv = r_.vv;
    r_ = stack_[--sp_];
    if (s_.HPS_FLAG) {
      sync();
      Hypertext::afterpop(s_, hh, vv);
    }
  }

  void character(int code, bool move) {
    if (s_.HPS_FLAG) {
      sync();
      Hypertext::beforecharacter(s_);
    }
    fontdesc* f = s_.curfnt;
    if (!f) [[unlikely]]
      nofont();
    DVIPS::chardesc& c = f->chardesc[code];
    if (c.flags & DVIPS::kCharExists) {
      if (f->loaded == DVIPS::kVirtual) {
        if (!s_.HPS_FLAG && onecharacter(f, c, move)) return;
        return virtualchar(f, c, move);
      }
      sync();
      PSCommands::drawchar(s_, c, code);
    }
    if (move) {
      advance(r_.h, c.tfmwidth);
      advance(r_.hh, c.pixelwidth);
      driftcorrect();
    }
  }

  [[gnu::cold, gnu::noinline]] void nofont() { DVIPS::error(s_, "! Bad DVI file: no font selected"); }

  // A virtual character in general: its packet read with the registers
  // pushed and the virtual font's first font selected.
  [[gnu::noinline]] void virtualchar(fontdesc* f, const DVIPS::chardesc& c, bool move) {
    Registers after = r_;
    if (move) {
      advance(after.hh, c.pixelwidth);
      advance(after.h, c.tfmwidth);
    }
    pushentry(after);
    r_.sp = {};
    if (framep_ >= kFrames - 1) DVIPS::error(s_, "! virtual recursion stack overflow");
    frames_[framep_++] = {s_.curfnt, f};
    if (f->localfonts) {
      s_.curfnt = f->localfonts->desc;
      thinspace_ = s_.curfnt->thinspace;
    } else {
      s_.curfnt = nullptr;
      thinspace_ = vertsmallspace_;
    }
    decodepacket(s_, packetof(c), *this);
    endpacket();
  }

  // A virtual character whose packet only sets one character of the
  // virtual font's first font, itself not virtual (a font re-encoded or
  // renamed by a virtual font, nearly every character of a page), drawn
  // without entering the packet: the registers end as reading the packet
  // would leave them (pushed, the inner character set, popped with its
  // rounded position kept when it is within a pixel of the outer one).
  // Anything else answers false and takes the general path.
  bool onecharacter(fontdesc* f, const DVIPS::chardesc& c, bool move) {
    int code = onecharpacket(c);
    if (code < 0) return false;
    if (!f->localfonts || sp_ >= kStackSize - 1 || framep_ >= kFrames - 1) return false;
    fontdesc* g = f->localfonts->desc;
    if (!g || g->loaded == DVIPS::kVirtual) return false;
    Registers after = r_;
    if (move) {
      advance(after.hh, c.pixelwidth);
      advance(after.h, c.tfmwidth);
    }
    const DVIPS::chardesc& d = g->chardesc[code];
    if (d.flags & DVIPS::kCharExists) {
      s_.curfnt = g;
      sync();
      PSCommands::drawchar(s_, d, code);
      s_.curfnt = f;
    }
    advance(r_.h, d.tfmwidth);
    advance(r_.hh, d.pixelwidth);
    driftcorrect();
    int32_t inner = r_.hh;
    r_ = after;
    if (std::abs(static_cast<int64_t>(inner) - after.hh) < 2) r_.hh = inner;
    thinspace_ = f->thinspace;
    return true;
  }

  void endpacket() {
    const Frame& fr = frames_[--framep_];
    s_.curfnt = fr.curfnt;
    thinspace_ = s_.curfnt ? s_.curfnt->thinspace : vertsmallspace_;
    if (sp_ > 0 && std::abs(static_cast<int64_t>(r_.hh) - stack_[sp_ - 1].hh) < 2) stack_[sp_ - 1].hh = r_.hh;
    pop();
  }

  void rule(int32_t a, int32_t b, bool move) {
    a = scaled(a);
    b = scaled(b);
    int32_t advanced = 0;
    if (a > 0 && b > 0) {
      int32_t w = pixels(b * s_.conv + 0.4999999, 1.0);
      int32_t h = pixels(a * s_.vconv + 0.4999999, 1.0);
      sync();
      PSCommands::drawrule(s_, w, h);
      advanced = w;
    } else if (a == kNoHeight) {
      advanced = pixels(b, s_.conv);
    }
    if (move) {
      advance(r_.h, b);
      advance(r_.hh, advanced);
      driftcorrect();
    }
  }

  void selectfont(int32_t n) {
    s_.curfnt = framep_ > 0 ? localfont(frames_[framep_ - 1].vf->localfonts, n) : lookupfont(s_, n);
    if (!s_.curfnt) DVIPS::error(s_, "! no font selected");
    thinspace_ = s_.curfnt->thinspace;
  }

  // A virtual character being expanded: the font in force before it,
  // and the virtual font.
  struct Frame {
    fontdesc* curfnt;
    fontdesc* vf;
  };
  State& s_;
  Registers r_{};
  Registers stack_[kStackSize] = {};
  int sp_ = 0;
  Frame frames_[kFrames] = {};
  int framep_ = 0;
  int32_t thinspace_ = 0, vertsmallspace_ = 0;
};

}  // namespace

fontdesc* lookupfont(State& s, int32_t number) {
  if (number >= 0 && number < 256) return s.baseFonts[number];
  auto it = s.dviFonts.find(number);
  return it == s.dviFonts.end() ? nullptr : it->second;
}

fontdesc* localfont(const DVIPS::fontmap* list, int32_t number) {
  for (const DVIPS::fontmap* m = list; m; m = m->next)
    if (m->fontnum == number) return m->desc;
  return nullptr;
}

void dopage(State& s) {
  auto page = std::make_unique<Page>(s);
  page->run();
}

}  // namespace PageInterp
