#include "viewer/DVIReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "support/ByteReader.h"
#include "support/DVIDecoder.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "platform/Events.h"

namespace DVIReader {

uint16_t DVImag = 1000;
int16_t dvipages = 0;
std::vector<PageEntry> pagetable;
int16_t currDVIpage = 0;
std::array<int32_t, 10> currTeXpage{};
DVIFontRecord* fontlist = nullptr;
DVIFontRecord* currfont = nullptr;
float tfmconv = 0;

void (*PixelTableRoutine)() = nullptr;
std::vector<DVIListEntry> dvilist;
int32_t cmdcount = 0;
Special::SpecialRecord* speciallist = nullptr;
int32_t totalrules = 0;
int32_t minhp = kEmptyMin, minvp = kEmptyMin, maxhp = kEmptyMax, maxvp = kEmptyMax;
bool pageempty = true;
std::array<Config::RGBColor, kColorStackSize> colorstack{};
int16_t colorlevel = 0;

namespace {

using DVIFormat::kBop;
using DVIFormat::kId;
using DVIFormat::kPost;
using DVIFormat::kPostPost;
constexpr uint8_t kPad = DVIFormat::kPadByte;
constexpr int32_t kTailSize = 4096;
constexpr int32_t kBopSize = 45;       // bop, c0..c9, p
constexpr int32_t kMaxMag = 10000;
constexpr int32_t kPostSize = 29;      // post, p, num, den, mag, l, u, s, t
constexpr int kExtraStack = 11;        // room for virtual-font nesting
constexpr int32_t kCmdReserve = 500;
constexpr int32_t kCmdExtra = 5000;

bool DVIopen = false;
Special::Purpose purpose = Special::Purpose::kViewing;  // what the open file is read for
FileIO::FileRecord DVIfile = nullptr;
int32_t filesize = 0;
std::vector<uint8_t> buffbase;  // the file window
int32_t buffoffset = 0;         // file position of its first byte
int32_t postpos = 0, lastbop = 0;
int32_t num = 0, den = 0;
float conv = 0;
PageEntry* currpageptr = nullptr;
int16_t seencount = 0, maxscanned = 0;

struct StackEntry {
  int32_t h, v, w, x, y, z, hh, vv;
};
std::vector<StackEntry> stackbase;

std::deque<CharNode> charlist;
std::deque<RuleNode> rulelist;

// The bytes of the file from `filepos` up to `limit` that the window holds.
std::span<const uint8_t> Window(int32_t filepos, int32_t limit) {
  int64_t from = std::clamp<int64_t>(int64_t(filepos) - buffoffset, 0, int64_t(buffbase.size()));
  int64_t to = std::clamp<int64_t>(int64_t(limit) - buffoffset, from, int64_t(buffbase.size()));
  return std::span<const uint8_t>(buffbase).subspan(size_t(from), size_t(to - from));
}

// Replaces the window by `size` bytes from file position `offset`. The
// callers have checked the range against the file, so failure here means
// the file changed under us.
void NewBuffer(int32_t offset, int32_t size) {
  buffbase.clear();
  try {
    buffbase.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    CloseDVIFile();
    LowLevel::Fatal("No memory for DVI file buffer!");
  }
  buffoffset = offset;
  if (!FileIO::SetFilePos(DVIfile, offset) || !FileIO::ReadBuff(DVIfile, size, buffbase.data())) {
    CloseDVIFile();
    LowLevel::Fatal("Error reading DVI file!");
  }
}

// The reasons an opening can fail after the file was opened.
enum class OpenResult { ok, retry, failed };

OpenResult Fail(const std::string& msg) {
  LowLevel::Warning(msg);
  return OpenResult::failed;
}

// Reads the tail window and finds the identification byte; returns the
// file position of the post_post byte, or -1 for a file that is empty,
// unreadable or without the identification byte.
int32_t FindPostPost() {
  filesize = FileIO::FileSize(DVIfile);
  if (filesize <= 0) return -1;
  int32_t size = std::min(filesize, kTailSize);
  buffoffset = filesize - size;
  buffbase.assign(size_t(size), 0);
  if (!FileIO::SetFilePos(DVIfile, buffoffset) ||
      !FileIO::ReadBuff(DVIfile, size, buffbase.data()))
    return -1;
  int32_t i = size - 1;
  if (size > 1 && buffbase[size_t(i)] == 0)
    while (i > 0 && buffbase[size_t(i)] == 0) --i;
  while (i >= 0 && buffbase[size_t(i)] == kPad) --i;
  // The identification byte needs the post pointer and post_post before it.
  if (i < 5 || buffbase[size_t(i)] != kId) return -1;
  return buffoffset + i - 5;
}

// The fonts of the postamble, each made a font record; a font's area or
// name too long for its record, or any other command, is refused.
struct PostFonts : DVIDecoder::Visitor {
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
    f->next = fontlist;
    fontlist = f.release();
  }
  void Special(std::span<const uint8_t>) { throw Refused("Unexpected DVI command in postamble!"); }
};

// Reads the fonts of the postamble up to post_post, the last byte of `c`.
OpenResult ReadPostFonts(ByteReader::Cursor& c) {
  PostFonts fonts;
  try {
    if (DVIDecoder::DecodeBetween(c, fonts) == kPostPost && c.AtEnd()) return OpenResult::ok;
  } catch (const PostFonts::Refused& e) {
    return Fail(e.what());
  } catch (const ByteReader::Truncated&) {
  }
  return Fail("Unexpected DVI command in postamble!");
}

// Builds the page table from the last page back to the first.
OpenResult ReadPageTable() {
  pagetable.assign(size_t(dvipages), PageEntry{});
  int32_t bop = lastbop, endpos = postpos;
  for (int page = dvipages; page >= 1; --page) {
    // A page holds at least its bop with parameters and an eop.
    if (bop < 0 || bop > endpos - kBopSize - 1) return Fail("Bad bop byte!");
    NewBuffer(bop, kBopSize);
    ByteReader::Cursor c(Window(bop, bop + kBopSize));
    if (c.Byte("bop") != kBop) return Fail("Bad bop byte!");
    PageEntry& e = pagetable[size_t(page - 1)];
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

OpenResult OpenTail() {
  int32_t postpost = FindPostPost();
  if (postpost < 0) return OpenResult::retry;
  ByteReader::Cursor tail(Window(postpost + 1, postpost + 5));
  int32_t q = tail.Signed(4, "the post pointer");
  if (q < 0 || q > postpost - kPostSize) return Fail("Incorrect value for post byte!");
  postpos = q;
  if (q < buffoffset) NewBuffer(q, postpost - q + 1);
  ByteReader::Cursor c(Window(q, postpost + 1));
  if (c.Byte("post") != kPost) return Fail("Incorrect value for post byte!");
  DVIDecoder::Post post = DVIDecoder::ReadPost(c);
  lastbop = post.lastbop;
  num = post.num;
  den = post.den;
  // The whole magnification is checked: a value beyond 16 bits is as bad
  // as 0, never a different magnification cut from its low bits.
  int32_t mag = post.mag;
  int16_t s = int16_t(post.stackdepth);
  dvipages = int16_t(post.pages);
  tfmconv = (num == 0) ? 0.0f
                       : float((25400000.0 / num) * den / (7227.0 * 1048576.0));
  if (mag < 1 || mag > kMaxMag) {
    LowLevel::Warning("Bad DVI magnification changed to 1000.");
    mag = 1000;
  }
  DVImag = uint16_t(mag);
  stackbase.assign(size_t(s <= 0 ? kExtraStack + 1 : s + kExtraStack), StackEntry{});
  if (OpenResult r = ReadPostFonts(c); r != OpenResult::ok) return r;
  if (dvipages <= 0) return Fail("Number of pages must be > 0!");
  return ReadPageTable();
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

bool OpenDVIFile(const std::string& name, Special::Purpose forWhat) {
  CloseDVIFile();  // one file at a time
  purpose = forWhat;
  Special::colornames.clear();
  int unchanged = 0;
  auto stamp = FileStamp(name);
  for (;;) {
    if (!FileIO::OpenIn(DVIfile, name, KxExtras::currVol, KxExtras::currDir)) {
      LowLevel::Warning("Couldn't open " + name);
      return false;
    }
    DVIopen = true;
    fontlist = nullptr;
    pagetable.clear();
    OpenResult r = OpenTail();
    if (r == OpenResult::ok) break;
    CloseDVIFile();
    if (r == OpenResult::failed) return false;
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
  currDVIpage = 0;
  currTeXpage.fill(0);
  seencount = 0;
  maxscanned = 0;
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

void CloseDVIFile() {
  if (!DVIopen) return;
  DVIopen = false;
  FileIO::Close(DVIfile);
  DVIfile = nullptr;
  pagetable.clear();
  dvipages = 0;
  buffbase.clear();
  buffbase.shrink_to_fit();
  dvilist.clear();
  dvilist.shrink_to_fit();
  cmdcount = 0;
  stackbase.clear();
  while (fontlist != nullptr) {
    DVIFontRecord* next = fontlist->next;
    DisposeFont(fontlist);
    fontlist = next;
  }
  currfont = nullptr;
  currpageptr = nullptr;
  charlist.clear();
  rulelist.clear();
  Special::DisposeSpecials(speciallist);
  Special::colornames.clear();
}

void MoveToDVIPage(int16_t page) {
  if (!DVIopen || page < 1 || page > dvipages) return;
  currpageptr = &pagetable[size_t(page - 1)];
  currDVIpage = page;
  NewBuffer(currpageptr->boppos, currpageptr->pagelen);
  currTeXpage = currpageptr->counts;
}

void SortFonts(DVIFontRecord*& unusedfont) {
  DVIFontRecord* unused = nullptr;
  DVIFontRecord* usedfonts = nullptr;  // kept in list order
  DVIFontRecord** usedtail = &usedfonts;
  for (DVIFontRecord* f = fontlist; f != nullptr;) {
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
  fontlist = result;
}

void SetConversionFactor(uint16_t resolution, uint16_t mag) {
  conv = float(double(float(num)) / 254000.0 * double(float(resolution)) / double(float(den)) *
               double(float(mag)) / 1000.0);
  if (!std::isfinite(conv)) conv = 0;
}

int32_t PixelRound(int32_t x) { return KxExtras::MyRound(float(x) * conv); }

int32_t ScaleWidth(int32_t x, int32_t s) {
  // Widened so that the magnitude of the most negative value is representable.
  int64_t xx = x;
  bool negative = xx < 0;
  if (negative) xx = -xx;
  int64_t ss = s;
  int64_t a = xx / 32768, c = xx % 32768;
  int64_t b = ss / 32768, e = ss % 32768;
  int64_t r = ((c * e / 32768) + c * b + e * a) / 32 + a * b * 1024;
  if (negative) r = -r;
  return int32_t(uint32_t(uint64_t(r)));
}

// ---------------------------------------------------------------------
// The page interpreter
// ---------------------------------------------------------------------

namespace {

constexpr int kVFLevels = 10;
constexpr int kHtmlLevels = 10;
// A link's line height is kept far from overflow on absurd font sizes.
constexpr int32_t kLinkHeightMax = 1 << 20;

// Positions wrap rather than overflow on absurd input; a real page never
// comes near the limits.
int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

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
PageState st;
int64_t maxcmdcount = 0;

void Interrupt(const std::string& msg) {
  LowLevel::Warning(msg);
  LowLevel::interrupted = true;
}

// The drift check: never more than 2 pixels from the exactly rounded place.
int32_t Drift(int32_t exact, int32_t pixels) {
  int32_t roundpos = KxExtras::MyRound(float(exact) * conv);
  if (int64_t(roundpos) - pixels > 2) return roundpos - 2;
  if (int64_t(pixels) - roundpos > 2) return roundpos + 2;
  return pixels;
}

// The smallest integer at least d x conv.
int32_t RulePixels(int32_t d) {
  double p = double(float(d) * conv);
  if (!(p < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  if (p < -2147483647.0) return -std::numeric_limits<int32_t>::max();
  return int32_t(std::ceil(p));
}

int32_t VFScale(int32_t p) {
  return st.vflevel > 0 ? ScaleWidth(p, st.vfstack[size_t(st.vflevel - 1)].font->scaledsize) : p;
}

void DoRight(int32_t p) {
  p = VFScale(p);
  st.h = Add(st.h, p);
  if (p >= st.fontspace || int64_t(p) <= -4 * int64_t(st.fontspace)) {
    st.hh = KxExtras::MyRound(float(st.h) * conv);
  } else {
    st.hh = Drift(st.h, Add(st.hh, KxExtras::MyRound(float(p) * conv)));
  }
}

void DoDown(int32_t p) {
  p = VFScale(p);
  st.v = Add(st.v, p);
  if (std::abs(int64_t(p)) < 5 * int64_t(st.fontspace)) {
    st.vv = Drift(st.v, Add(st.vv, KxExtras::MyRound(float(p) * conv)));
  } else {
    st.vv = KxExtras::MyRound(float(st.v) * conv);
  }
}

void TakeIn(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  auto clamp = [](int64_t x) {
    return int32_t(std::max<int64_t>(kEmptyMax, std::min<int64_t>(kEmptyMin, x)));
  };
  minhp = std::min(minhp, clamp(left));
  maxhp = std::max(maxhp, clamp(right));
  minvp = std::min(minvp, clamp(top));
  maxvp = std::max(maxvp, clamp(bottom));
}

void SetFont(DVIFontRecord* f) {
  currfont = f;
  st.fontspace = f != nullptr ? f->scaledsize / 6 : 0;
}

bool Push() {
  if (st.stackptr >= stackbase.size()) {
    Interrupt("Too many DVI commands!");
    return false;
  }
  stackbase[st.stackptr++] = {st.h, st.v, st.w, st.x, st.y, st.z, st.hh, st.vv};
  return true;
}

void Pop() {
  if (st.stackptr == 0) {
    Interrupt("Bad DVI file: stack empty!");
    return;
  }
  const StackEntry& e = stackbase[--st.stackptr];
  st.h = e.h, st.v = e.v, st.w = e.w, st.x = e.x, st.y = e.y, st.z = e.z;
  st.hh = e.hh, st.vv = e.vv;
}

void AddEntry(ListKind kind, const void* item) {
  dvilist.push_back({kind, item});
  cmdcount = int32_t(dvilist.size());
}

// Makes sure the current font has its pixel table; false drops the char.
bool FontReady() {
  if (currfont == nullptr) {
    Interrupt("Bad DVI file: no current font!");
    return false;
  }
  if (!currfont->used) {
    currfont->used = true;
    if (!currfont->pixeltable) {
      currfont->pixeltable = std::make_unique<std::array<PixelEntry, 256>>();
      if (PixelTableRoutine != nullptr) PixelTableRoutine();
      if (LowLevel::interrupted) return false;
    }
  }
  return true;
}

// Enters a virtual character: its packet's bytes to read, or an empty
// cursor when it cannot be entered (the reading is then interrupted).
ByteReader::Cursor StartVirtualChar(bool set, const PixelEntry& e) {
  const ByteReader::Cursor none{std::span<const uint8_t>()};
  int32_t h = st.h, hh = st.hh;
  if (set && st.vflevel == 0) {
    h = Add(st.h, e.tfmwidth);
    hh = Drift(h, Add(st.hh, e.advance));
  }
  std::swap(h, st.h);
  std::swap(hh, st.hh);
  bool pushed = Push();
  st.h = h, st.hh = hh;
  if (!pushed) return none;
  st.w = st.x = st.y = st.z = 0;
  DVIFontRecord* vf = currfont;
  std::string spec(vf->spec.data(), size_t(vf->speclen));
  if (st.vflevel >= kVFLevels) {
    LowLevel::Warning4("Too much recursion in VF: ", spec, "", "");
    LowLevel::interrupted = true;
    return none;
  }
  st.vfstack[size_t(st.vflevel)] = {vf};
  ++st.vflevel;
  if (e.locator <= 0 || size_t(e.locator) >= vf->packets.size()) {
    LowLevel::Warning4("Unexpected character in VF: ", spec, "", "");
    LowLevel::interrupted = true;
    return none;
  }
  SetFont(vf->localfonts != nullptr ? vf->localfonts->font : nullptr);
  return ByteReader::Cursor(vf->packets, size_t(e.locator));
}

void ReadPacket(ByteReader::Cursor& in);

void DoChar(uint32_t c, bool set) {
  if (!FontReady()) return;
  const PixelEntry& e = (*currfont->pixeltable)[c];
  if (currfont->isvirtual) {
    ByteReader::Cursor packet = StartVirtualChar(set, e);
    if (!LowLevel::interrupted) ReadPacket(packet);
    return;
  }
  charlist.push_back({st.hh, st.vv, uint8_t(c)});
  if (currfont != st.lastdofont) {
    AddEntry(kFontChange, currfont);
    st.lastdofont = currfont;
  }
  AddEntry(kChar, &charlist.back());
  ++currfont->totalchars;
  int64_t left = int64_t(st.hh) - e.xoffset, top = int64_t(st.vv) - e.yoffset;
  TakeIn(left, top, left + e.wd - 1, top + e.ht - 1);
  if (set) {
    st.h = Add(st.h, e.tfmwidth);
    st.hh = Drift(st.h, Add(st.hh, e.advance));
  }
}

void DoRule(int32_t a, int32_t b, bool set) {
  a = VFScale(a);
  b = VFScale(b);
  if (a > 0 && b > 0) {
    RuleNode r{st.hh, st.vv, RulePixels(b), RulePixels(a)};
    rulelist.push_back(r);
    AddEntry(kRule, &rulelist.back());
    ++totalrules;
    TakeIn(r.hh, int64_t(r.vv) - r.ht + 1, int64_t(r.hh) + r.wd - 1, r.vv);
    if (set) st.hh = Add(st.hh, r.wd);
  } else if (set) {
    st.hh = Add(st.hh, a == std::numeric_limits<int32_t>::min()
                           ? KxExtras::MyRound(float(b) * conv)
                           : RulePixels(b));
  }
  if (set) {
    st.h = Add(st.h, b);
    st.hh = Drift(st.h, st.hh);
  }
}

void DoFont(int32_t k) {
  if (st.vflevel == 0) {
    DVIFontRecord* f = fontlist;
    while (f != nullptr && (f->fontnum != k || f->vflocal)) f = f->next;
    if (f == nullptr) Interrupt("Bad font number in DVI file!");
    SetFont(f);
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
  SetFont(f);
}

// The most targets a page keeps.
constexpr size_t kMaxTargets = 100;
bool IsNameAnchor(const uint8_t* text, int32_t length);

// The height of a link's lines: the current font's size in pixels, a
// tenth of an inch without a font.
int32_t LinkHeight() {
  if (currfont == nullptr) return Config::resolution / 10;
  return int32_t(std::clamp(double(currfont->scaledsize) * conv, 0.0, double(kLinkHeightMax)));
}

// The box of an href link from its start to the end point (eh, ev).
void LinkBox(Special::SpecialRecord& start, int32_t eh, int32_t ev, bool closed) {
  int32_t d = LinkHeight(), q = d / 4;
  start.linkht = d;
  start.linktop = start.vv - (d - q);
  start.linkbottom = ev + q;
  if (!closed) {
    start.linkleft = start.hh;
    start.linkright = maxhp;
  } else if (ev < start.vv + 3 * d / 4 && start.hh < eh) {
    start.linkleft = start.hh;
    start.linkright = eh;
  } else {
    start.linkleft = minhp;
    start.linkright = maxhp;
  }
}

// Opens an anchor, or closes the innermost open one and pairs the two.
void PairAnchor(Special::SpecialRecord& s) {
  s.partner = nullptr;
  if (s.subkind == Special::kHref || s.subkind == Special::kName) {
    if (st.htmllevel >= kHtmlLevels) {
      Special::Error4(purpose, "Too much nesting of html \\specials!", "", "", "");
      return;
    }
    st.htmlstack[size_t(st.htmllevel++)] = &s;
  } else if (s.subkind == Special::kEndTag) {
    if (st.htmllevel == 0) {
      // An anchor may close at the top of a later page.
      if (currDVIpage == 1) Special::Error4(purpose, "Unmatched html end \\special!", "", "", "");
      return;
    }
    Special::SpecialRecord& start = *st.htmlstack[size_t(--st.htmllevel)];
    start.partner = &s;
    s.partner = &start;
    if (start.subkind == Special::kHref) LinkBox(start, s.hh, s.vv, true);
  }
}

// A colour special's change to the colour stack and the page's colours.
void ApplyColour(const Special::SpecialRecord& s) {
  PageEntry& page = *currpageptr;
  if (s.kind == Special::kBackground) {
    page.bgcolor = s.colour;
    return;
  }
  if (s.kind != Special::kColor) return;
  if (s.subkind == Special::kPush) {
    if (colorlevel >= kColorStackSize)
      return Special::Error4(purpose, "Stack overflow for color \\specials!", "", "", "");
    colorstack[size_t(colorlevel++)] = page.fgcolor;
    page.fgcolor = s.colour;
  } else if (s.subkind == Special::kPop) {
    if (colorlevel == 0) return Special::Error4(purpose, "Stack underflow for color \\specials!", "", "", "");
    page.fgcolor = colorstack[size_t(--colorlevel)];
  } else {
    if (colorlevel != 0) Special::Error4(purpose, "Global color \\special when stack not empty!", "", "", "");
    colorlevel = 0;
    page.fgcolor = s.colour;
  }
}

// A picture's place on the page: its bottom-left corner at the special,
// its size from the bounding box (EPS) or the image and its resolution
// (PICT, MacPaint), scaled. The ink box takes it in.
void PlacePicture(Special::SpecialRecord& s) {
  const double r = Config::resolution, scale = Config::mag / 1000.0;
  double wd, ht;
  if (s.kind == Special::kEPSF) {
    wd = (s.urx - s.llx) * r / 72;
    ht = (s.ury - s.lly) * r / 72;
  } else if ((s.kind == Special::kPICT || s.kind == Special::kMacPaint) && s.bitmap.baseAddr != nullptr) {
    wd = s.bitmap.right * r / s.hres;
    ht = s.bitmap.bottom * r / s.vres;
  } else {
    return;
  }
  s.picbottom = s.vv;
  s.picleft = s.hh;
  s.pictop = s.vv - KxExtras::MyRound(float(ht * scale * s.vscale));
  s.picright = s.hh + KxExtras::MyRound(float(wd * scale * s.hscale));
  TakeIn(s.picleft, s.pictop, s.picright, s.picbottom);
}

void DoSpecial(std::span<const uint8_t> text) {
  auto* s = new Special::SpecialRecord;
  s->hh = st.hh;
  s->vv = st.vv;
  TakeIn(std::clamp(s->hh, Config::paperleft, Config::paperright),
         std::clamp(s->vv, Config::papertop, Config::paperbottom),
         std::clamp(s->hh, Config::paperleft, Config::paperright),
         std::clamp(s->vv, Config::papertop, Config::paperbottom));
  if (!text.empty()) {
    s->text = text.data();
    s->length = int32_t(text.size());
  }
  if (st.specialtail == nullptr) speciallist = s;
  else st.specialtail->next = s;
  st.specialtail = s;
  Special::ParseSpecial(*s, purpose);
  if (s->kind == Special::kHtml) PairAnchor(*s);
  PlacePicture(*s);
  ApplyColour(*s);
  AddEntry(kSpecial, s);
  // A page read for the first time collects its targets as the scan does.
  PageEntry& page = *currpageptr;
  if (!page.seen && s->text != nullptr && page.anchors.size() < kMaxTargets &&
      IsNameAnchor(s->text, s->length)) {
    page.anchors.push_back(AnchorValue(s->text, s->length));
    page.anchorcount = int16_t(page.anchors.size());
  }
}

void EndPacket() {
  --st.vflevel;
  // The font in force before the character was the virtual font itself.
  SetFont(st.vfstack[size_t(st.vflevel)].font);
  Pop();
}

void EndPage() {
  st.done = true;
  if (st.stackptr != 0) LowLevel::Warning("Stack not empty at eop!");
  pageempty = minhp == kEmptyMin && minvp == kEmptyMin && maxhp == kEmptyMax &&
              maxvp == kEmptyMax;
  // Links still open at the page's end run to the end of the ink.
  if (st.htmllevel > 0)
    for (Special::SpecialRecord* s = speciallist; s != nullptr; s = s->next)
      if (s->kind == Special::kHtml && s->subkind == Special::kHref && s->partner == nullptr) {
        s->partner = s;
        LinkBox(*s, s->hh, s->vv, false);
      }
  PageEntry& page = *currpageptr;
  if (page.seen) return;
  page.seen = true;
  ++seencount;
  if (colorlevel > 0) {
    page.savedlevel = colorlevel;
    page.savedcolors.assign(colorstack.begin(), colorstack.begin() + colorlevel);
  }
}

// The page's commands, and those of its virtual characters' packets, as
// the decoder hands them over; reading stops once interrupted.
struct PageReader : DVIDecoder::Visitor {
  bool Stopped() const { return LowLevel::interrupted; }
  void Char(uint32_t c, bool set) {
    if (c > 255) return LowLevel::Warning("Unexpected character in DVI file!");
    DoChar(c, set);
  }
  void Rule(int32_t a, int32_t b, bool set) { DoRule(a, b, set); }
  void Push() {
    if (::DVIReader::Push() && int64_t(cmdcount) + kCmdReserve >= maxcmdcount) Interrupt("Too many DVI commands!");
  }
  void Pop() { ::DVIReader::Pop(); }
  void Move(const DVIDecoder::Motion& m) {
    using DVIDecoder::Reg;
    int32_t* reg = m.reg == Reg::kW   ? &st.w
                   : m.reg == Reg::kX ? &st.x
                   : m.reg == Reg::kY ? &st.y
                   : m.reg == Reg::kZ ? &st.z
                                      : nullptr;
    if (reg && m.given) *reg = m.amount;
    int32_t p = reg ? *reg : m.amount;
    m.down ? DoDown(p) : DoRight(p);
  }
  void Font(int32_t k) { DoFont(k); }
  void Special(std::span<const uint8_t> text) { DoSpecial(text); }
  void Eop() { st.vflevel > 0 ? EndPacket() : EndPage(); }
  void Other(uint8_t, size_t) { Interrupt("Unexpected DVI command while interpreting page!"); }
};

// Reads a page, or a packet, up to its eop; a command cut short
// interrupts the reading.
void ReadCommands(ByteReader::Cursor& in) {
  PageReader reader;
  try {
    DVIDecoder::DecodePage(in, reader);
  } catch (const ByteReader::Truncated&) {
    if (!LowLevel::interrupted) Interrupt("Unexpected DVI command while interpreting page!");
  }
}

void ReadPacket(ByteReader::Cursor& in) { ReadCommands(in); }

void StartColours(PageEntry& page) {
  if (currDVIpage <= 1) {
    colorlevel = 0;
    return;
  }
  const PageEntry& prev = pagetable[size_t(currDVIpage - 2)];
  colorlevel = prev.savedlevel;
  std::copy(prev.savedcolors.begin(), prev.savedcolors.end(), colorstack.begin());
  page.fgcolor = prev.fgcolor;
  page.bgcolor = prev.bgcolor;
}

// ---- Scanning pages for their targets ----

constexpr int32_t kHtmlTagFrom = 12;  // where the '=' of an anchor is looked for

// Skips blanks, then takes `c` in either case.
bool Expect(const uint8_t* text, int32_t length, int32_t& i, char c) {
  while (i < length && text[i] == ' ') ++i;
  if (i < length && (text[i] | 0x20) == c) {
    ++i;
    return true;
  }
  return false;
}

bool IsNameAnchor(const uint8_t* text, int32_t length) {
  constexpr char kPrefix[] = "html:";
  constexpr int32_t kPrefixLen = sizeof kPrefix - 1;
  if (length < kPrefixLen || std::memcmp(text, kPrefix, kPrefixLen) != 0) return false;
  int32_t i = kPrefixLen;
  while (i < length && text[i] == ' ') ++i;
  if (i >= length || text[i] != '<') return false;
  ++i;
  return Expect(text, length, i, 'a') && Expect(text, length, i, 'n');
}

// Steps through the current page without positions or fonts, collecting
// its name anchors.
void ScanSpecials() {
  PageEntry& page = *currpageptr;
  page.seen = true;
  ++seencount;
  StartColours(page);
  // Only the specials count: their name anchors, and their colours.
  struct Scan : DVIDecoder::Visitor {
    std::vector<std::string> names;
    void Special(std::span<const uint8_t> text) {
      const uint8_t* t = text.data();
      int32_t k = int32_t(text.size());
      if (k > 0 && names.size() < kMaxTargets && IsNameAnchor(t, k)) names.push_back(AnchorValue(t, k));
      static constexpr std::string_view kColorWord = "color ";
      if (size_t(k) > kColorWord.size() && std::memcmp(t, kColorWord.data(), kColorWord.size()) == 0) {
        Special::SpecialRecord scratch;
        scratch.text = t;
        scratch.length = k;
        Special::ParseSpecial(scratch, purpose);
        ApplyColour(scratch);
      }
    }
    void Other(uint8_t, size_t) {
      Interrupt("Unexpected DVI command!");
      stop = true;
    }
  } scan;
  ByteReader::Cursor in(Window(page.boppos + kBopSize, page.boppos + page.pagelen));
  try {
    DVIDecoder::DecodePage(in, scan);
  } catch (const ByteReader::Truncated&) {
    Interrupt("Unexpected DVI command!");
  }
  std::vector<std::string>& names = scan.names;
  page.anchorcount = int16_t(names.size());
  page.anchors = std::move(names);
  if (colorlevel > 0) {
    page.savedlevel = colorlevel;
    page.savedcolors.assign(colorstack.begin(), colorstack.begin() + colorlevel);
  }
}

}  // namespace

std::string AnchorValue(const uint8_t* text, int32_t length) {
  int32_t i = kHtmlTagFrom;
  while (i < length && text[i] != '=') ++i;
  if (i >= length) return "";
  ++i;
  while (i < length && text[i] == ' ') ++i;
  if (i >= length - 1) return "";
  size_t n = std::min(size_t(length - 1 - i), kAnchorMax);
  return std::string(reinterpret_cast<const char*>(text + i), n);
}

void ScanForColors(int16_t lastpage) {
  if (!DVIopen || seencount >= dvipages) return;
  for (int16_t i = int16_t(maxscanned + 1); i <= lastpage && i <= dvipages; ++i) {
    if (!pagetable[size_t(i - 1)].seen) {
      MoveToDVIPage(i);
      ScanSpecials();
    }
    maxscanned = std::max(maxscanned, i);
    if (LowLevel::interrupted) return;
    if (LowLevel::PollDue(Platform::TickCount())) {
      LowLevel::EventProc();
      if (LowLevel::interrupted) return;
    }
  }
}

void InterpretPage() {
  if (!DVIopen || currpageptr == nullptr) return;
  st = PageState{};
  minhp = minvp = kEmptyMin;
  maxhp = maxvp = kEmptyMax;
  pageempty = true;
  for (DVIFontRecord* f = fontlist; f != nullptr; f = f->next) {
    if (f->used) {
      f->used = false;
      f->totalchars = 0;
    }
  }
  charlist.clear();
  rulelist.clear();
  totalrules = 0;
  Special::DisposeSpecials(speciallist);
  PageEntry& page = *currpageptr;
  StartColours(page);
  if (!page.seen) {
    page.anchorcount = 0;
    page.anchors.clear();
  }
  dvilist.clear();
  dvilist.shrink_to_fit();
  cmdcount = 0;
  currfont = nullptr;
  maxcmdcount = 2 * int64_t(page.pagelen) + kCmdExtra;
  dvilist.reserve(size_t(maxcmdcount));
  if (LowLevel::interrupted) return;
  ByteReader::Cursor in(Window(page.boppos + kBopSize, page.boppos + page.pagelen));
  ReadCommands(in);
  dvilist.shrink_to_fit();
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

// From position 1: letters and digits, then ':'.
bool IsURL(const std::string& value) {
  size_t i = 1;
  while (i < value.size() && std::isalnum(uint8_t(value[i]))) ++i;
  return i > 1 && i < value.size() && value[i] == ':';
}

std::string LinkValue(const Special::SpecialRecord* link) {
  if (link == nullptr || link->text == nullptr) return "";
  return AnchorValue(link->text, link->length);
}

}  // namespace

bool FindTarget(const Special::SpecialRecord* link, int32_t& page, int16_t& index) {
  std::string value = LinkValue(link);
  if (IsURL(value)) {
    LowLevel::LinkToURL(value.size() >= 2 ? value.substr(1, value.size() - 2) : "");
    return false;
  }
  if (!DVIopen || currpageptr == nullptr) return false;
  if (int16_t i = FindInPage(*currpageptr, value)) {
    page = currDVIpage;
    index = i;
    return true;
  }
  int16_t before = currDVIpage;
  bool cancelled = false;
  for (int16_t i = 1; i <= dvipages; ++i) {
    if (i == before) continue;
    PageEntry& e = pagetable[size_t(i - 1)];
    if (!e.seen) {
      MoveToDVIPage(i);
      ScanSpecials();
      maxscanned = std::max(maxscanned, i);
      if (LowLevel::interrupted) {
        cancelled = true;
        break;
      }
    }
    if (int16_t k = FindInPage(e, value)) {
      page = i;
      index = k;
      if (currDVIpage != i) MoveToDVIPage(i);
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
  if (currDVIpage != before) MoveToDVIPage(before);
  if (!cancelled) LowLevel::Warning4("Target not found: ", value, "", "");
  return false;
}

bool LinkToDVI(const Special::SpecialRecord* link, std::string& name, int16_t& vol, int32_t& dir,
               int32_t& page, std::string& newtarget) {
  constexpr size_t kPathFrom = 5;  // after the quote and "DVI:"
  std::string value = LinkValue(link);
  if (value.size() < kPathFrom || value[0] != '"' || !LowLevel::Match(value.substr(1, 4), "DVI:"))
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
