#include "viewer/DVIReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "support/ByteReader.h"
#include "support/DVIDecoder.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/SpecialSyntax.h"
#include "platform/Events.h"
#include "support/TFMFormat.h"

namespace DVIReader {

std::string CountsText(const std::array<int32_t, 10>& counts) {
  size_t last = 0;
  for (size_t k = 1; k < counts.size(); ++k)
    if (counts[k] != 0) last = k;
  std::string s;
  for (size_t k = 0; k <= last; ++k) s += (k > 0 ? "." : "") + std::to_string(counts[k]);
  return s;
}

namespace {

using DVIFormat::kBop;
using DVIFormat::kBopLength;
using DVIFormat::kPostPost;
constexpr int32_t kTailSize = 4096;
constexpr int32_t kMaxMag = 10000;
// Any number of bytes 223 ends a file, and zero bytes after them are
// stepped over.
constexpr DVIDecoder::TailRules kTailRules{0, true};
constexpr int kExtraStack = 11;        // room for virtual-font nesting
constexpr int32_t kCmdReserve = 500;
constexpr int32_t kCmdExtra = 5000;

struct StackEntry {
  int32_t h, v, w, x, y, z, hh, vv;
};
constexpr int kVFLevels = 10;
constexpr int kHtmlLevels = 10;
// A link's line height is kept far from overflow on absurd font sizes.
constexpr int32_t kLinkHeightMax = 1 << 20;

// A virtual character being drawn: its virtual font.
struct VFEntry {
  DVIFontRecord* font = nullptr;
};

// The registers and reading state of one page.
struct PageState {
  int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0, hh = 0, vv = 0;
  int32_t fontspace = 0;
  size_t stackptr = 0;
  std::array<VFEntry, kVFLevels> vfstack{};
  int vflevel = 0;
  DVIFontRecord* lastdofont = nullptr;
  Special::SpecialRecord* specialtail = nullptr;
  // The html anchors open at this point of the page.
  std::array<Special::SpecialRecord*, kHtmlLevels> htmlstack{};
  int htmllevel = 0;
  bool done = false;
};

}  // namespace

// The reading's own state: the file, its window in memory, the scale of
// its units and the page interpreter's registers.
struct Reader::Work {
  bool DVIopen = false;
  // What the file is read for, the resolution of its pictures and its
  // colour names.
  Special::Context special;
  FileIO::FileRecord DVIfile = nullptr;
  int32_t filesize = 0;
  std::vector<uint8_t> buffbase;  // the file window
  int32_t buffoffset = 0;         // file position of its first byte
  // The window the page's specials were read from (their texts point
  // into it) while the file window has moved on to other pages; it goes
  // when the next page is interpreted.
  bool interpreted = false;  // the specials point into buffbase
  std::vector<uint8_t> heldwindow;
  int32_t postpos = 0, lastbop = 0;
  int32_t num = 0, den = 0;
  float conv = 0;
  PageEntry* currpageptr = nullptr;
  int16_t seencount = 0, maxscanned = 0;
  std::vector<StackEntry> stackbase;
  std::deque<CharNode> charlist;
  std::deque<RuleNode> rulelist;
  PageState st;
  int64_t maxcmdcount = 0;
};

Reader::Reader() : work(std::make_unique<Work>()) {}
Reader::~Reader() { CloseDVIFile(*this); }

namespace {

// What the reading's specials are parsed for, with the reader's switch of
// bad specials as it is now.
Special::Context& Specials(Reader& r) {
  r.work->special.ignorebad = r.switches->ignorebadspec;
  return r.work->special;
}

// The bytes of the file from `filepos` up to `limit` that the window holds.
std::span<const uint8_t> Window(Reader& r, int32_t filepos, int32_t limit) {
  Reader::Work& w = *r.work;
  int64_t from = std::clamp<int64_t>(int64_t(filepos) - w.buffoffset, 0, int64_t(w.buffbase.size()));
  int64_t to = std::clamp<int64_t>(int64_t(limit) - w.buffoffset, from, int64_t(w.buffbase.size()));
  return std::span<const uint8_t>(w.buffbase).subspan(size_t(from), size_t(to - from));
}

// Replaces the window by `size` bytes from file position `offset`. The
// callers have checked the range against the file, so failure here means
// the file changed under us.
void NewBuffer(Reader& r, int32_t offset, int32_t size) {
  Reader::Work& w = *r.work;
  if (w.interpreted) {
    w.heldwindow = std::move(w.buffbase);
    w.buffbase = std::vector<uint8_t>();
    w.interpreted = false;
  }
  w.buffbase.clear();
  try {
    w.buffbase.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    CloseDVIFile(r);
    LowLevel::Fatal("No memory for DVI file buffer!");
  }
  w.buffoffset = offset;
  if (!FileIO::SetFilePos(w.DVIfile, offset) || !FileIO::ReadBuff(w.DVIfile, size, w.buffbase.data())) {
    CloseDVIFile(r);
    LowLevel::Fatal("Error reading DVI file!");
  }
}

// The reasons an opening can fail after the file was opened.
enum class OpenResult { ok, retry, failed };

OpenResult Fail(const std::string& msg) {
  LowLevel::Warning(msg);
  return OpenResult::failed;
}

// Reads the tail window and finds the postamble's end in it: any number
// of bytes 223, after zero bytes of a padded file. Answers the post_post
// byte's place and the post pointer; none for a file that is empty,
// unreadable or without the identification byte (it may still be being
// written); `damaged` for one whose post_post or post pointer is wrong.
struct TailFound {
  std::optional<DVIDecoder::Tail> tail;
  bool damaged = false;
};

TailFound FindTail(Reader& r) {
  Reader::Work& w = *r.work;
  w.filesize = FileIO::FileSize(w.DVIfile);
  if (w.filesize <= 0) return {};
  int32_t size = std::min(w.filesize, kTailSize);
  w.buffoffset = w.filesize - size;
  w.buffbase.assign(size_t(size), 0);
  if (!FileIO::SetFilePos(w.DVIfile, w.buffoffset) ||
      !FileIO::ReadBuff(w.DVIfile, size, w.buffbase.data()))
    return {};
  try {
    return {DVIDecoder::FindPostamble(w.buffbase, uint64_t(w.filesize), kTailRules)};
  } catch (const DVIDecoder::BadTail& e) {
    using DVIDecoder::TailFault;
    if (e.fault == TailFault::kPostPost || e.fault == TailFault::kPointer) return {std::nullopt, true};
    return {};
  }
}

// The fonts of the postamble, each made a font record; a font's area or
// name too long for its record, or any other command, is refused.
struct PostFonts : DVIDecoder::Visitor {
  Reader& r;
  explicit PostFonts(Reader& reader) : r(reader) {}
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  void Define(const DVIDecoder::FontDef& d) {
    if (d.area.size() > size_t(kAreaMax)) throw Refused("Font area is too long!");
    if (d.name.size() > size_t(kNameMax)) throw Refused("Font name is too long!");
    auto f = std::make_unique<DVIFontRecord>();
    f->fontnum = d.number;
    f->checksum = int32_t(d.checksum);
    f->scaledsize = d.scaledsize;
    f->designsize = d.designsize;
    std::copy(d.area.begin(), d.area.end(), f->area.begin());
    std::copy(d.name.begin(), d.name.end(), f->fontname.begin());
    f->arealen = int16_t(d.area.size());
    f->namelen = int16_t(d.name.size());
    f->next = r.fontlist;
    r.fontlist = f.release();
  }
  void Special(std::span<const uint8_t>) { throw Refused("Unexpected DVI command in postamble!"); }
};

// Reads the fonts of the postamble up to post_post, the last byte of `c`.
OpenResult ReadPostFonts(Reader& r, ByteReader::Cursor& c) {
  PostFonts fonts(r);
  try {
    if (DVIDecoder::DecodeBetween(c, fonts) == kPostPost && c.AtEnd()) return OpenResult::ok;
  } catch (const PostFonts::Refused& e) {
    return Fail(e.what());
  } catch (const ByteReader::Truncated&) {
  }
  return Fail("Unexpected DVI command in postamble!");
}

// Builds the page table from the last page back to the first.
OpenResult ReadPageTable(Reader& r) {
  r.pagetable.assign(size_t(r.dvipages), PageEntry{});
  int32_t bop = r.work->lastbop, endpos = r.work->postpos;
  for (int page = r.dvipages; page >= 1; --page) {
    // A page holds at least its bop with parameters and an eop.
    if (bop < 0 || bop > endpos - kBopLength - 1) return Fail("Bad bop byte!");
    NewBuffer(r, bop, kBopLength);
    ByteReader::Cursor c(Window(r, bop, bop + kBopLength));
    if (c.Byte("bop") != kBop) return Fail("Bad bop byte!");
    PageEntry& e = r.pagetable[size_t(page - 1)];
    DVIDecoder::Bop b = DVIDecoder::ReadBop(c);
    std::copy(std::begin(b.counts), std::end(b.counts), e.counts.begin());
    e.boppos = bop;
    e.pagelen = endpos - bop;
    e.fgcolor = Config::blackRGB;
    e.bgcolor = Config::whiteRGB;
    endpos = bop;
    bop = b.back;
  }
  if (bop != -1) return Fail("First back pointer not -1!");
  return OpenResult::ok;
}

OpenResult OpenTail(Reader& r) {
  Reader::Work& w = *r.work;
  TailFound found = FindTail(r);
  if (found.damaged) return Fail("Incorrect value for post byte!");
  if (!found.tail) return OpenResult::retry;
  int32_t postpost = int32_t(found.tail->postpost), q = found.tail->post;
  w.postpos = q;
  if (q < w.buffoffset) NewBuffer(r, q, postpost - q + 1);
  ByteReader::Cursor c(Window(r, q, postpost + 1));
  DVIDecoder::Post post;
  try {
    post = DVIDecoder::ReadPostCommand(c);
  } catch (const DVIDecoder::BadTail&) {
    return Fail("Incorrect value for post byte!");
  }
  w.lastbop = post.lastbop;
  w.num = post.num;
  w.den = post.den;
  // The whole magnification is checked: a value beyond 16 bits is as bad
  // as 0, never a different magnification cut from its low bits.
  int32_t mag = post.mag;
  int16_t s = int16_t(post.stackdepth);
  r.dvipages = int16_t(post.pages);
  r.tfmconv = (w.num == 0) ? 0.0f
                       : float((25400000.0 / w.num) * w.den / (7227.0 * 1048576.0));
  if (mag < 1 || mag > kMaxMag) {
    LowLevel::Warning("Bad DVI magnification changed to 1000.");
    mag = 1000;
  }
  r.DVImag = uint16_t(mag);
  w.stackbase.assign(size_t(s <= 0 ? kExtraStack + 1 : s + kExtraStack), StackEntry{});
  if (OpenResult res = ReadPostFonts(r, c); res != OpenResult::ok) return res;
  if (r.dvipages <= 0) return Fail("Number of pages must be > 0!");
  return ReadPageTable(r);
}

}  // namespace

namespace {

// How long to wait before trying a damaged file again, and how many tries
// may find it unchanged before the waiting stops: a file that no program
// is writing would otherwise be tried for ever when every question is
// answered by its default button.
constexpr int32_t kRetryWait = 60;
constexpr int kUnchangedTries = 5;

// The size and modification time of a file, to see whether it changes.
std::pair<off_t, time_t> FileStamp(const std::string& name) {
  FileIO::FileLocation loc;
  struct stat st {};
  if (!FileIO::FileFound(name, KxExtras::currVol, KxExtras::currDir, loc) ||
      stat(loc.path.c_str(), &st) != 0)
    return {-1, 0};
  return {st.st_size, st.st_mtime};
}

// Lets the time pass, sleeping, without taking any event.
void Wait(int32_t ticks) {
  uint32_t end = Platform::TickCount() + uint32_t(ticks);
  Platform::EventRecord ev;
  while (int32_t(end - Platform::TickCount()) > 0)
    Platform::WaitNextEvent(0, ev, end - Platform::TickCount());
}

}  // namespace

bool OpenDVIFile(Reader& r, const std::string& name, Special::Purpose forWhat) {
  Reader::Work& w = *r.work;
  CloseDVIFile(r);  // one file at a time
  w.special.purpose = forWhat;
  w.special.colornames.clear();
  w.special.figuresleftout = false;
  int unchanged = 0;
  auto stamp = FileStamp(name);
  for (;;) {
    if (!FileIO::OpenIn(w.DVIfile, name, KxExtras::currVol, KxExtras::currDir)) {
      LowLevel::Warning("Couldn't open " + name);
      return false;
    }
    w.DVIopen = true;
    r.fontlist = nullptr;
    r.pagetable.clear();
    OpenResult res = OpenTail(r);
    if (res == OpenResult::ok) break;
    CloseDVIFile(r);
    if (res == OpenResult::failed) return false;
    if (unchanged >= kUnchangedTries) {
      LowLevel::Warning("DVI file is corrupt or incomplete: " + name + " is not shown.");
      return false;
    }
    if (!LowLevel::Yes4("DVI file is corrupt or incomplete.  ",
                        "Wait and try again if it is being modified?", "", "", true))
      return false;
    Wait(kRetryWait);
    auto now = FileStamp(name);
    unchanged = now == stamp ? unchanged + 1 : 0;
    stamp = now;
  }
  r.currDVIpage = 0;
  r.currTeXpage.fill(0);
  w.seencount = 0;
  w.maxscanned = 0;
  return true;
}

namespace {

void DisposeFont(DVIFontRecord* f) {
  while (f->localfonts != nullptr) {
    LocalFont* next = f->localfonts->next;
    delete f->localfonts;
    f->localfonts = next;
  }
  delete f;
}

}  // namespace

void CloseDVIFile(Reader& r) {
  Reader::Work& w = *r.work;
  if (!w.DVIopen) return;
  w.DVIopen = false;
  FileIO::Close(w.DVIfile);
  w.DVIfile = nullptr;
  r.pagetable.clear();
  r.dvipages = 0;
  w.buffbase.clear();
  w.buffbase.shrink_to_fit();
  w.heldwindow.clear();
  w.heldwindow.shrink_to_fit();
  w.interpreted = false;
  r.dvilist.clear();
  r.dvilist.shrink_to_fit();
  r.cmdcount = 0;
  w.stackbase.clear();
  while (r.fontlist != nullptr) {
    DVIFontRecord* next = r.fontlist->next;
    DisposeFont(r.fontlist);
    r.fontlist = next;
  }
  r.currfont = nullptr;
  w.currpageptr = nullptr;
  w.charlist.clear();
  w.rulelist.clear();
  Special::DisposeSpecials(r.speciallist);
  w.special.colornames.clear();
}

namespace {

int16_t lastDVIpage = 0;

}  // namespace

int16_t LastDVIPage() { return lastDVIpage; }

void MoveToDVIPage(Reader& r, int16_t page) {
  Reader::Work& w = *r.work;
  if (!w.DVIopen || page < 1 || page > r.dvipages) return;
  w.currpageptr = &r.pagetable[size_t(page - 1)];
  r.currDVIpage = page;
  lastDVIpage = page;
  NewBuffer(r, w.currpageptr->boppos, w.currpageptr->pagelen);
  r.currTeXpage = w.currpageptr->counts;
}

void SortFonts(Reader& r, DVIFontRecord*& unusedfont) {
  DVIFontRecord* unused = nullptr;
  DVIFontRecord* usedfonts = nullptr;  // kept in list order
  DVIFontRecord** usedtail = &usedfonts;
  for (DVIFontRecord* f = r.fontlist; f != nullptr;) {
    DVIFontRecord* next = f->next;
    if (!f->used) {
      f->next = unused;
      unused = f;
    } else {
      *usedtail = f;
      usedtail = &f->next;
    }
    f = next;
  }
  *usedtail = nullptr;
  unusedfont = unused;
  DVIFontRecord* result = unused;
  // Take the most used font each time and put it at the head: the result
  // runs from the least used to the most used, then the unused fonts.
  while (usedfonts != nullptr) {
    DVIFontRecord** best = &usedfonts;
    for (DVIFontRecord** p = &usedfonts; *p != nullptr; p = &(*p)->next)
      if ((*p)->totalchars > (*best)->totalchars) best = p;
    DVIFontRecord* f = *best;
    *best = f->next;
    f->next = result;
    result = f;
  }
  r.fontlist = result;
}

void SetConversionFactor(Reader& r, const Config::Paper& paper, uint16_t mag) {
  Reader::Work& w = *r.work;
  r.paper = paper;
  r.mag = mag;
  w.special.resolution = paper.resolution;
  w.conv = float(double(float(w.num)) / 254000.0 * double(float(paper.resolution)) / double(float(w.den)) *
               double(float(mag)) / 1000.0);
  if (!std::isfinite(w.conv)) w.conv = 0;
}

Special::Purpose PurposeOf(const Reader& r) { return r.work->special.purpose; }
bool FiguresLeftOut(const Reader& r) { return r.work->special.figuresleftout; }

int32_t PixelRound(const Reader& r, int32_t x) { return KxExtras::MyRound(float(x) * r.work->conv); }

// ---------------------------------------------------------------------
// The page interpreter
// ---------------------------------------------------------------------

namespace {

// Positions wrap rather than overflow on absurd input; a real page never
// comes near the limits.
int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

void Interrupt(const std::string& msg) {
  LowLevel::Warning(msg);
  LowLevel::interrupted = true;
}

// The drift check: never more than 2 pixels from the exactly rounded place.
int32_t Drift(Reader& r, int32_t exact, int32_t pixels) {
  int32_t roundpos = KxExtras::MyRound(float(exact) * r.work->conv);
  if (int64_t(roundpos) - pixels > 2) return roundpos - 2;
  if (int64_t(pixels) - roundpos > 2) return roundpos + 2;
  return pixels;
}

// The smallest integer at least d x r.work->conv.
int32_t RulePixels(Reader& r, int32_t d) {
  double p = double(float(d) * r.work->conv);
  if (!(p < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  if (p < -2147483647.0) return -std::numeric_limits<int32_t>::max();
  return int32_t(std::ceil(p));
}

int32_t VFScale(Reader& r, int32_t p) {
  PageState& st = r.work->st;
  return st.vflevel > 0 ? TFMFormat::ScaleFixWord(p, st.vfstack[size_t(st.vflevel - 1)].font->scaledsize) : p;
}

void DoRight(Reader& r, int32_t p) {
  Reader::Work& w = *r.work;
  PageState& st = w.st;
  p = VFScale(r, p);
  st.h = Add(st.h, p);
  if (p >= st.fontspace || int64_t(p) <= -4 * int64_t(st.fontspace)) {
    st.hh = KxExtras::MyRound(float(st.h) * w.conv);
  } else {
    st.hh = Drift(r, st.h, Add(st.hh, KxExtras::MyRound(float(p) * w.conv)));
  }
}

void DoDown(Reader& r, int32_t p) {
  Reader::Work& w = *r.work;
  PageState& st = w.st;
  p = VFScale(r, p);
  st.v = Add(st.v, p);
  if (std::abs(int64_t(p)) < 5 * int64_t(st.fontspace)) {
    st.vv = Drift(r, st.v, Add(st.vv, KxExtras::MyRound(float(p) * w.conv)));
  } else {
    st.vv = KxExtras::MyRound(float(st.v) * w.conv);
  }
}

void TakeIn(Reader& r, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  auto clamp = [](int64_t x) {
    return int32_t(std::max<int64_t>(kEmptyMax, std::min<int64_t>(kEmptyMin, x)));
  };
  r.minhp = std::min(r.minhp, clamp(left));
  r.maxhp = std::max(r.maxhp, clamp(right));
  r.minvp = std::min(r.minvp, clamp(top));
  r.maxvp = std::max(r.maxvp, clamp(bottom));
}

void SetFont(Reader& r, DVIFontRecord* f) {
  r.currfont = f;
  r.work->st.fontspace = f != nullptr ? f->scaledsize / 6 : 0;
}

bool Push(Reader& r) {
  PageState& st = r.work->st;
  if (st.stackptr >= r.work->stackbase.size()) {
    Interrupt("Too many DVI commands!");
    return false;
  }
  r.work->stackbase[st.stackptr++] = {st.h, st.v, st.w, st.x, st.y, st.z, st.hh, st.vv};
  return true;
}

void Pop(Reader& r) {
  PageState& st = r.work->st;
  if (st.stackptr == 0) {
    Interrupt("Bad DVI file: stack empty!");
    return;
  }
  const StackEntry& e = r.work->stackbase[--st.stackptr];
  st.h = e.h, st.v = e.v, st.w = e.w, st.x = e.x, st.y = e.y, st.z = e.z;
  st.hh = e.hh, st.vv = e.vv;
}

void AddEntry(Reader& r, ListKind kind, const void* item) {
  r.dvilist.push_back({kind, item});
  r.cmdcount = int32_t(r.dvilist.size());
}

// Makes sure the current font has its pixel table; false drops the char.
bool FontReady(Reader& r) {
  if (r.currfont == nullptr) {
    Interrupt("Bad DVI file: no current font!");
    return false;
  }
  if (!r.currfont->used) {
    r.currfont->used = true;
    if (!r.currfont->pixeltable) {
      r.currfont->pixeltable = std::make_unique<std::array<PixelEntry, 256>>();
      if (r.PixelTableRoutine) r.PixelTableRoutine(r);
      if (LowLevel::interrupted) return false;
    }
  }
  return true;
}

// Enters a virtual character: its packet's bytes to read, or an empty
// cursor when it cannot be entered (the reading is then interrupted).
ByteReader::Cursor StartVirtualChar(Reader& r, bool set, const PixelEntry& e) {
  PageState& st = r.work->st;
  const ByteReader::Cursor none{std::span<const uint8_t>()};
  int32_t h = st.h, hh = st.hh;
  if (set && st.vflevel == 0) {
    h = Add(st.h, e.tfmwidth);
    hh = Drift(r, h, Add(st.hh, e.advance));
  }
  std::swap(h, st.h);
  std::swap(hh, st.hh);
  bool pushed = Push(r);
  st.h = h, st.hh = hh;
  if (!pushed) return none;
  st.w = st.x = st.y = st.z = 0;
  DVIFontRecord* vf = r.currfont;
  // The font's name only for a warning: a string made for every
  // character would cost more than the rest of its setting.
  auto spec = [vf] { return std::string(vf->spec.data(), size_t(vf->speclen)); };
  if (st.vflevel >= kVFLevels) {
    LowLevel::Warning4("Too much recursion in VF: ", spec(), "", "");
    LowLevel::interrupted = true;
    return none;
  }
  st.vfstack[size_t(st.vflevel)] = {vf};
  ++st.vflevel;
  if (e.locator <= 0 || size_t(e.locator) >= vf->packets.size()) {
    LowLevel::Warning4("Unexpected character in VF: ", spec(), "", "");
    LowLevel::interrupted = true;
    return none;
  }
  SetFont(r, vf->localfonts != nullptr ? vf->localfonts->font : nullptr);
  return ByteReader::Cursor(vf->packets, size_t(e.locator));
}

void ReadPacket(Reader& r, ByteReader::Cursor& in);

void DoChar(Reader& r, uint32_t c, bool set) {
  Reader::Work& w = *r.work;
  PageState& st = w.st;
  if (!FontReady(r)) return;
  const PixelEntry& e = (*r.currfont->pixeltable)[c];
  if (r.currfont->isvirtual) {
    ByteReader::Cursor packet = StartVirtualChar(r, set, e);
    if (!LowLevel::interrupted) ReadPacket(r, packet);
    return;
  }
  w.charlist.push_back({st.hh, st.vv, uint8_t(c)});
  if (r.currfont != st.lastdofont) {
    AddEntry(r, kFontChange, r.currfont);
    st.lastdofont = r.currfont;
  }
  AddEntry(r, kChar, &w.charlist.back());
  ++r.currfont->totalchars;
  int64_t left = int64_t(st.hh) - e.xoffset, top = int64_t(st.vv) - e.yoffset;
  TakeIn(r, left, top, left + e.wd - 1, top + e.ht - 1);
  if (set) {
    st.h = Add(st.h, e.tfmwidth);
    st.hh = Drift(r, st.h, Add(st.hh, e.advance));
  }
}

void DoRule(Reader& r, int32_t a, int32_t b, bool set) {
  Reader::Work& w = *r.work;
  PageState& st = w.st;
  a = VFScale(r, a);
  b = VFScale(r, b);
  if (a > 0 && b > 0) {
    RuleNode rule{st.hh, st.vv, RulePixels(r, b), RulePixels(r, a)};
    w.rulelist.push_back(rule);
    AddEntry(r, kRule, &w.rulelist.back());
    ++r.totalrules;
    TakeIn(r, rule.hh, int64_t(rule.vv) - rule.ht + 1, int64_t(rule.hh) + rule.wd - 1, rule.vv);
    if (set) st.hh = Add(st.hh, rule.wd);
  } else if (set) {
    st.hh = Add(st.hh, a == std::numeric_limits<int32_t>::min()
                           ? KxExtras::MyRound(float(b) * w.conv)
                           : RulePixels(r, b));
  }
  if (set) {
    st.h = Add(st.h, b);
    st.hh = Drift(r, st.h, st.hh);
  }
}

void DoFont(Reader& r, int32_t k) {
  PageState& st = r.work->st;
  if (st.vflevel == 0) {
    DVIFontRecord* f = r.fontlist;
    while (f != nullptr && (f->fontnum != k || f->vflocal)) f = f->next;
    if (f == nullptr) Interrupt("Bad font number in DVI file!");
    SetFont(r, f);
    return;
  }
  DVIFontRecord* vf = st.vfstack[size_t(st.vflevel - 1)].font;
  LocalFont* l = vf->localfonts;
  while (l != nullptr && l->fontnum != k) l = l->next;
  DVIFontRecord* f = l != nullptr ? l->font : nullptr;
  if (f == nullptr) {
    LowLevel::Warning4("Unknown font number in VF: ", std::string(vf->spec.data(), size_t(vf->speclen)),
                       "", "");
    LowLevel::interrupted = true;
  }
  SetFont(r, f);
}

// The height of a link's lines: the current font's size in pixels, a
// tenth of an inch without a font.
int32_t LinkHeight(Reader& r) {
  if (r.currfont == nullptr) return r.paper.resolution / 10;
  return int32_t(std::clamp(double(r.currfont->scaledsize) * r.work->conv, 0.0, double(kLinkHeightMax)));
}

// The box of an href link from its start to the end point (eh, ev).
void LinkBox(Reader& r, Special::SpecialRecord& start, int32_t eh, int32_t ev, bool closed) {
  int32_t d = LinkHeight(r), q = d / 4;
  start.linkht = d;
  start.linktop = start.vv - (d - q);
  start.linkbottom = ev + q;
  if (!closed) {
    start.linkleft = start.hh;
    start.linkright = r.maxhp;
  } else if (ev < start.vv + 3 * d / 4 && start.hh < eh) {
    start.linkleft = start.hh;
    start.linkright = eh;
  } else {
    start.linkleft = r.minhp;
    start.linkright = r.maxhp;
  }
}

// Opens an anchor, or closes the innermost open one and pairs the two.
void PairAnchor(Reader& r, Special::SpecialRecord& s) {
  Reader::Work& w = *r.work;
  PageState& st = w.st;
  s.partner = nullptr;
  if (s.subkind == Special::kHref || s.subkind == Special::kName) {
    if (st.htmllevel >= kHtmlLevels) {
      Special::Error4(Specials(r).Report(), "Too much nesting of html \\specials!", "", "", "");
      return;
    }
    st.htmlstack[size_t(st.htmllevel++)] = &s;
  } else if (s.subkind == Special::kEndTag) {
    if (st.htmllevel == 0) {
      // An anchor may close at the top of a later page.
      if (r.currDVIpage == 1) Special::Error4(Specials(r).Report(), "Unmatched html end \\special!", "", "", "");
      return;
    }
    Special::SpecialRecord& start = *st.htmlstack[size_t(--st.htmllevel)];
    start.partner = &s;
    s.partner = &start;
    if (start.subkind == Special::kHref) LinkBox(r, start, s.hh, s.vv, true);
  }
}

// A colour special's change to the colour stack and the page's colours.
void ApplyColour(Reader& r, const Special::SpecialRecord& s, const Special::Context& context) {
  Reader::Work& w = *r.work;
  PageEntry& page = *w.currpageptr;
  if (s.kind == Special::kBackground) {
    page.bgcolor = s.colour;
    return;
  }
  if (s.kind != Special::kColor) return;
  if (s.subkind == Special::kPush) {
    if (r.colorlevel >= kColorStackSize)
      return Special::Error4(context.Report(), "Stack overflow for color \\specials!", "", "", "");
    r.colorstack[size_t(r.colorlevel++)] = page.fgcolor;
    page.fgcolor = s.colour;
  } else if (s.subkind == Special::kPop) {
    if (r.colorlevel == 0)
      return Special::Error4(context.Report(), "Stack underflow for color \\specials!", "", "", "");
    page.fgcolor = r.colorstack[size_t(--r.colorlevel)];
  } else {
    if (r.colorlevel != 0)
      Special::Error4(context.Report(), "Global color \\special when stack not empty!", "", "", "");
    r.colorlevel = 0;
    page.fgcolor = s.colour;
  }
}

// A picture's place on the page: its bottom-left corner at the special
// (for a psfile figure in its own coordinates, at its box's corner from
// there), its size from the bounding box (EPS) or the image and its
// resolution (PICT, MacPaint), scaled. The ink box takes it in.
void PlacePicture(Reader& r, Special::SpecialRecord& s) {
  const double res = r.paper.resolution, scale = r.mag / 1000.0;
  double wd, ht;
  if (s.kind == Special::kEPSF) {
    wd = (s.urx - s.llx) * res / 72;
    ht = (s.ury - s.lly) * res / 72;
  } else if ((s.kind == Special::kPICT || s.kind == Special::kMacPaint) && s.bitmap.baseAddr != nullptr) {
    wd = s.bitmap.right * res / s.hres;
    ht = s.bitmap.bottom * res / s.vres;
  } else {
    return;
  }
  s.picbottom = s.vv;
  s.picleft = s.hh;
  if (s.kind == Special::kEPSF && s.ownorigin) {
    s.picleft += KxExtras::MyRound(float(s.llx * res / 72 * scale));
    s.picbottom -= KxExtras::MyRound(float(s.lly * res / 72 * scale));
  }
  s.pictop = s.picbottom - KxExtras::MyRound(float(ht * scale * s.vscale));
  s.picright = s.picleft + KxExtras::MyRound(float(wd * scale * s.hscale));
  // A box with its corners in another order (a negative height, say)
  // reaches the other way from the special, as the printed figure does.
  if (s.pictop > s.picbottom) std::swap(s.pictop, s.picbottom);
  if (s.picleft > s.picright) std::swap(s.picleft, s.picright);
  TakeIn(r, s.picleft, s.pictop, s.picright, s.picbottom);
}

void DoSpecial(Reader& r, std::span<const uint8_t> text) {
  Reader::Work& w = *r.work;
  PageState& st = w.st;
  auto* s = new Special::SpecialRecord;
  s->hh = st.hh;
  s->vv = st.vv;
  const Config::Paper& p = r.paper;
  const int32_t h = std::clamp(s->hh, p.left, std::max(p.left, p.right));
  const int32_t v = std::clamp(s->vv, p.top, std::max(p.top, p.bottom));
  TakeIn(r, h, v, h, v);
  if (!text.empty()) {
    s->text = text.data();
    s->length = int32_t(text.size());
  }
  if (st.specialtail == nullptr) r.speciallist = s;
  else st.specialtail->next = s;
  st.specialtail = s;
  Special::ParseSpecial(*s, Specials(r));
  if (s->kind == Special::kHtml) PairAnchor(r, *s);
  PlacePicture(r, *s);
  ApplyColour(r, *s, Specials(r));
  AddEntry(r, kSpecial, s);
  // A page read for the first time collects its targets as the scan does.
  PageEntry& page = *w.currpageptr;
  if (!page.seen && s->text != nullptr && s->kind == Special::kHtml && s->subkind == Special::kName) {
    page.anchors.push_back(Special::HtmlValue({s->text, size_t(s->length)}));
    page.anchorcount = int16_t(std::min<size_t>(page.anchors.size(), INT16_MAX));
  }
}

void EndPacket(Reader& r) {
  PageState& st = r.work->st;
  --st.vflevel;
  // The font in force before the character was the virtual font itself.
  SetFont(r, st.vfstack[size_t(st.vflevel)].font);
  Pop(r);
}

void EndPage(Reader& r) {
  Reader::Work& w = *r.work;
  PageState& st = w.st;
  st.done = true;
  if (st.stackptr != 0) LowLevel::Warning("Stack not empty at eop!");
  r.pageempty = r.minhp == kEmptyMin && r.minvp == kEmptyMin && r.maxhp == kEmptyMax &&
              r.maxvp == kEmptyMax;
  // Links still open at the page's end run to the end of the ink.
  if (st.htmllevel > 0)
    for (Special::SpecialRecord* s = r.speciallist; s != nullptr; s = s->next)
      if (s->kind == Special::kHtml && s->subkind == Special::kHref && s->partner == nullptr) {
        s->partner = s;
        LinkBox(r, *s, s->hh, s->vv, false);
      }
  PageEntry& page = *w.currpageptr;
  if (page.seen) return;
  page.seen = true;
  ++w.seencount;
  if (r.colorlevel > 0) {
    page.savedlevel = r.colorlevel;
    page.savedcolors.assign(r.colorstack.begin(), r.colorstack.begin() + r.colorlevel);
  }
}

// The page's commands, and those of its virtual characters' packets, as
// the decoder hands them over; reading stops once interrupted.
struct PageReader : DVIDecoder::Visitor {
  Reader& r;
  explicit PageReader(Reader& reader) : r(reader) {}
  bool Stopped() const { return LowLevel::interrupted; }
  void Char(uint32_t c, bool set) {
    if (c > 255) return LowLevel::Warning("Unexpected character in DVI file!");
    DoChar(r, c, set);
  }
  void Rule(int32_t a, int32_t b, bool set) { DoRule(r, a, b, set); }
  void Push() {
    if (::DVIReader::Push(r) && int64_t(r.cmdcount) + kCmdReserve >= r.work->maxcmdcount)
      Interrupt("Too many DVI commands!");
  }
  void Pop() { ::DVIReader::Pop(r); }
  void Move(const DVIDecoder::Motion& m) {
    using DVIDecoder::Reg;
    int32_t* reg = m.reg == Reg::kW   ? &r.work->st.w
                   : m.reg == Reg::kX ? &r.work->st.x
                   : m.reg == Reg::kY ? &r.work->st.y
                   : m.reg == Reg::kZ ? &r.work->st.z
                                      : nullptr;
    if (reg && m.given) *reg = m.amount;
    int32_t p = reg ? *reg : m.amount;
    m.down ? DoDown(r, p) : DoRight(r, p);
  }
  void Font(int32_t k) { DoFont(r, k); }
  void Special(std::span<const uint8_t> text) { DoSpecial(r, text); }
  void Eop() { r.work->st.vflevel > 0 ? EndPacket(r) : EndPage(r); }
  void Other(uint8_t, size_t) { Interrupt("Unexpected DVI command while interpreting page!"); }
};

// Reads a page, or a packet, up to its eop; a command cut short
// interrupts the reading.
void ReadCommands(Reader& r, ByteReader::Cursor& in) {
  PageReader reader(r);
  try {
    DVIDecoder::DecodePage(in, reader);
  } catch (const ByteReader::Truncated&) {
    if (!LowLevel::interrupted) Interrupt("Unexpected DVI command while interpreting page!");
  }
}

void ReadPacket(Reader& r, ByteReader::Cursor& in) { ReadCommands(r, in); }

void StartColours(Reader& r, PageEntry& page) {
  if (r.currDVIpage <= 1) {
    r.colorlevel = 0;
    return;
  }
  const PageEntry& prev = r.pagetable[size_t(r.currDVIpage - 2)];
  r.colorlevel = prev.savedlevel;
  std::copy(prev.savedcolors.begin(), prev.savedcolors.end(), r.colorstack.begin());
  page.fgcolor = prev.fgcolor;
  page.bgcolor = prev.bgcolor;
}

// ---- Scanning pages for their targets ----

// Steps through the current page without positions or fonts, collecting
// its name anchors.
void ScanSpecials(Reader& r) {
  Reader::Work& w = *r.work;
  PageEntry& page = *w.currpageptr;
  page.seen = true;
  ++w.seencount;
  StartColours(r, page);
  // Only the specials count: their name anchors, and their colours and
  // background. Nothing the parser finds wrong is reported while scanning.
  struct Scan : DVIDecoder::Visitor {
    Reader& r;
    explicit Scan(Reader& reader) : r(reader) {}
    std::vector<std::string> names;
    void Special(std::span<const uint8_t> text) {
      const uint8_t* t = text.data();
      int32_t k = int32_t(text.size());
      const Special::Parsed words = Special::Read(text);
      if (words.html == Special::HtmlTag::kName) names.push_back(Special::HtmlValue(text));
      if (words.form == Special::Form::kColor || words.form == Special::Form::kBackground) {
        Special::SpecialRecord scratch;
        scratch.text = t;
        scratch.length = k;
        Special::Context quiet = Specials(r);
        quiet.purpose = Special::Purpose::kViewing;
        quiet.ignorebad = true;
        Special::ParseSpecial(scratch, quiet);
        ApplyColour(r, scratch, quiet);
      }
    }
    void Other(uint8_t, size_t) {
      Interrupt("Unexpected DVI command!");
      stop = true;
    }
  } scan(r);
  ByteReader::Cursor in(Window(r, page.boppos + kBopLength, page.boppos + page.pagelen));
  try {
    DVIDecoder::DecodePage(in, scan);
  } catch (const ByteReader::Truncated&) {
    Interrupt("Unexpected DVI command!");
  }
  std::vector<std::string>& names = scan.names;
  page.anchorcount = int16_t(std::min<size_t>(names.size(), INT16_MAX));
  page.anchors = std::move(names);
  if (r.colorlevel > 0) {
    page.savedlevel = r.colorlevel;
    page.savedcolors.assign(r.colorstack.begin(), r.colorstack.begin() + r.colorlevel);
  }
}

}  // namespace

void ScanForColors(Reader& r, int16_t lastpage) {
  Reader::Work& w = *r.work;
  if (!w.DVIopen || w.seencount >= r.dvipages) return;
  for (int16_t i = int16_t(w.maxscanned + 1); i <= lastpage && i <= r.dvipages; ++i) {
    if (!r.pagetable[size_t(i - 1)].seen) {
      MoveToDVIPage(r, i);
      ScanSpecials(r);
    }
    w.maxscanned = std::max(w.maxscanned, i);
    if (LowLevel::interrupted) return;
    if (LowLevel::PollDue(Platform::TickCount())) {
      LowLevel::EventProc();
      if (LowLevel::interrupted) return;
    }
  }
}

void InterpretPage(Reader& r) {
  Reader::Work& w = *r.work;
  if (!w.DVIopen || w.currpageptr == nullptr) return;
  w.st = PageState{};
  r.minhp = r.minvp = kEmptyMin;
  r.maxhp = r.maxvp = kEmptyMax;
  r.pageempty = true;
  for (DVIFontRecord* f = r.fontlist; f != nullptr; f = f->next) {
    if (f->used) {
      f->used = false;
      f->totalchars = 0;
    }
  }
  w.charlist.clear();
  w.rulelist.clear();
  r.totalrules = 0;
  Special::DisposeSpecials(r.speciallist);
  w.heldwindow.clear();
  w.heldwindow.shrink_to_fit();
  w.interpreted = true;
  PageEntry& page = *w.currpageptr;
  StartColours(r, page);
  if (!page.seen) {
    page.anchorcount = 0;
    page.anchors.clear();
  }
  r.dvilist.clear();
  r.dvilist.shrink_to_fit();
  r.cmdcount = 0;
  r.currfont = nullptr;
  w.maxcmdcount = 2 * int64_t(page.pagelen) + kCmdExtra;
  r.dvilist.reserve(size_t(w.maxcmdcount));
  if (LowLevel::interrupted) return;
  ByteReader::Cursor in(Window(r, page.boppos + kBopLength, page.boppos + page.pagelen));
  ReadCommands(r, in);
  r.dvilist.shrink_to_fit();
}

namespace {

// A link value names a target when both agree after their opening quote
// (and a '#' at the start of the link).
bool LinkMatchesTarget(const std::string& value, const std::string& target) {
  size_t v = (value.size() > 1 && value[1] == '#') ? 2 : 1;
  size_t t = 1;
  if (value.size() < v || target.size() < t) return value.size() <= v && target.size() <= t;
  return value.compare(v, std::string::npos, target, t, std::string::npos) == 0;
}

int16_t FindInPage(const PageEntry& page, const std::string& value) {
  for (size_t i = 0; i < page.anchors.size(); ++i)
    if (LinkMatchesTarget(value, page.anchors[i])) return int16_t(i + 1);
  return 0;
}

// From position 1 (past the opening quote): letters and digits, then ':'.
bool IsURL(const std::string& value) { return Special::HasURLScheme(std::string_view(value).substr(value.empty() ? 0 : 1)); }

std::string LinkValue(const Special::SpecialRecord* link) {
  if (link == nullptr || link->text == nullptr) return "";
  return Special::HtmlValue({link->text, size_t(link->length)});
}

}  // namespace

namespace {

// The current page as it stands: the window and the page it holds, and
// the colours its interpretation left. A search that reads other pages
// puts it back exactly, so that the page's specials still point into the
// bytes they were read from.
struct CurrentPage {
  std::vector<uint8_t> window;
  int32_t offset = 0;
  bool interpreted = false;
  PageEntry* entry = nullptr;
  int16_t page = 0, last = 0;
  std::array<int32_t, 10> counts{};
  std::array<Config::RGBColor, kColorStackSize> colorstack{};
  int16_t colorlevel = 0;
};

CurrentPage SetAside(Reader& r) {
  Reader::Work& w = *r.work;
  CurrentPage c{std::move(w.buffbase), w.buffoffset, w.interpreted, w.currpageptr, r.currDVIpage,
                lastDVIpage, r.currTeXpage, r.colorstack, r.colorlevel};
  w.buffbase = std::vector<uint8_t>();
  w.interpreted = false;
  return c;
}

void PutBack(Reader& r, CurrentPage& c) {
  Reader::Work& w = *r.work;
  w.buffbase = std::move(c.window);
  w.buffoffset = c.offset;
  w.interpreted = c.interpreted;
  w.currpageptr = c.entry;
  r.currDVIpage = c.page;
  lastDVIpage = c.last;
  r.currTeXpage = c.counts;
  r.colorstack = c.colorstack;
  r.colorlevel = c.colorlevel;
}

// The page the search left behind stays in memory as long as its
// specials do: until the page found is interpreted.
void Discard(Reader& r, CurrentPage& c) {
  if (c.interpreted) r.work->heldwindow = std::move(c.window);
}

// A page whose specials have been read (read now when they were not).
PageEntry& ScannedPage(Reader& r, int16_t page) {
  PageEntry& e = r.pagetable[size_t(page - 1)];
  if (!e.seen) {
    MoveToDVIPage(r, page);
    ScanSpecials(r);
    r.work->maxscanned = std::max(r.work->maxscanned, page);
  }
  return e;
}

}  // namespace

bool FindTarget(Reader& r, const Special::SpecialRecord* link, int32_t& page, int16_t& index) {
  Reader::Work& w = *r.work;
  std::string value = LinkValue(link);
  if (IsURL(value)) {
    LowLevel::LinkToURL(Special::UnquotedHtmlValue(value));
    return false;
  }
  if (!w.DVIopen || w.currpageptr == nullptr) return false;
  if (int16_t i = FindInPage(*w.currpageptr, value)) {
    page = r.currDVIpage;
    index = i;
    return true;
  }
  const int16_t before = r.currDVIpage;
  CurrentPage kept = SetAside(r);
  bool cancelled = false;
  for (int16_t i = 1; i <= r.dvipages; ++i) {
    if (i == before) continue;
    PageEntry& e = ScannedPage(r, i);
    if (LowLevel::interrupted) {
      cancelled = true;
      break;
    }
    if (int16_t k = FindInPage(e, value)) {
      page = i;
      index = k;
      Discard(r, kept);
      if (r.currDVIpage != i || w.currpageptr != &e) MoveToDVIPage(r, i);
      return true;
    }
    if (LowLevel::PollDue(Platform::TickCount())) {
      LowLevel::EventProc();
      if (LowLevel::interrupted) {
        cancelled = true;
        break;
      }
    }
  }
  PutBack(r, kept);
  if (!cancelled) LowLevel::Warning4("Target not found: ", value, "", "");
  return false;
}

std::vector<std::string> DocumentTargets(Reader& r) {
  Reader::Work& w = *r.work;
  std::vector<std::string> names;
  if (!w.DVIopen) return names;
  CurrentPage kept = SetAside(r);
  for (int16_t i = 1; i <= r.dvipages; ++i) {
    const PageEntry& e = ScannedPage(r, i);
    if (LowLevel::interrupted) {
      names.clear();
      break;
    }
    for (const std::string& a : e.anchors) names.push_back(Special::UnquotedHtmlValue(a));
  }
  PutBack(r, kept);
  return names;
}

bool LinkToDVI(const Special::SpecialRecord* link, std::string& name, int16_t& vol, int32_t& dir,
               int32_t& page, std::string& newtarget) {
  constexpr size_t kPathFrom = 5;  // after the quote and "DVI:"
  std::string value = LinkValue(link);
  if (value.size() < kPathFrom || value[0] != '"' || !Special::NamesDVIFile(std::string_view(value).substr(1)))
    return false;
  std::string path = value.substr(kPathFrom, value.size() > kPathFrom ? value.size() - kPathFrom - 1 : 0);
  size_t sep = path.find_last_of("/:");
  size_t last = sep == std::string::npos ? 0 : sep + 1;  // the part after the last separator
  newtarget.clear();
  page = 1;
  size_t hash = path.rfind('#');
  size_t at = path.rfind('@');
  if (hash != std::string::npos && hash > last) {
    newtarget = "html:<A href=\"#" + path.substr(hash + 1) + "\">";
    path.resize(hash);
  } else if (at != std::string::npos && at > last) {
    std::string number = path.substr(at + 1);
    path.resize(at);
    bool good = !number.empty() && number.size() < 10 &&
                std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (good && std::stol(number) > 0) {
      page = int32_t(std::stol(number));
    } else {
      LowLevel::Proc update = LowLevel::UpdateProc;
      LowLevel::UpdateProc = LowLevel::DoNothing;
      LowLevel::Warning("Bad page number: " + number);
      LowLevel::UpdateProc = update;
      // Cancelled (Esc): the link is not followed.
      if (LowLevel::interrupted) {
        page = -1;
        return true;
      }
    }
  }
  if (sep == std::string::npos) {
    if (FileIO::FileExists(path, KxExtras::currVol, KxExtras::currDir)) {
      name = path;
      vol = KxExtras::currVol;
      dir = KxExtras::currDir;
      return true;
    }
  } else if (FileIO::FileLocation loc; FileIO::FileFound(path, LowLevel::appVol, LowLevel::appDir, loc)) {
    name = loc.name;
    vol = loc.vol;
    dir = loc.dir;
    return true;
  }
  LowLevel::Warning4("DVI file not found: ", path, "", "");
  page = -1;
  return true;
}

}  // namespace DVIReader
