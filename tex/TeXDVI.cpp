#include "tex/TeXDVI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/UnixPaths.h"
#include "support/WrapArith.h"
#include "tex/TeXFMT.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXDVI {

using namespace TeXGlobals;
using WrapArith::wrapadd;
using WrapArith::wrapsub;
using namespace TeXPool;
using namespace TeXPrint;
using namespace TeXProcs;

namespace {

bool initialised = false;

// Text of the system (a file's name, a reason) as TeX prints it.
void printtext(const std::string& text) {
  for (char c : text) printchar(uint8_t(c));
}

// " (reason)" after a file that could not be written, when there is one.
void printreason(int err) {
  if (err != 0) printtext(std::string(" (") + SafeOutput::Reason(err) + ")");
}

// A path as the user named it: relative to the document's folder when it
// lies there.
std::string usersname(const std::string& path) {
  const std::string folder = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir) + "/";
  return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

// Movement stack nodes: link, width, location; info holds the state.
constexpr int movementnodesize = 3;
inline integer& location(pointer p) { return g->mem[p + 2].i; }
constexpr halfword yhere = 1, zhere = 2, yzok = 3, yok = 4, zok = 5, dfixed = 6;
constexpr int noneseen = 0, yseen = 6, zseen = 12;

constexpr float kGlueLimit = 1000000000.0f;
constexpr scaled kLeaderSlack = 10;  // compensates for rounding in leader glue
constexpr size_t kMaxDVIName = 128;

// Division rounding towards minus infinity, and its non-negative remainder.
integer floordiv(integer a, integer b) {
  integer q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
integer floormod(integer a, integer b) { return a - floordiv(a, b) * b; }

integer dvipos() { return g->dvioffset + g->dviptr; }

void prunemovements(integer l) {
  while (g->downptr != null && location(g->downptr) >= l) {
    pointer p = g->downptr;
    g->downptr = link(p);
    freenode(p, movementnodesize);
  }
  while (g->rightptr != null && location(g->rightptr) >= l) {
    pointer p = g->rightptr;
    g->rightptr = link(p);
    freenode(p, movementnodesize);
  }
}

void synchh() {
  if (g->curh != g->dvih) {
    movement(wrapsub(g->curh, g->dvih), right1);
    g->dvih = g->curh;
  }
}

void synchv() {
  if (g->curv != g->dviv) {
    movement(wrapsub(g->curv, g->dviv), down1);
    g->dviv = g->curv;
  }
}

// A push that nothing followed is taken back instead of popped.
void dvipop(integer l) {
  if (l == dvipos() && g->dviptr > 0)
    --g->dviptr;
  else
    dviout(pop);
}

// The distance that glue node p sets in a box of sign s, order o and
// ratio r: its width with the stretch or shrink of that order applied.
scaled gluesize(pointer p, quarterword s, quarterword o, glueratio r) {
  pointer spec = glueptr(p);
  scaled size = width(spec);
  auto product = [r](scaled amount) {
    float v = float(amount) * r;
    v = std::clamp(v, -kGlueLimit, kGlueLimit);
    return KxExtras::MyRound(v);
  };
  if (s == stretching) {
    if (stretchorder(spec) == o) size = wrapadd(size, product(stretch(spec)));
  } else if (s == shrinking) {
    if (shrinkorder(spec) == o) size = wrapsub(size, product(shrink(spec)));
  }
  return size;
}

void selectfont(integer f) {
  if (!g->fontused[f]) {
    dvifontdef(f);
    g->fontused[f] = true;
  }
  if (f <= 64) {
    dviout(f - 1 + fntnum0);
  } else {
    dviout(fnt1);
    dviout(f - 1);
  }
  g->dvif = f;
}

// Boxes within boxes are shipped out by recursion, one level a box: a
// deeper nesting ends the run with TeX's capacity message before it can
// exhaust the machine's stack (as copying such a box does). The page
// begun so far is closed when the DVI file is finished.
constexpr integer kMaxOutputDepth = 20000;

void checkoutdepth() {
  if (g->curs + 1 > kMaxOutputDepth) TeXPrint::overflow(s_box_nesting_depth, kMaxOutputDepth);
}

// Outputs box p at (curh, curv).
void outbox(pointer p) {
  g->tempptr = p;
  if (type(p) == vlistnode)
    vlistout();
  else
    hlistout();
}

// Outputs a leader box, with doingleaders set meanwhile.
void outleaderbox(pointer leaderbox) {
  bool outerdoingleaders = g->doingleaders;
  g->doingleaders = true;
  outbox(leaderbox);
  g->doingleaders = outerdoingleaders;
}

// Where the first leader box goes in glue of size `size` starting at
// `pos`, with `edge0` the enclosing box's edge; lx is the extra space
// between expanded leader boxes. Worked in 64 bits, as are the positions
// of the row, so that huge glue or boxes never wrap a position round.
int64_t firstleader(pointer p, int64_t pos, int64_t edge0, int64_t size, int64_t ls, int64_t& lx) {
  auto fdiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  lx = 0;
  if (subtype(p) == aleaders) {
    int64_t save = pos;
    pos = edge0 + ls * fdiv(pos - edge0, ls);
    if (pos < save) pos += ls;
    return pos;
  }
  const int64_t lq = fdiv(size, ls), lr = size - lq * ls;
  g->lq = integer(lq);
  g->lr = integer(lr);
  if (subtype(p) == cleaders) return pos + fdiv(lr, 2);
  lx = fdiv(2 * lr + lq + 1, 2 * lq + 2);
  return pos + fdiv(lr - (lq - 1) * lx, 2);
}

// A 64-bit position as the 32-bit machine word holds it.
scaled wrapped(int64_t v) { return scaled(uint32_t(uint64_t(v))); }

void opendvifile() {
  if (g->outputfilename != 0) return;
  if (g->jobname == 0) openlogfile();
  TeXSyntax::packjobname(s_dot_dvi);
  // The file replaces an earlier one only when it is complete, at the end
  // of the run: a previewer never reads half a file.
  while ((g->dvifile = FileIO::OpenOutput(g->nameoffile.data(), KxExtras::currVol,
                                          KxExtras::currDir, Platform::FourCC("KXST"),
                                          Platform::FourCC("KDVI"))) == nullptr)
    TeXSyntax::promptfilename(s_file_name_for_output, s_dot_dvi);
  std::string name(g->nameoffile.data());
  if (name.size() > kMaxDVIName) name.resize(kMaxDVIName);
  Config::DVIname = name;
  Config::DVIvol = KxExtras::currVol;
  Config::DVIdirid = KxExtras::currDir;
  g->outputfilename = TeXSyntax::makenamestring();
}

void writepreamble() {
  dviout(pre);
  dviout(idbyte);
  dvifour(dvinum);
  dvifour(dviden);
  preparemag();
  dvifour(intpar(magcode));
  int16_t oldsetting = g->selector;
  g->selector = newstring;
  print(s_tex_output);
  printint(intpar(yearcode));
  printchar('.');
  printtwo(intpar(monthcode));
  printchar('.');
  printtwo(intpar(daycode));
  printchar(':');
  printtwo(floordiv(intpar(timecode), 60));
  printtwo(floormod(intpar(timecode), 60));
  g->selector = oldsetting;
  dviout(curlength());
  for (poolpointer s = g->strstart[g->strptr]; s < g->poolptr; ++s) dviout(g->strpool[s]);
  g->poolptr = g->strstart[g->strptr];
}

// The size check of a page; false (after the error) when it is too large.
bool pagefits(pointer p) {
  scaled voffset = dimenpar(voffsetcode), hoffset = dimenpar(hoffsetcode);
  if (height(p) > maxdimen || depth(p) > maxdimen ||
      int64_t(height(p)) + depth(p) + voffset > maxdimen ||
      int64_t(width(p)) + hoffset > maxdimen) {
    printerr(s_huge_page);
    help({s_help_huge_page1, s_help_huge_page2});
    error();
    if (intpar(tracingoutputcode) <= 0) {
      begindiagnostic();
      printnl(s_box_deleted);
      showbox(p);
      enddiagnostic(true);
    }
    return false;
  }
  g->maxv = std::max(g->maxv, wrapadd(wrapadd(height(p), depth(p)), voffset));
  g->maxh = std::max(g->maxh, wrapadd(width(p), hoffset));
  return true;
}

void writeout(pointer p) {
  using namespace TeXSyntax;
  pointer q = getavail();
  info(q) = rightbracetoken + '}';
  pointer r = getavail();
  link(q) = r;
  info(r) = g->endwritetoken;
  inslist(q);
  begintokenlist(writetokens(p), writetext);
  q = getavail();
  info(q) = leftbracetoken + '{';
  inslist(q);
  int16_t oldmode = mode();
  mode() = 0;
  g->curcs = g->writeloc;
  scantoks(false, true);
  gettoken();
  if (g->curtok != g->endwritetoken) {
    printerr(s_unbalanced_write);
    help({s_help_unbalanced_write1, s_help_unbalanced_write2});
    error();
    do {
      gettoken();
    } while (g->curtok != g->endwritetoken);
  }
  mode() = oldmode;
  endtokenlist();
  int16_t oldsetting = g->selector;
  halfword j = writestream(p);
  if (g->writeopen[j]) {
    g->selector = int16_t(j);
  } else {
    if (j == 17 && g->selector == termandlog) g->selector = logonly;
    printnl(s_empty);
  }
  tokenshow(g->defref);
  println();
  flushlist(g->defref);
  g->selector = oldsetting;
}

void specialout(pointer p) {
  synchh();
  synchv();
  int16_t oldsetting = g->selector;
  g->selector = newstring;
  showtokenlist(link(writetokens(p)), null, g->sz.poolsize - g->poolptr);
  g->selector = oldsetting;
  strroom(1);
  if (curlength() < 256) {
    dviout(xxx1);
    dviout(curlength());
  } else {
    dviout(xxx4);
    dvifour(curlength());
  }
  for (poolpointer k = g->strstart[g->strptr]; k < g->poolptr; ++k) dviout(g->strpool[k]);
  g->poolptr = g->strstart[g->strptr];
}

// Whether \openout may write the file `name': only inside the document's
// folder tree, so no absolute name (a leading slash, a home or variable
// form, or a colon-form name that starts with a volume), no parent folder
// (".." or "::") and no hidden file or folder (a part starting with a
// dot).
bool insidedocumentfolder(std::string_view name) {
  if (name.empty()) return true;
  // "~/x" and "$NAME/x" would be expanded to places elsewhere.
  if (name.front() == '/' || name.front() == '~' || name.front() == '$') return false;
  const size_t colon = name.find(':');
  if (colon != std::string_view::npos && colon > 0) return false;
  if (name.find("::") != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/:", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part.front() == '.' && part != ".") return false;
    start = end + 1;
  }
  return true;
}

// Opens `name' for writing when the place it finally stands for is inside
// the document's folder: its folder with every link resolved lies in the
// document's folder (links resolved too), and the file there is no link
// and nothing but a plain file. The output is written as a new file that
// takes the final name when it is closed (closewritefile): an earlier
// file of that name, which may be a hard link to a file elsewhere, is
// replaced, never written into. Nil otherwise, with errno EPERM or ELOOP
// for a place outside, or SafeOutput's reason.
std::FILE* openconfined(std::string_view name) {
  std::string path = FileIO::UnixPathOf(name, KxExtras::currVol, KxExtras::currDir);
  std::string root = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir);
  size_t slash = path.rfind('/');
  if (path.empty() || root.empty() || slash == std::string::npos || slash + 1 == path.size())
    return nullptr;
  std::error_code ec;
  std::filesystem::path folder = UnixPaths::Canonical(path.substr(0, slash + 1), ec);
  if (ec) return nullptr;
  std::filesystem::path top = UnixPaths::Canonical(root, ec);
  if (ec) return nullptr;
  auto rel = folder.lexically_relative(top);
  if (rel.empty() || *rel.begin() == "..") {
    errno = EPERM;
    return nullptr;
  }
  std::string leaf = path.substr(slash + 1);
  std::string final = (folder / leaf).string();
  // A link could lead outside; anything else that is no plain file (a
  // folder, a pipe, a device) is refused by SafeOutput with its reason.
  struct stat st;
  if (lstat(final.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return nullptr;
  }
  return FileIO::OpenOutput(final, 0, 0, KxExtras::textcreator, Platform::FourCC("TEXT"));
}

// Opens the file of an \openout; a place outside the document's folder
// tree is refused like a file that cannot be written.
bool openwritable(halfword j) {
  // A refusal says why itself: the prompt that follows adds no system
  // reason (errno would be whatever a test of the name left there).
  if (!insidedocumentfolder(g->nameoffile.data())) {
    TeXPrint::printnl(s_openout_outside);
    errno = 0;
    return false;
  }
  g->writefile[j] = openconfined(g->nameoffile.data());
  if (g->writefile[j]) return true;
  if (errno == EPERM || errno == ELOOP) {
    TeXPrint::printnl(s_openout_outside);
    errno = 0;
  }
  return false;
}

void openwritefile(pointer p, halfword j) {
  g->curname = openname(p);
  g->curarea = openarea(p);
  g->curext = openext(p);
  if (g->curext == s_empty) g->curext = s_dot_tex;
  TeXSyntax::packfilename(g->curname, g->curarea, g->curext);
  while (!openwritable(j)) TeXSyntax::promptfilename(s_output_file_name, s_dot_tex);
  g->writeopen[j] = true;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  TeXGlobals::Init();
  TeXSysDep::Init();
}

void writedvi(integer a, integer b) {
  // After a failed write (a full disk) the file is lost anyway: one
  // warning is enough, and the end of the run reports it.
  if (std::ferror(g->dvifile)) return;
  FileIO::WriteBuff(g->dvifile, b - a + 1, g->dvibuf.data() + a);
}

void dviswap() {
  if (g->dvilimit == kDviBufSize) {
    writedvi(0, g->halfbuf - 1);
    g->dvilimit = g->halfbuf;
    g->dvioffset += kDviBufSize;
    g->dviptr = 0;
  } else {
    writedvi(g->halfbuf, kDviBufSize - 1);
    g->dvilimit = kDviBufSize;
  }
  g->dvigone += g->halfbuf;
}

void dvifour(integer x) {
  uint32_t u = uint32_t(x);
  dviout(u >> 24);
  dviout((u >> 16) & 0xFF);
  dviout((u >> 8) & 0xFF);
  dviout(u & 0xFF);
}

void dvifontdef(integer f) {
  dviout(fntdef1);
  dviout(f - 1);
  dviout(g->fontcheck[f].b0 & 0xFF);
  dviout(g->fontcheck[f].b1 & 0xFF);
  dviout(g->fontcheck[f].b2 & 0xFF);
  dviout(g->fontcheck[f].b3 & 0xFF);
  dvifour(g->fontsize[f]);
  dvifour(g->fontdsize[f]);
  dviout(length(g->fontarea[f]));
  dviout(length(g->fontname[f]));
  for (strnumber s : {strnumber(g->fontarea[f]), strnumber(g->fontname[f])})
    for (poolpointer k = g->strstart[s]; k < g->strstart[s + 1]; ++k) dviout(g->strpool[k]);
}

void movement(scaled w, uint8_t o) {
  pointer q = getnode(movementnodesize);
  width(q) = w;
  location(q) = dvipos();
  pointer& stack = o == down1 ? g->downptr : g->rightptr;
  link(q) = stack;
  stack = q;
  // Look for an earlier move of the same size that w, x, y or z can reuse.
  pointer p = link(q);
  int mstate = noneseen;
  bool found = false;
  while (p != null && !found) {
    bool stop = false;
    if (width(p) == w) {
      switch (mstate + info(p)) {
        case noneseen + yzok:
        case noneseen + yok:
        case zseen + yzok:
        case zseen + yok:
        case noneseen + zok:
        case yseen + yzok:
        case yseen + zok: {
          if (location(p) < g->dvigone) {
            stop = true;
            break;
          }
          bool toy = mstate + info(p) == noneseen + yzok || mstate + info(p) == noneseen + yok ||
                     mstate + info(p) == zseen + yzok || mstate + info(p) == zseen + yok;
          integer k = location(p) - g->dvioffset;
          if (k < 0) k += kDviBufSize;
          g->dvibuf[k] += toy ? y1 - down1 : z1 - down1;
          info(p) = toy ? yhere : zhere;
          found = true;
          break;
        }
        case noneseen + yhere:
        case noneseen + zhere:
        case yseen + zhere:
        case zseen + yhere:
          found = true;
          break;
        default:
          break;
      }
    } else {
      switch (mstate + info(p)) {
        case noneseen + yhere: mstate = yseen; break;
        case noneseen + zhere: mstate = zseen; break;
        case yseen + zhere:
        case zseen + yhere: stop = true; break;
        default: break;
      }
    }
    if (stop) break;
    if (!found) p = link(p);
  }
  if (found) {
    info(q) = info(p);
    if (info(q) == yhere) {
      dviout(o + y0 - down1);
      while (link(q) != p) {
        q = link(q);
        if (info(q) == yzok)
          info(q) = zok;
        else if (info(q) == yok)
          info(q) = dfixed;
      }
    } else {
      dviout(o + z0 - down1);
      while (link(q) != p) {
        q = link(q);
        if (info(q) == yzok)
          info(q) = yok;
        else if (info(q) == zok)
          info(q) = dfixed;
      }
    }
    return;
  }
  // A new down or right command in as few bytes as its size needs.
  info(q) = yzok;
  uint32_t u = uint32_t(w);
  integer a = w < 0 ? -w : w;
  if (a >= 0x800000) {
    dviout(o + 3);
    dvifour(w);
  } else if (a >= 0x8000) {
    dviout(o + 2);
    dviout((u >> 16) & 0xFF);
    dviout((u >> 8) & 0xFF);
    dviout(u & 0xFF);
  } else if (a >= 0x80) {
    dviout(o + 1);
    dviout((u >> 8) & 0xFF);
    dviout(u & 0xFF);
  } else {
    dviout(o);
    dviout(u & 0xFF);
  }
}

void hlistout() {
  checkoutdepth();
  pointer thisbox = g->tempptr;
  quarterword gorder = glueorder(thisbox), gsign = gluesign(thisbox);
  pointer p = listptr(thisbox);
  ++g->curs;
  if (g->curs > 0) dviout(push);
  if (g->curs > g->maxpush) g->maxpush = g->curs;
  integer saveloc = dvipos();
  scaled baseline = g->curv, leftedge = g->curh;
  while (p != null) {
    if (ischarnode(p)) {
      synchh();
      synchv();
      do {
        integer f = font(p);
        quarterword c = character(p);
        if (f != g->dvif) selectfont(f);
        if (c >= 128) dviout(set1);
        dviout(c);
        g->curh = wrapadd(g->curh, charwidth(f, charinfo(f, c)));
        p = link(p);
      } while (p != null && ischarnode(p));
      g->dvih = g->curh;
      continue;
    }
    bool rule = false;  // a rule of ruleht, ruledp, rulewd to output
    switch (type(p)) {
      case hlistnode:
      case vlistnode:
        if (listptr(p) == null) {
          g->curh = wrapadd(g->curh, width(p));
        } else {
          scaled saveh = g->dvih, savev = g->dviv;
          g->curv = wrapadd(baseline, shiftamount(p));
          scaled edge = g->curh;
          outbox(p);
          g->dvih = saveh;
          g->dviv = savev;
          g->curh = wrapadd(edge, width(p));
          g->curv = baseline;
        }
        break;
      case rulenode:
        g->ruleht = height(p);
        g->ruledp = depth(p);
        g->rulewd = width(p);
        rule = true;
        break;
      case whatsitnode:
        outwhat(p);
        break;
      case gluenode: {
        g->rulewd = gluesize(p, gsign, gorder, glueset(thisbox));
        if (subtype(p) >= aleaders) {
          pointer leaderbox = leaderptr(p);
          if (type(leaderbox) == rulenode) {
            g->ruleht = height(leaderbox);
            g->ruledp = depth(leaderbox);
            rule = true;
            break;
          }
          scaled leaderwd = width(leaderbox);
          if (leaderwd > 0 && g->rulewd > 0) {
            // In 64 bits: a wrapped position must not restart the row.
            const int64_t span = int64_t(g->rulewd) + kLeaderSlack, edge = g->curh + span;
            int64_t lx;
            int64_t pos = firstleader(p, g->curh, leftedge, span, leaderwd, lx);
            while (pos + leaderwd <= edge) {
              g->curh = wrapped(pos);
              g->curv = wrapadd(baseline, shiftamount(leaderbox));
              synchv();
              scaled savev = g->dviv;
              synchh();
              scaled saveh = g->dvih;
              outleaderbox(leaderbox);
              g->dviv = savev;
              g->dvih = saveh;
              g->curv = baseline;
              pos += leaderwd + lx;
            }
            g->curh = wrapped(edge - kLeaderSlack);
            break;
          }
        }
        g->curh = wrapadd(g->curh, g->rulewd);
        break;
      }
      case kernnode:
      case mathnode:
        g->curh = wrapadd(g->curh, width(p));
        break;
      case ligaturenode:
        mem(g->ligtrick) = ligchar(p);
        link(g->ligtrick) = link(p);
        p = g->ligtrick;
        continue;
      default:
        break;
    }
    if (rule) {
      if (isrunning(g->ruleht)) g->ruleht = height(thisbox);
      if (isrunning(g->ruledp)) g->ruledp = depth(thisbox);
      g->ruleht = wrapadd(g->ruleht, g->ruledp);
      if (g->ruleht > 0 && g->rulewd > 0) {
        synchh();
        g->curv = wrapadd(baseline, g->ruledp);
        synchv();
        dviout(setrule);
        dvifour(g->ruleht);
        dvifour(g->rulewd);
        g->curv = baseline;
        g->dvih = wrapadd(g->dvih, g->rulewd);
      }
      g->curh = wrapadd(g->curh, g->rulewd);
    }
    p = link(p);
  }
  prunemovements(saveloc);
  if (g->curs > 0) dvipop(saveloc);
  --g->curs;
}

void vlistout() {
  checkoutdepth();
  pointer thisbox = g->tempptr;
  quarterword gorder = glueorder(thisbox), gsign = gluesign(thisbox);
  pointer p = listptr(thisbox);
  ++g->curs;
  if (g->curs > 0) dviout(push);
  if (g->curs > g->maxpush) g->maxpush = g->curs;
  integer saveloc = dvipos();
  scaled leftedge = g->curh;
  g->curv = wrapsub(g->curv, height(thisbox));
  scaled topedge = g->curv;
  for (; p != null; p = link(p)) {
    if (ischarnode(p)) confusion(s_vlistout);
    bool rule = false;
    switch (type(p)) {
      case hlistnode:
      case vlistnode:
        if (listptr(p) == null) {
          g->curv = wrapadd(g->curv, wrapadd(height(p), depth(p)));
        } else {
          g->curv = wrapadd(g->curv, height(p));
          synchv();
          scaled saveh = g->dvih, savev = g->dviv;
          g->curh = wrapadd(leftedge, shiftamount(p));
          outbox(p);
          g->dvih = saveh;
          g->dviv = savev;
          g->curv = wrapadd(savev, depth(p));
          g->curh = leftedge;
        }
        break;
      case rulenode:
        g->ruleht = height(p);
        g->ruledp = depth(p);
        g->rulewd = width(p);
        rule = true;
        break;
      case whatsitnode:
        outwhat(p);
        break;
      case gluenode: {
        g->ruleht = gluesize(p, gsign, gorder, glueset(thisbox));
        if (subtype(p) >= aleaders) {
          pointer leaderbox = leaderptr(p);
          if (type(leaderbox) == rulenode) {
            g->rulewd = width(leaderbox);
            g->ruledp = 0;
            rule = true;
            break;
          }
          scaled leaderht = wrapadd(height(leaderbox), depth(leaderbox));
          if (leaderht > 0 && g->ruleht > 0) {
            const int64_t span = int64_t(g->ruleht) + kLeaderSlack, edge = g->curv + span;
            int64_t lx;
            int64_t pos = firstleader(p, g->curv, topedge, span, leaderht, lx);
            while (pos + leaderht <= edge) {
              g->curv = wrapped(pos);
              g->curh = wrapadd(leftedge, shiftamount(leaderbox));
              synchh();
              scaled saveh = g->dvih;
              g->curv = wrapadd(g->curv, height(leaderbox));
              synchv();
              scaled savev = g->dviv;
              outleaderbox(leaderbox);
              g->dviv = savev;
              g->dvih = saveh;
              g->curh = leftedge;
              pos += leaderht + lx;
            }
            g->curv = wrapped(edge - kLeaderSlack);
            break;
          }
        }
        g->curv = wrapadd(g->curv, g->ruleht);
        break;
      }
      case kernnode:
        g->curv = wrapadd(g->curv, width(p));
        break;
      default:
        break;
    }
    if (rule) {
      if (isrunning(g->rulewd)) g->rulewd = width(thisbox);
      g->ruleht = wrapadd(g->ruleht, g->ruledp);
      g->curv = wrapadd(g->curv, g->ruleht);
      if (g->ruleht > 0 && g->rulewd > 0) {
        synchh();
        synchv();
        dviout(putrule);
        dvifour(g->ruleht);
        dvifour(g->rulewd);
      }
    }
  }
  prunemovements(saveloc);
  if (g->curs > 0) dvipop(saveloc);
  --g->curs;
}

void shipout(pointer p) {
  if (intpar(tracingoutputcode) > 0) {
    printnl(s_empty);
    println();
    print(s_completed_box);
  }
  if (g->termoffset > g->sz.maxprintline - 9)
    println();
  else if (g->termoffset > 0 || g->fileoffset > 0)
    printchar(' ');
  printchar('[');
  int j = 9;
  while (count(j) == 0 && j > 0) --j;
  for (int k = 0; k <= j; ++k) {
    printint(count(k));
    if (k < j) printchar('.');
  }
  if (intpar(tracingoutputcode) > 0) {
    printchar(']');
    begindiagnostic();
    showbox(p);
    enddiagnostic(true);
  }
  if (pagefits(p)) {
    g->dvih = 0;
    g->dviv = 0;
    g->curh = dimenpar(hoffsetcode);
    g->dvif = nullfont;
    opendvifile();
    if (g->totalpages == 0) writepreamble();
    integer pageloc = dvipos();
    dviout(bop);
    for (int k = 0; k <= 9; ++k) dvifour(count(k));
    dvifour(g->lastbop);
    g->lastbop = pageloc;
    g->curv = wrapadd(height(p), dimenpar(voffsetcode));
    outbox(p);
    dviout(eop);
    ++g->totalpages;
    g->curs = -1;
  }
  if (intpar(tracingoutputcode) <= 0) printchar(']');
  g->deadcycles = 0;
  if (intpar(tracingstatscode) > 1) {
    printnl(s_memory_usage_before);
    printint(g->varused);
    printchar('&');
    printint(g->dynused);
    printchar(';');
  }
  flushnodelist(p);
  if (intpar(tracingstatscode) > 1) {
    print(s_after_space);
    printint(g->varused);
    printchar('&');
    printint(g->dynused);
    print(s_still_untouched);
    printint(g->himemmin - g->lomemmax - 1);
    println();
  }
}

void closewritefile(int j) {
  TeXPrint::endbytes(int16_t(j));
  const std::string name = usersname(SafeOutput::FinalPath(g->writefile[j]));
  if (!SafeOutput::Commit(g->writefile[j])) {
    // The file is named with the system's reason; the earlier file stays.
    const int why = errno;
    printerr(s_empty);
    printtext("Could not write " + SafeOutput::Failure(name, why) + ".");
    g->history = std::max(g->history, errormessageissued);
  }
  g->writeopen[j] = false;
}

void outwhat(pointer p) {
  switch (subtype(p)) {
    case opennode:
    case writenode:
    case closenode: {
      if (g->doingleaders) break;
      halfword j = writestream(p);
      if (subtype(p) == writenode) {
        writeout(p);
        break;
      }
      if (g->writeopen[j]) closewritefile(j);
      if (subtype(p) == opennode && j < 16) openwritefile(p, j);
      break;
    }
    case specialnode:
      specialout(p);
      break;
    case languagenode:
      break;
    default:
      confusion(s_ext4);
  }
}

void closedvifile() {
  while (g->curs > -1) {
    if (g->curs > 0) {
      dviout(pop);
    } else {
      dviout(eop);
      ++g->totalpages;
    }
    --g->curs;
  }
  if (g->totalpages == 0) {
    printnl(s_no_pages_of_output);
    return;
  }
  dviout(post);
  dvifour(g->lastbop);
  g->lastbop = dvipos() - 5;
  dvifour(dvinum);
  dvifour(dviden);
  preparemag();
  dvifour(intpar(magcode));
  dvifour(g->maxv);
  dvifour(g->maxh);
  dviout(g->maxpush / 256);
  dviout(g->maxpush % 256);
  dviout((g->totalpages / 256) % 256);
  dviout(g->totalpages % 256);
  for (integer f = g->fontptr; f > nullfont; --f)
    if (g->fontused[f]) dvifontdef(f);
  dviout(postpost);
  dvifour(g->lastbop);
  dviout(idbyte);
  for (integer k = 4 + (kDviBufSize - g->dviptr) % 4; k > 0; --k) dviout(padbyte);
  if (g->dvilimit == g->halfbuf) writedvi(g->halfbuf, kDviBufSize - 1);
  if (g->dviptr > 0) writedvi(0, g->dviptr - 1);
  if (!finishdvi()) {
    const int why = errno;
    printnl(s_output_not_written);
    printname(g->outputfilename);
    printreason(why);
    printchar('.');
    g->history = fatalerrorstop;
    return;
  }
  printnl(s_output_written_on);
  printname(g->outputfilename);
  print(s_space_paren);
  printint(g->totalpages);
  print(s_space_page);
  if (g->totalpages != 1) printchar('s');
  print(s_comma_space);
  printint(dvipos());
  print(s_bytes);
}

bool finishdvi() {
  integer b = dvipos() % dviblock;
  if (b > 0) {
    std::fill(g->dvibuf.begin(), g->dvibuf.begin() + (dviblock - b), padbyte);
    writedvi(0, dviblock - b - 1);
  }
  // The pages of a run whose format changed under it are not to be
  // trusted: the earlier file stays.
  if (TeXFMT::formatchanged()) {
    SafeOutput::Discard(g->dvifile);
    errno = 0;
    return false;
  }
  return SafeOutput::Commit(g->dvifile);
}

}  // namespace TeXDVI
