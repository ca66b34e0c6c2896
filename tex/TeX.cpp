/*
 * Runs one TeX job, with the job's state in the record behind g. RunTeX brackets the job with
 * RunState::Begin and End; in between, run reads the sizes, computes the layout, fills the tables,
 * gets a format and enters maincontrol. That loop fetches a token and dispatch acts on the mode
 * and command together, while mainloop consumes whole stretches of characters by itself. An early
 * end leaves run as a FinalEnd exception, after which RunTeX still closes files and keeps the
 * results. A run without a file name is an INITEX run, which builds its tables and primitives here
 * instead of loading them.
 */
#include "tex/TeX.h"

#include <cstdlib>
#include <memory>

#include "platform/Events.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tex/TeXAction.h"
#include "tex/TeXFMT.h"
#include "tex/TeXGlobals.h"
#include "tex/TeXLines.h"
#include "tex/TeXMaths.h"
#include "tex/TeXPages.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeX {

using namespace TeXGlobals;
using namespace TeXPool;
using TeXGlobals::Cmd;

// When set, this runs in place of startinput and maincontrol, after the format is loaded and
// before the normal cleanup. An empty function means an ordinary run.
std::function<void()> testmaincontrol;

namespace {

constexpr int16_t kBeep = 3;
constexpr int kHiMemStatUsage = 14;
constexpr int32_t kMaxMemMax = 100000000;
// Class 7 in the top three of the fifteen bits of a math code, which lets the current family
// replace the family given in the code.
constexpr halfword varcode = 0x7000;

// These three outlive a run, while the record behind g belongs to a single run. The last two are
// copied out of that record before it is ended.
bool initialised = false;
int16_t lasthistory = spotless;
int32_t lasttotalpages = 0;

// The eqtb region bases and the fixed locations of mem for this run.
void computeregions() {
  // Every eqtb address is an offset from the hash size h, because the hash table is the part in
  // front whose length varies. Each base is the one before it plus that region's length, so a new
  // entry shifts everything behind it. With h = 2100 the glue parameters start at 2882, their 18
  // entries end at 2899, and the \skip registers start at 2900.
  State& s = *g;
  const integer h = s.sz.hashsize;
  s.frozencontrolsequence = h + 514;
  s.frozenprotection = s.frozencontrolsequence;
  s.frozencr = h + 515;
  s.frozenendgroup = h + 516;
  s.frozenright = h + 517;
  s.frozenfi = h + 518;
  s.frozenendtemplate = h + 519;
  s.frozenendv = h + 520;
  s.frozenrelax = h + 521;
  s.endwrite = h + 522;
  s.frozendontexpand = h + 523;
  // The places from h + 524 to h + 780 are 257 in number, one for each font from 0 to the largest
  // font_max of 256. The undefined control sequence follows directly at h + 781.
  s.frozennullfont = h + 524;
  s.fontidbase = s.frozennullfont;
  s.undefinedcontrolsequence = h + 781;
  s.gluebase = h + 782;
  s.skipbase = h + 800;
  s.muskipbase = h + 1056;
  s.localbase = h + 1312;
  s.parshapeloc = s.localbase;
  s.outputroutineloc = h + 1313;
  s.everyparloc = h + 1314;
  s.everymathloc = h + 1315;
  s.everydisplayloc = h + 1316;
  s.everyhboxloc = h + 1317;
  s.everyvboxloc = h + 1318;
  s.everyjobloc = h + 1319;
  s.everycrloc = h + 1320;
  s.errhelploc = h + 1321;
  s.toksbase = h + 1322;
  s.boxbase = h + 1578;
  s.curfontloc = h + 1834;
  s.mathfontbase = h + 1835;
  s.catcodebase = h + 1883;
  s.lccodebase = h + 2139;
  s.uccodebase = h + 2395;
  s.sfcodebase = h + 2651;
  s.mathcodebase = h + 2907;
  s.intbase = h + 3163;
  s.countbase = h + 3218;
  s.delcodebase = h + 3474;
  s.dimenbase = h + 3730;
  s.scaledbase = h + 3751;
  // This is the last index and not a count: the 256 registers from h + 3751 end at h + 4006. Loops
  // over the whole table therefore include it.
  s.eqtbsize = h + 4006;
  // A control sequence token is the eqtb address plus cstokenflag, which keeps it apart from the
  // tokens of characters. These two depend on the addresses computed above.
  s.endtemplatetoken = cstokenflag + s.frozenendtemplate;
  s.endwritetoken = cstokenflag + s.endwrite;

  const integer mmin = s.sz.memmin, mtop = s.sz.memtop;
  s.membot = mmin;
  // Five glue specs of four words each fill the bottom of mem, so its fixed low part ends at mmin
  // + 19. The INITEX loop in initialize walks over them in steps of gluespecsize and relies on
  // this spacing.
  s.zeroglue = mmin;
  s.filglue = mmin + 4;
  s.fillglue = mmin + 8;
  s.ssglue = mmin + 12;
  s.filnegglue = mmin + 16;
  s.lomemstatmax = mmin + 19;
  // The fixed list heads count down from the top of mem. The active head owns two words, mtop - 7
  // and mtop - 6, since initfixedhimem also writes the word after it, and ligtrick and garbage
  // share mtop - 12. The lowest one is mtop - 13, which gives the 14 words of kHiMemStatUsage.
  s.pageinshead = mtop;
  s.contribhead = mtop - 1;
  s.pagehead = mtop - 2;
  s.temphead = mtop - 3;
  s.holdhead = mtop - 4;
  s.adjusthead = mtop - 5;
  s.active = mtop - 7;
  s.alignhead = mtop - 8;
  s.endspan = mtop - 9;
  s.omittemplate = mtop - 10;
  s.nulllist = mtop - 11;
  s.ligtrick = mtop - 12;
  s.garbage = mtop - 12;
  s.backuphead = mtop - 13;
  s.himemstatmin = mtop - 13;
  s.nonaddress = 0;
}

// Writes one line of the size checks; `bad` remembers the failure.
void badsize(const char* text, int32_t number = -1) {
  // The run does not stop here, so that several bad sizes can be listed before checksizes gives up
  // at its end. A number of -1 means that the text is complete without one.
  g->bad = 666;
  Platform::SysBeep(kBeep);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString(text);
  if (number >= 0) TermIO::WriteLongInt(number);
  TermIO::WriteLn();
}

// Called after the messages are out. finalend does not return: control goes back to RunTeX, which
// catches FinalEnd and then closes what is open.
[[noreturn]] void stopforbadsizes() {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("Fix the offending configuration file.");
  TermIO::WriteLn();
  TeXSysDep::finalend();
}

// Runs after computeregions, because it tests undefinedcontrolsequence, and before allocatearrays,
// so that no array is made from a size that is out of range. The first two checks end the run at
// once; the later ones collect their messages and stop together at the end.
void checksizes() {
  const Sizes& z = g->sz;
  if (z.memmin < 0) {
    TermIO::WriteString("bad = 14");
    TermIO::WriteLn();
    TeXSysDep::finalend();
  }
  // The 64-bit arithmetic keeps both the difference and twice maxhalfword from overflowing. A
  // memory this large cannot be addressed by halfwords, so the other checks are not tried.
  if (int64_t(z.memtop) - z.memmin > 2 * int64_t(maxhalfword)) {
    // A memory beyond mem_max's range is said as any size out of range.
    if (z.memmax > kMaxMemMax || z.memtop > z.memmax) {
      badsize("mem_max must be from mem_top to ", kMaxMemMax);
      stopforbadsizes();
    }
    TermIO::WriteString("bad = 41");
    TermIO::WriteLn();
    TeXSysDep::finalend();
  }
  g->bad = 0;
  if (z.memmax < z.memtop || z.memmax > kMaxMemMax) badsize("mem_max must be from mem_top to ", kMaxMemMax);
  if (z.fontmax < 1 || z.fontmax > 256) badsize("font_max must be from 1 to ", 256);
  if (z.fontmemsize < 8 || z.fontmemsize > 100000000)
    badsize("font_mem_size must be from 8 to 100000000");
  if (z.maxstrings < 1300 || z.maxstrings > 65000)
    badsize("max_strings must be from 1300 to 65000");
  // Equality is enough: with string_vacancies at 8000, a pool_size of 31500 passes and 31499 is
  // reported.
  if (int64_t(z.poolsize) < int64_t(z.stringvacancies) + 23500)
    badsize("pool_size must exceed string_vacancies by at least 23500");
  if (z.poolsize > 100000000) badsize("pool_size must not exceed 100000000");
  // Written out by hand because the number stands in the middle of the sentence, while badsize can
  // put one only at the end.
  if (z.bufsize < 256 || z.bufsize > 32760) {
    g->bad = 666;
    Platform::SysBeep(kBeep);
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString("buf_size must be from ");
    TermIO::WriteLongInt(256);
    TermIO::WriteString(" to 32760");
    TermIO::WriteLn();
  }
  if (z.stacksize < 1 || z.stacksize > 32760) badsize("stack_size must be from 1 to 32760");
  if (z.maxinopen < 1 || z.maxinopen > 20) badsize("max_in_open must be from 1 to ", 20);
  if (z.paramsize < 1 || z.paramsize > 32760) badsize("param_size must be from 1 to 32760");
  if (z.nestsize < 1 || z.nestsize > 32760) badsize("nest_size must be from 1 to 32760");
  if (z.savesize < 1 || z.savesize > 32760) badsize("save_size must be from 1 to 32760");
  if (z.triesize < 1 || z.triesize > 65000) badsize("trie_size must be from 1 to 65000");
  if (z.trieopsize < 1 || z.trieopsize > 16382) badsize("trie_op_size must be from 1 to 16382");
  // Besides the plain range, the hash must leave its control sequences addressable as tokens in a
  // halfword. At the upper bound of 64000 the undefined control sequence lies at 64781, so its
  // predecessor 64780 still fits below 65535.
  if (z.hashsize < 325 || z.hashsize > 64000 || g->undefinedcontrolsequence - 1 > 65535 ||
      4095 + int64_t(g->undefinedcontrolsequence) > maxhalfword)
    badsize("hash_size must be from 325 to 64000");
  // A hash size of zero would divide by zero, so it gets the ratio 0, which fails the test below.
  // A prime of 1777 for a size of 2100 gives about 0.846 and passes.
  float ratio = z.hashsize > 0 ? float(z.hashprime) / float(z.hashsize) : 0.0f;
  if (ratio < 0.75f || double(ratio) > 0.95)
    badsize("hash_prime should be about 85% of hash_size");
  if (z.hyphsize < 1 || z.hyphsize > 32760) badsize("hyph_size must be from 1 to 32760");
  // The INITEX layout needs this room. Its free block ends at mem_min + 1020, and with the
  // smallest permitted distance the fixed high words start at mem_min + 1087, so the two do not
  // meet.
  if (int64_t(z.memtop) < int64_t(z.memmin) + 1100)
    badsize("mem_top must exceed mem_min by at least 1100");
  if (z.errorline < 45 || z.errorline > 32760) badsize("error_line must be from 45 to 32760");
  // The bound depends on error_line: with 72 there, half_error_line may be 57 but not 58.
  if (z.halferrorline < 30 || z.halferrorline > z.errorline - 15)
    badsize("half_error_line must be from 30 to errorline-15");
  if (z.maxprintline < 60 || z.maxprintline > 32760)
    badsize("max_print_line must be from 60 to 32760");
  if (g->bad > 0) stopforbadsizes();
}

// The published initialize procedure (the INITEX part in INITEX runs).
// The run's arrays start as zero bytes (TeXSysDep::allocatearrays), so
// the entries whose first value is zero (the input buffer, the fonts'
// used flags, the input files, the hyphenation exceptions, the word
// levels kept less one) are not cleared here: that would write pages a
// short run never uses.
void initialize() {
  // The first part sets the state that both kinds of run need. The part after the INITEX test
  // builds tables that another run takes from its format, so a variable that a format does not
  // carry belongs in the first part.
  State& s = *g;
  s.interaction = errorstopmode;
  s.deletionsallowed = true;
  s.setboxallowed = true;
  s.errorcount = 0;
  s.helpptr = 0;
  s.useerrhelp = false;
  s.oktointerrupt = true;
  s.nestptr = 0;
  s.maxneststack = 0;
  // The outermost level of the nest is the main vertical list. Head and tail are the same node,
  // which is how an empty list is recognised throughout.
  mode() = vmode;
  head() = s.contribhead;
  tail() = s.contribhead;
  prevdepth() = ignoredepth;
  modeline() = 0;
  prevgraf() = 0;
  s.shownmode = 0;
  s.pagecontents = 0;
  s.pagetail = s.pagehead;
  // maxhalfword cannot be a glue spec here and so says that there is no last glue.
  s.lastglue = maxhalfword;
  s.lastpenalty = 0;
  s.lastkern = 0;
  s.pagesofar.fill(0);
  // Looking up an unknown name must not add it to the hash in this state. run lifts the ban around
  // initprim alone and sets it again directly afterwards.
  s.nonewcontrolsequence = true;
  // A run without INITEX takes its whole hash from the format before it
  // looks up a name, so only INITEX starts from an empty one.
  if (s.INITEX) {
    for (integer k = hashbase; k < s.undefinedcontrolsequence; ++k) {
      next(k) = 0;
      text(k) = 0;
    }
  }
  s.saveptr = 0;
  s.curlevel = levelone;
  s.curgroup = TeXProcs::bottomlevel;
  s.curboundary = 0;
  s.maxsavestack = 0;
  s.magset = 0;
  s.curmark.fill(null);
  s.curval = 0;
  s.curvallevel = TeXSyntax::intval;
  s.radix = 0;
  s.curorder = normal;
  s.readopen.fill(TeXSyntax::closed);
  s.condptr = null;
  s.iflimit = normal;
  s.curif = 0;
  s.ifline = 0;
  s.nullcharacter = fourquarters{0, 0, 0, 0};
  s.totalpages = 0;
  s.maxv = 0;
  s.maxh = 0;
  s.maxpush = 0;
  s.lastbop = -1;
  s.deadcycles = 0;
  s.curs = -1;
  // The DVI buffer is used as two halves. Nothing has been written yet, so the whole buffer is
  // free and the limit is its full size.
  s.halfbuf = kDviBufSize / 2;
  s.dvilimit = kDviBufSize;
  s.dviptr = 0;
  s.dvioffset = 0;
  s.dvigone = 0;
  s.adjusttail = null;
  s.lastbadness = 0;
  s.packbeginline = 0;
  s.alignptr = s.curalign = s.curspan = s.curloop = s.curhead = s.curtail = null;
  s.hyphcount = 0;
  s.outputactive = false;
  s.insertpenalties = 0;
  s.aftertoken = 0;
  // Zero means that no format is present, which makes run load one before it reads the input. An
  // INITEX run replaces this by s_initex_format further down.
  s.formatident = 0;
  s.writeopen.fill(false);

  if (!s.INITEX) return;

  // Dynamic memory with its static glue spec nodes.
  for (integer k = s.membot + 1; k <= s.lomemstatmax; ++k) mem(k).sc = 0;
  // Each static spec starts with one reference of its own, counted from null. Releasing the glue
  // that uses it therefore does not bring the count down to the point where the spec would be
  // freed.
  for (integer k = s.membot; k <= s.lomemstatmax; k += gluespecsize) {
    gluerefcount(k) = null + 1;
    stretchorder(k) = normal;
    shrinkorder(k) = normal;
  }
  // Order 1 is fil and order 2 is fill. ssglue both stretches and shrinks by one fil, and
  // filnegglue stretches by minus one fil to cancel a filglue in the same list.
  stretch(s.filglue) = unity;
  stretchorder(s.filglue) = 1;
  stretch(s.fillglue) = unity;
  stretchorder(s.fillglue) = 2;
  stretch(s.ssglue) = unity;
  stretchorder(s.ssglue) = 1;
  shrink(s.ssglue) = unity;
  shrinkorder(s.ssglue) = 1;
  stretch(s.filnegglue) = -unity;
  stretchorder(s.filnegglue) = 1;
  // All the free low memory is one block of 1000 words right after the static specs. emptyflag in
  // its link marks it as free, and both list links point to itself because the free list is
  // circular and must not be empty.
  s.rover = s.lomemstatmax + 1;
  link(s.rover) = emptyflag;
  nodesize(s.rover) = 1000;
  llink(s.rover) = s.rover;
  rlink(s.rover) = s.rover;
  // The word behind the free block stays in use as a stopper, so that merging free blocks cannot
  // run beyond the low memory. With membot at 0, rover is 20 and this word is at 1020.
  s.lomemmax = s.rover + 1000;
  link(s.lomemmax) = null;
  info(s.lomemmax) = null;
  // Must follow computeregions, which placed these words, and comes before anything is taken from
  // high memory.
  initfixedhimem();
  s.avail = null;
  s.memend = s.sz.memtop;
  s.himemmin = s.himemstatmin;
  // The five static specs count as used: 19 + 1 - 0 gives 20 words when membot is 0. The static
  // words at the top are counted apart in dynused.
  s.varused = s.lomemstatmax + 1 - s.membot;
  s.dynused = kHiMemStatUsage;

  // The table of equivalents.
  eqtype(s.undefinedcontrolsequence) = undefinedcs;
  equiv(s.undefinedcontrolsequence) = null;
  eqlevel(s.undefinedcontrolsequence) = levelzero;
  for (integer k = activebase; k < s.undefinedcontrolsequence; ++k)
    s.eqtb[k] = s.eqtb[s.undefinedcontrolsequence];
  equiv(s.gluebase) = s.zeroglue;
  eqlevel(s.gluebase) = levelone;
  eqtype(s.gluebase) = glueref;
  for (integer k = s.gluebase + 1; k < s.localbase; ++k) s.eqtb[k] = s.eqtb[s.gluebase];
  // The glue parameters and the \skip and \muskip registers all point to zeroglue now, so it gains
  // one reference for each: 1312 - 782 gives 530. Without this, changing the parameters would
  // release the shared spec too early.
  gluerefcount(s.zeroglue) += s.localbase - s.gluebase;
  equiv(s.parshapeloc) = null;
  eqtype(s.parshapeloc) = shaperef;
  eqlevel(s.parshapeloc) = levelone;
  // Token lists start as undefined entries with a null value, which is what the tests of
  // everyjobloc, everymathloc and the like take as empty.
  for (integer k = s.outputroutineloc; k <= s.toksbase + 255; ++k)
    s.eqtb[k] = s.eqtb[s.undefinedcontrolsequence];
  box(0) = null;
  eqtype(s.boxbase) = boxref;
  eqlevel(s.boxbase) = levelone;
  for (integer k = s.boxbase + 1; k <= s.boxbase + 255; ++k) s.eqtb[k] = s.eqtb[s.boxbase];
  curfont() = 0;  // null_font
  eqtype(s.curfontloc) = data;
  eqlevel(s.curfontloc) = levelone;
  for (integer k = s.mathfontbase; k <= s.mathfontbase + 47; ++k) s.eqtb[k] = s.eqtb[s.curfontloc];
  // The zero goes into the category, lower case, upper case, space factor and math codes alike.
  // The loop after it gives proper values for three of them, so the case codes stay zero except
  // for letters.
  equiv(s.catcodebase) = 0;
  eqtype(s.catcodebase) = data;
  eqlevel(s.catcodebase) = levelone;
  for (integer k = s.catcodebase + 1; k < s.intbase; ++k) s.eqtb[k] = s.eqtb[s.catcodebase];
  for (int k = 0; k <= 255; ++k) {
    catcode(k) = otherchar;
    mathcode(k) = k;
    sfcode(k) = 1000;
  }
  // Code 13 is also what endlinecharcode gets below, so the character put at the end of an input
  // line is read as the end of a line. Braces, the dollar sign and the other special characters
  // stay ordinary until a format assigns them.
  catcode(13) = carret;
  catcode(' ') = spacer;
  catcode('\\') = escape;
  catcode('%') = comment;
  catcode(127) = invalidchar;
  catcode(0) = ignore;
  // The digit 1 is code 0x31 and gets 0x7031. Letters also get family 1 below, so A, which is
  // 0x41, becomes 0x7141.
  for (int k = '0'; k <= '9'; ++k) mathcode(k) = k + varcode;
  for (int k = 'A'; k <= 'Z'; ++k) {
    int l = k + 'a' - 'A';
    catcode(k) = letter;
    catcode(l) = letter;
    mathcode(k) = k + varcode + 0x100;
    mathcode(l) = l + varcode + 0x100;
    lccode(k) = l;
    lccode(l) = l;
    uccode(k) = k;
    uccode(l) = k;
    // A value just under 1000 makes adjustspacefactor hold the next rise at 1000, so that a full
    // stop after a capital is taken as an abbreviation and not as the end of a sentence.
    sfcode(k) = 999;
  }
  // The range runs up to the delimiter codes and so clears the \count registers along with the
  // integer parameters. The parameters whose start value is not zero follow after it.
  for (integer k = s.intbase; k < s.delcodebase; ++k) s.eqtb[k].i = 0;
  intpar(magcode) = 1000;
  intpar(tolerancecode) = 10000;
  intpar(hangaftercode) = 1;
  intpar(maxdeadcyclescode) = 25;
  intpar(escapecharcode) = '\\';
  intpar(endlinecharcode) = 13;
  // A negative code means that the character is not a delimiter. The full stop gets zero, the null
  // delimiter, so that it can stand for a missing one.
  for (int k = 0; k <= 255; ++k) s.eqtb[s.delcodebase + k].i = -1;
  s.eqtb[s.delcodebase + '.'].i = 0;
  for (integer k = s.dimenbase; k <= s.eqtbsize; ++k) s.eqtb[k].sc = 0;
  s.hashused = s.frozencontrolsequence;
  s.cscount = 0;
  eqtype(s.frozendontexpand) = dontexpand;
  text(s.frozendontexpand) = s_notexpanded;

  // The null font owns font_info words 0..7, all zero.
  s.fontptr = 0;
  s.fmemptr = 8;
  s.fontname[0] = s_nullfont;
  s.fontarea[0] = s_empty;
  s.hyphenchar[0] = '-';
  s.skewchar[0] = -1;
  s.bcharlabel[0] = s.nonaddress;
  s.fontbchar[0] = 256;
  s.fontfalsebchar[0] = 256;
  // A first character of 1 and a last of 0 make the range empty, so the range test in mainloop
  // rejects each character code with a warning before any character table is read.
  s.fontbc[0] = 1;
  s.fontec[0] = 0;
  s.fontsize[0] = 0;
  s.fontdsize[0] = 0;
  s.charbase[0] = s.widthbase[0] = s.heightbase[0] = s.depthbase[0] = 0;
  s.italicbase[0] = s.ligkernbase[0] = s.kernbase[0] = s.extenbase[0] = 0;
  s.fontglue[0] = null;
  // Seven parameters from base 0 are the words 1 to 7, cleared below, so a space or a quad in the
  // null font has zero width.
  s.fontparams[0] = 7;
  s.parambase[0] = 0;
  s.fontcheck[0] = fourquarters{0, 0, 0, 0};
  for (int k = 0; k <= 7; ++k) s.fontinfo[k].sc = 0;

  // The trie.
  for (integer k = -s.sz.trieopsize; k <= s.sz.trieopsize; ++k) s.trieophash[k] = 0;
  s.trieopptr = 0;
  s.trienotready = true;
  s.triel[0] = 0;
  s.triec[0] = 0;
  s.trieptr = 0;

  text(s.frozenprotection) = s_inaccessible;
  s.formatident = s_initex_format;
  // The end of a \write gets an outer control sequence of its own, at an address outside the hash,
  // so that no name typed by a user can reach or redefine it.
  text(s.endwrite) = s_endwrite;
  eqlevel(s.endwrite) = levelone;
  eqtype(s.endwrite) = outercall;
  equiv(s.endwrite) = null;
}

// Sets up the bottom level of the input stack. It comes after initprim, which uses the start of
// the buffer for names, and before initterminal, which reads the first line.
void initinput() {
  State& s = *g;
  s.inputptr = 0;
  s.maxinstack = 0;
  s.inopen = 0;
  s.openparens = 0;
  s.maxbufstack = 0;
  s.paramptr = 0;
  s.maxparamstack = 0;
  s.scannerstatus = normal;
  s.warningindex = null;
  // Lines are stored from place 1, in step with start() on the next lines. run later moves first
  // beyond the end of the first line.
  s.first = 1;
  state() = newline;
  start() = 1;
  index() = 0;
  s.line = 0;
  name() = 0;
  s.forceeof = false;
  // So far from zero that ordinary braces, which move the counter by one each, do not bring it to
  // the value that matters inside an alignment.
  s.alignstate = 1000000;
}

// ---------------------------------------------------------------------
// Main control: the chief executive of a run.

constexpr integer spacecode = 2, extraspacecode = 7, quadcode = 6;

// Only p becomes the new tail. Nodes linked behind it would be cut off by the next append, so a
// chain must not be passed here.
void tailappend(pointer p) {
  link(tail()) = p;
  tail() = p;
}

// \char is left out because its code is not known until scancharnum has read the number. Callers
// test charnum separately.
bool ischarcmd(uint8_t c) { return c == letter || c == otherchar || c == chargiven; }

// The space factor after character cur_chr.
void adjustspacefactor() {
  // A code of zero leaves the space factor as it is. A rise from below 1000 to above it stops at
  // 1000: from 999, a code of 3000 gives 1000, while from 1000 it gives 3000.
  g->mains = sfcode(g->curchr);
  if (g->mains == 1000)
    spacefactor() = 1000;
  else if (g->mains < 1000) {
    if (g->mains > 0) spacefactor() = halfword(g->mains);
  } else if (spacefactor() < 1000)
    spacefactor() = 1000;
  else
    spacefactor() = halfword(g->mains);
}

// A language whatsit when \language differs from the current language.
void fixlanguage() {
  // Values outside 1 to 255 count as language 0. The comparison is made after that step:
  // \language=-1 in a paragraph whose current language is 0 differs for mainloop but adds no node
  // here. The node also records the two hyphenation minimums in force now, since they may have
  // changed by the time the paragraph is broken.
  const integer lang = intpar(languagecode);
  const integer l = lang <= 0 || lang > 255 ? 0 : lang;
  if (l == clang()) return;
  const pointer p = TeXProcs::getnode(smallnodesize);
  type(p) = whatsitnode;
  subtype(p) = languagenode;
  tailappend(p);
  whatlang(p) = halfword(l);
  clang() = halfword(l);
  whatlhm(p) = quarterword(TeXAction::normmin(intpar(lefthyphenmincode)));
  whatrhm(p) = quarterword(TeXAction::normmin(intpar(righthyphenmincode)));
}

// The event poll of main control and of the ligature loop.
bool pollinterrupted() {
  // This runs for each command, so the cheap test of whether a poll is due comes first. An
  // interrupt that is already pending is noticed at the next poll that is due.
  if (!LowLevel::FrequentPollDue()) return false;
  TeXFMT::checkformat();
  LowLevel::EventProc();
  return LowLevel::interrupted;
}

// Packs the characters after cur_q into a ligature node.
void packlig(bool z) {
  // The characters after curq move into the ligature node, which takes their place as the only
  // node there. The subtype tells which boundaries took part: 2 for the left, 1 for the right, 3
  // for both. The right one counts only if z is set and no character is waiting in ligstack.
  State& s = *g;
  s.mainp = TeXProcs::newligature(quarterword(s.mainf), quarterword(s.curl), link(s.curq));
  if (s.lfthit) {
    subtype(s.mainp) = 2;
    s.lfthit = false;
  }
  if (z && s.ligstack == null) {
    ++subtype(s.mainp);
    s.rthit = false;
  }
  link(s.curq) = s.mainp;
  tail() = s.mainp;
  s.ligaturepresent = false;
}

// Ends the ligature in progress and inserts the discretionary after a
// hyphen character. Inline: the main loop does it after every character.
[[gnu::always_inline]] inline void wrapup(bool z) {
  State& s = *g;
  // A left side of nonchar is the word boundary, which has put nothing into the list.
  if (s.curl >= nonchar) return;
  // The hyphen test has to come before packlig, because packing replaces the tail by a ligature
  // node. The link test makes sure that the tail is a character of this step and not an older
  // node. The discretionary itself is added only for a positive mode, that is in a paragraph and
  // not in an \hbox.
  if (link(s.curq) > null && character(tail()) == quarterword(s.hyphenchar[s.mainf]))
    s.insdisc = true;
  if (s.ligaturepresent) packlig(z);
  if (s.insdisc) {
    s.insdisc = false;
    if (mode() > 0) tailappend(TeXProcs::newdisc());
  }
}

// The glue of a normal interword space in the current font.
pointer fontspaceglue() {
  pointer p = g->fontglue[curfont()];
  // The spec is built at the first space in a font and then kept in fontglue. Font parameters 2, 3
  // and 4 are the space, its stretch and its shrink, which lie next to each other in fontinfo. The
  // table keeps its own pointer, so callers must copy the spec before they change it.
  if (p == null) {
    p = TeXProcs::newspec(g->zeroglue);
    const integer k = g->parambase[curfont()] + spacecode;
    width(p) = g->fontinfo[k].sc;
    stretch(p) = g->fontinfo[k + 1].sc;
    shrink(p) = g->fontinfo[k + 2].sc;
    g->fontglue[curfont()] = p;
  }
  return p;
}

// Whether \spaceskip is set is decided by comparing pointers. Only the shared zeroglue counts as
// not set; another spec with zero sizes would be used as given.
void appendnormalspace() {
  pointer p;
  if (gluepar(spaceskipcode) == g->zeroglue)
    p = TeXProcs::newglue(fontspaceglue());
  else
    p = TeXProcs::newparamglue(spaceskipcode);
  tailappend(p);
}

// A space when the space factor is not 1000.
void appspace() {
  pointer q;
  // A set \xspaceskip is used as it stands, without scaling. Otherwise the space comes from
  // \spaceskip or the font and is adjusted below.
  if (spacefactor() >= 2000 && gluepar(xspaceskipcode) != g->zeroglue) {
    q = TeXProcs::newparamglue(xspaceskipcode);
  } else {
    pointer p = gluepar(spaceskipcode) != g->zeroglue ? gluepar(spaceskipcode) : fontspaceglue();
    // The spec is shared with a parameter or with fontglue, so the changes go into a copy. At a
    // space factor of 3000 the stretch is multiplied by 3, the shrink is divided by 3, and the
    // font's extra space is added to the width.
    p = TeXProcs::newspec(p);
    if (spacefactor() >= 2000) width(p) += param(extraspacecode, curfont());
    stretch(p) = TeXProcs::xnoverd(stretch(p), spacefactor(), 1000);
    shrink(p) = TeXProcs::xnoverd(shrink(p), 1000, spacefactor());
    q = TeXProcs::newglue(p);
    // newglue has counted its reference on top of the one the new spec had. The glue node is the
    // only owner, so the count goes back to null and the spec is freed with the node.
    gluerefcount(p) = null;
  }
  tailappend(q);
}

// bigswitch asks maincontrol for a new expanded token, reswitch reuses the command already in
// curcmd, and done ends the job.
enum class Next { bigswitch, reswitch, done };

// The places of the main loop that its steps go on to.
enum Label { wrapuplabel, move, move1, move2, lookahead, lookahead1, ligloop, ligloop1,
             ligloop2, movelig };

// A ligature or kern step between cur_l and cur_r; returns the place
// where the main loop goes on.
Label ligkerncommand() {
  State& s = *g;
  const quarterword op = opbyte(s.mainj);
  // A kern leaves both characters in place. The left part has to be finished first so that the
  // kern follows it in the list, and then the waiting character becomes the new left one.
  if (op >= kernflag) {
    wrapup(s.rthit);
    tailappend(TeXProcs::newkern(charkern(s.mainf, s.mainj)));
    return move;
  }
  // Notes which word boundary takes part, for the subtype of the ligature. An empty ligstack means
  // that the right side is the boundary and not a character.
  if (s.curl == nonchar)
    s.lfthit = true;
  else if (s.ligstack == null)
    s.rthit = true;
  // A way out of a font whose ligatures loop forever.
  TeXPrint::checkinterrupt();
  // The operation says which characters survive. 1 and 5 replace the left one, 2 and 6 the right
  // one, 3 puts the new character between the two, and 7 and 11 also do so but close off the left
  // one first. Anything else, normally 0, replaces both.
  switch (op) {
    case 1:
    case 5:
      s.curl = rembyte(s.mainj);
      s.maini = charinfo(s.mainf, s.curl);
      s.ligaturepresent = true;
      break;
    case 2:
    case 6:
      s.curr = rembyte(s.mainj);
      // The boundary has been turned into a real character, so it is used up: bchar becomes
      // nonchar to keep it from being matched a second time.
      if (s.ligstack == null) {
        s.ligstack = TeXProcs::newligitem(quarterword(s.curr));
        s.bchar = nonchar;
      } else if (ischarnode(s.ligstack)) {
        // The typed character is kept below the new item in ligptr. movelig later puts it into the
        // list, where packlig finds it as part of the ligature. An item that is already a ligature
        // just changes its code.
        s.mainp = s.ligstack;
        s.ligstack = TeXProcs::newligitem(quarterword(s.curr));
        ligptr(s.ligstack) = s.mainp;
      } else {
        character(s.ligstack) = quarterword(s.curr);
      }
      break;
    case 3:
      s.curr = rembyte(s.mainj);
      s.mainp = s.ligstack;
      s.ligstack = TeXProcs::newligitem(quarterword(s.curr));
      // The new item goes on top of the waiting character, which stays behind it as the next one
      // to be read.
      link(s.ligstack) = s.mainp;
      break;
    case 7:
    case 11:
      // false keeps the right boundary out of the part being closed; rthit stays set for the
      // ligature that starts now. Moving curq to the tail begins that new ligature after the
      // finished part.
      wrapup(false);
      s.curq = tail();
      s.curl = rembyte(s.mainj);
      s.maini = charinfo(s.mainf, s.curl);
      s.ligaturepresent = true;
      break;
    default:
      s.curl = rembyte(s.mainj);
      s.ligaturepresent = true;
      // The waiting character is consumed as well. move1 adds it to the list without moving curq,
      // so packlig will take it in with the rest.
      return s.ligstack == null ? wrapuplabel : move1;
  }
  // 5, 6 and 11 move past the new character and end the search, while 1, 2, 3 and 7 look for
  // another step with the changed pair.
  if (op > 4 && op != 7) return wrapuplabel;
  // A real left character starts its own program again. If the left side is still the boundary,
  // the font's boundary program is used.
  if (s.curl < nonchar) return ligloop;
  s.maink = s.bcharlabel[s.mainf];
  return ligloop1;
}

// The step where the lig/kern program that starts at step k stops for the
// next character r: the step acting on r, or else the program's last step.
// Every pair of characters searches a program from its start, and the same
// pairs come again and again, so the answers are kept (the programs of
// loaded fonts never change, and every font has its own steps).
integer ligkernend(integer k, halfword r) {
  State& s = *g;
  // The multiplication mixes both keys into the high bits, and the shift keeps just those as the
  // index. Different pairs may share a slot, so the stored start and character are compared before
  // the answer is used.
  const uint32_t hash = (uint32_t(k) * 257u + uint32_t(r)) * 0x9E3779B1u;
  State::LigKernEnd& known = s.ligkernends[hash >> s.ligkernshift];
  // The character is stored plus one so that a slot of zero bytes matches nothing, not even
  // character 0.
  if (known.start == k && known.nextplusone == r + 1) return k + known.distance;
  // The table starts with few slots in use and widens once, after kLigKernGrowAfter misses.
  // Answers stored under the old shift may no longer be found, but cannot mislead, because a hit
  // is checked against its keys. Once the shift has its final value, misses are not counted any
  // more.
  if (s.ligkernshift != State::ShiftFor(State::kLigKernEnds) &&
      ++s.ligkernmisses == State::kLigKernGrowAfter)
    s.ligkernshift = State::ShiftFor(State::kLigKernEnds);
  const integer start = k;
  fourquarters j = s.fontinfo[k].qqqq;
  // A first step with a skip above stopflag is no ordinary step but gives the place where a long
  // program really starts. The distance kept is still counted from the original k.
  if (skipbyte(j) > stopflag) {
    k = ligkernrestart(s.mainf, j);
    j = s.fontinfo[k].qqqq;
  }
  // The search stops on a usable step for r or on a step whose skip is at least stopflag, which
  // ends the program. ligloop2 tests the returned step again to tell the two cases apart, so no
  // separate result for a failure is needed.
  while (!(nextchar(j) == r && skipbyte(j) <= stopflag) && skipbyte(j) < stopflag) {
    k += skipbyte(j) + 1;
    j = s.fontinfo[k].qqqq;
  }
  // A distance that does not fit in 16 bits is simply not kept. The result is the same and only
  // costs a new search next time.
  if (k - start >= INT16_MIN && k - start <= INT16_MAX)
    known = {start, uint16_t(r + 1), int16_t(k - start)};
  return k;
}

// The main loop: appends cur_chr and the characters that follow in the
// current font, with ligatures, kerns and boundary characters. Returns
// where main control goes on.
Next mainloop() {
  // curl is the character on the left and maini its font data. ligstack holds what is waiting on
  // the right and is not yet in the list, and curr is its code or a boundary. curq is the last
  // node before the characters of the current ligature. Each step either adds the waiting item,
  // reads the next one or runs a ligature program on the pair.
  State& s = *g;
  adjustspacefactor();
  s.mainf = curfont();
  // The font's character range and info table, fetched once: nothing the
  // loop does (expansion included) loads a font or changes one.
  const integer bc = s.fontbc[s.mainf], ec = s.fontec[s.mainf];
  const memoryword* const charinfos = &s.fontinfo[s.charbase[s.mainf]];
  s.bchar = s.fontbchar[s.mainf];
  s.falsebchar = s.fontfalsebchar[s.mainf];
  if (mode() > 0 && intpar(languagecode) != clang()) fixlanguage();
  s.ligstack = TeXProcs::getavail();
  font(s.ligstack) = quarterword(s.mainf);
  s.curl = halfword(s.curchr);
  character(s.ligstack) = quarterword(s.curl);
  s.curq = tail();
  Label at;
  // A preceding \noboundary suppresses the left boundary for this word only, so the flag is
  // cleared as soon as it is read.
  if (s.cancelboundary) {
    s.cancelboundary = false;
    s.maink = s.nonaddress;
  } else {
    s.maink = s.bcharlabel[s.mainf];
  }
  // Without a boundary program the first character goes straight into the list. With one, the
  // boundary is the left side and the character the right side of a first search, and the
  // character is added only after that.
  if (s.maink == s.nonaddress) {
    at = move2;
  } else {
    s.curr = s.curl;
    s.curl = nonchar;
    at = ligloop1;
  }
  for (;;) {
    switch (at) {
      case wrapuplabel:
        wrapup(s.rthit);
        [[fallthrough]];
      case move:
        // Nothing is waiting, so the word is over. The command that ended it is already in curcmd
        // and must be handled without fetching another.
        if (s.ligstack == null) return Next::reswitch;
        s.curq = tail();
        s.curl = character(s.ligstack);
        [[fallthrough]];
      case move1:
        if (!ischarnode(s.ligstack)) {
          at = movelig;
          continue;
        }
        [[fallthrough]];
      case move2:
        // The test comes before the table is read, since a code outside the range would index
        // another font's words. The character is dropped with a warning, its unused node is freed,
        // and a new token is fetched.
        if (s.curchr < bc || s.curchr > ec) {
          TeXProcs::charwarning(s.mainf, s.curchr);
          TeXProcs::freeavail(s.ligstack);
          return Next::bigswitch;
        }
        s.maini = charinfos[s.curl].qqqq;
        if (!charexists(s.maini)) {
          TeXProcs::charwarning(s.mainf, s.curchr);
          TeXProcs::freeavail(s.ligstack);
          return Next::bigswitch;
        }
        link(tail()) = s.ligstack;
        tail() = s.ligstack;
        [[fallthrough]];
      case lookahead:
        // Most text is plain characters, so the next token is first read without expansion. xtoken
        // expands it only if it is something else, and then the result is tested again, \char
        // included.
        TeXSyntax::fastgetnext();
        if (!ischarcmd(s.curcmd)) {
          TeXSyntax::xtoken();
          if (s.curcmd == charnum) {
            TeXSyntax::scancharnum();
            s.curchr = s.curval;
          } else if (!ischarcmd(s.curcmd)) {
            // The word ends here and the right boundary takes part as curr. \noboundary removes it
            // by making it nonchar, which leads straight to wrapuplabel.
            if (s.curcmd == noboundary) s.bchar = nonchar;
            s.curr = s.bchar;
            s.ligstack = null;
            at = ligloop;
            continue;
          }
        }
        [[fallthrough]];
      case lookahead1:
        // The space factor is changed while curchr is still the typed character; a ligature formed
        // later does not affect it.
        adjustspacefactor();
        s.ligstack = TeXProcs::getavail();
        font(s.ligstack) = quarterword(s.mainf);
        s.curr = halfword(s.curchr);
        character(s.ligstack) = quarterword(s.curr);
        // A typed character that has the code of the false boundary is not matched against the
        // program. Otherwise it would trigger steps that are meant for the end of a word.
        if (s.curr == s.falsebchar) s.curr = nonchar;
        [[fallthrough]];
      case ligloop:
        if (chartag(s.maini) != ligtag || s.curr == nonchar) {
          at = wrapuplabel;
          continue;
        }
        // ligkernend goes directly to the deciding step, so ligloop2 needs a single test for such
        // pairs. Boundary programs enter at ligloop1 and are walked step by step.
        s.maink = ligkernend(ligkernstart(s.mainf, s.maini), s.curr);
        s.mainj = s.fontinfo[s.maink].qqqq;
        at = ligloop2;
        continue;
      case ligloop1:
        s.mainj = s.fontinfo[s.maink].qqqq;
        [[fallthrough]];
      case ligloop2:
        if (nextchar(s.mainj) == s.curr && skipbyte(s.mainj) <= stopflag) {
          at = ligkerncommand();
          continue;
        }
        if (skipbyte(s.mainj) == 0) {
          ++s.maink;
        } else {
          if (skipbyte(s.mainj) >= stopflag) {
            at = wrapuplabel;
            continue;
          }
          // The skip counts the steps to pass over, so a skip of 3 at step 10 leads to step 14.
          // The case of 0 above is the same rule for the next step.
          s.maink += skipbyte(s.mainj) + 1;
        }
        at = ligloop1;
        continue;
      case movelig: {
        // Takes the top ligature item off ligstack. If it replaced a typed character, that
        // character goes into the list first, for packlig to collect; the item is freed after its
        // link has been read.
        s.mainp = ligptr(s.ligstack);
        if (s.mainp > null) tailappend(s.mainp);
        const pointer t = s.ligstack;
        s.ligstack = link(t);
        TeXProcs::freenode(t, smallnodesize);
        s.maini = charinfo(s.mainf, s.curl);
        s.ligaturepresent = true;
        // With the stack empty, a replaced character means that its successor has not been read
        // yet. Without one, the item stood for the end of the word, so the right side is the
        // boundary.
        if (s.ligstack == null) {
          if (s.mainp > null) {
            at = lookahead;
            continue;
          }
          s.curr = s.bchar;
        } else {
          s.curr = character(s.ligstack);
        }
        at = ligloop;
        continue;
      }
    }
  }
}

// Ordinary math mode after `$'.
void gointoordinarymath() {
  // pushmath opens the group first, so the \fam setting is undone when the formula ends.
  // \everymath is put in front of the input last and is therefore read inside the formula.
  TeXMaths::pushmath(TeXProcs::mathshiftgroup);
  TeXProcs::eqworddefine(g->intbase + curfamcode, -1);
  if (equiv(g->everymathloc) != null)
    TeXSyntax::begintokenlist(equiv(g->everymathloc), TeXSyntax::everymathtext);
}

// The natural width of the line before a display, or max_dimen when the
// line's glue stretched or shrank (-max_dimen for an empty paragraph).
scaled displayedlinewidth() {
  // v is the position reached and w the position after the last visible item, so trailing glue and
  // kerns do not count. The start includes two quads of clearance. With no shift and a quad of
  // 10pt, a 5pt character and 3pt of glue give v = 28pt and w = 25pt.
  const pointer jb = g->justbox;
  scaled v = shiftamount(jb) + 2 * param(quadcode, curfont());
  scaled w = -maxdimen;
  for (pointer p = listptr(jb); p != null; p = link(p)) {
    pointer r = p;
    scaled d = 0;
    bool visible = false;
    if (!ischarnode(r) && type(r) == ligaturenode) {
      // A ligature keeps its font and character in its second word. Copying that word to ligtrick
      // lets the code below treat it as a character; the link is set again because the copy
      // overwrote it.
      mem(g->ligtrick) = mem(r + 1);
      link(g->ligtrick) = link(r);
      r = g->ligtrick;
    }
    if (ischarnode(r)) {
      const integer f = font(r);
      d = charwidth(f, charinfo(f, character(r)));
      visible = true;
    } else {
      switch (type(r)) {
        case hlistnode:
        case vlistnode:
        case rulenode:
          d = width(r);
          visible = true;
          break;
        case kernnode:
        case mathnode: d = width(r); break;
        case gluenode: {
          const pointer q = glueptr(r);
          d = width(q);
          // Glue that really stretched or shrank makes the position depend on rounding. v becomes
          // maxdimen, which matters only if something visible follows; then the whole result is
          // maxdimen.
          if (gluesign(jb) == stretching) {
            if (glueorder(jb) == stretchorder(q) && stretch(q) != 0) v = maxdimen;
          } else if (gluesign(jb) == shrinking) {
            if (glueorder(jb) == shrinkorder(q) && shrink(q) != 0) v = maxdimen;
          }
          visible = subtype(r) >= aleaders;
          break;
        }
        default: d = 0;
      }
    }
    if (!visible) {
      // Once at maxdimen, v stays there, which also avoids an overflow.
      if (v < maxdimen) v += d;
      continue;
    }
    if (v >= maxdimen) return maxdimen;
    v += d;
    w = v;
  }
  return w;
}

// Display math after `$$': the preceding line is measured first.
void gointodisplaymath() {
  scaled w;
  // An empty paragraph has no line to measure. Its level is dropped, and -maxdimen says that
  // nothing stands before the display.
  if (head() == tail()) {
    TeXProcs::popnest();
    w = -maxdimen;
  } else {
    TeXLines::linebreak(intpar(displaywidowpenaltycode));
    w = displayedlinewidth();
  }
  scaled l, s;
  const pointer ps = equiv(g->parshapeloc);
  if (ps == null) {
    const scaled hi = dimenpar(hangindentcode);
    const integer ha = intpar(hangaftercode);
    if (hi != 0 && ((ha >= 0 && prevgraf() + 2 > ha) || prevgraf() + 1 < -ha)) {
      l = dimenpar(hsizecode) - std::abs(hi);
      // A positive indent moves the display right, while a negative one takes the room from the
      // right side and leaves the left edge at zero.
      s = hi > 0 ? hi : 0;
    } else {
      l = dimenpar(hsizecode);
      s = 0;
    }
  } else {
    const integer n = info(ps);
    // p is the second word of an indent and width pair. With n = 3 and no lines yet it is ps + 4,
    // the second pair; after one line it is ps + 6, the last pair, which also serves all later
    // lines.
    const pointer p = prevgraf() + 2 >= n ? ps + 2 * n : ps + 2 * (prevgraf() + 2);
    s = mem(p - 1).sc;
    l = mem(p).sc;
  }
  TeXMaths::pushmath(TeXProcs::mathshiftgroup);
  // A positive math mode means a display. The sizes were computed before pushmath, since they need
  // prevgraf of the enclosing list, and are stored after it, so that they are local to the
  // formula.
  mode() = mmode;
  TeXProcs::eqworddefine(g->intbase + curfamcode, -1);
  TeXProcs::eqworddefine(g->dimenbase + predisplaysizecode, w);
  TeXProcs::eqworddefine(g->dimenbase + displaywidthcode, l);
  TeXProcs::eqworddefine(g->dimenbase + displayindentcode, s);
  if (equiv(g->everydisplayloc) != null)
    TeXSyntax::begintokenlist(equiv(g->everydisplayloc), TeXSyntax::everydisplaytext);
  // Only when the display sits directly in the main vertical list can the lines just added go to
  // the page.
  if (g->nestptr == 1) TeXPages::buildpage();
}

// A second dollar sign starts a display only in a paragraph, where mode is positive. In an \hbox
// it is put back and ends the formula, so $$ there gives an empty one.
void initmath() {
  TeXSyntax::gettoken();  // get_x_token would fail on \ifmmode
  if (g->curcmd == mathshift && mode() > 0) {
    gointodisplaymath();
  } else {
    TeXSyntax::backinput();
    gointoordinarymath();
  }
}

// Which side the number goes on is kept on the save stack, below the group that gointoordinarymath
// opens, so it is still there when that group closes.
void starteqno() {
  TeXProcs::saved(0) = g->curchr;
  ++g->saveptr;
  gointoordinarymath();
}

// The commands that are mode-independent assignments.
bool isprefixed(uint8_t c) { return c > maxnonprefixedcommand; }

// Short names for the case labels. A key is a mode plus a command code, which is unambiguous as
// long as the modes lie further apart than the largest command code.
constexpr int V = vmode, H = hmode, M = mmode;

// The math-only commands in vertical and horizontal mode, and the
// non-math commands in math mode: a `$' is missing.
bool dollarmissing(int key) {
  // dispatch asks forbidden first, then this, and only then looks at assignments and lists. A key
  // added here therefore no longer reaches a case for it in buildlists or buildmath.
  switch (key) {
    case V + supmark: case H + supmark: case V + submark: case H + submark:
    case V + mathcharnum: case H + mathcharnum: case V + mathgiven: case H + mathgiven:
    case V + mathcomp: case H + mathcomp: case V + delimnum: case H + delimnum:
    case V + leftright: case H + leftright: case V + above: case H + above:
    case V + radicalcmd: case H + radicalcmd: case V + mathstyle: case H + mathstyle:
    case V + mathchoice: case H + mathchoice: case V + vcentercmd: case H + vcentercmd:
    case V + nonscript: case H + nonscript: case V + mkern: case H + mkern:
    case V + limitswitch: case H + limitswitch: case V + mskip: case H + mskip:
    case V + mathaccent: case H + mathaccent:
    case M + endv: case M + parend: case M + stop: case M + vskip: case M + unvbox:
    case M + valigncmd: case M + hrule:
      return true;
    default: return false;
  }
}

// The commands that are forbidden in the mode.
bool forbidden(int key) {
  switch (key) {
    case V + vmove: case H + hmove: case M + hmove: case V + lastitem: case H + lastitem:
    case M + lastitem: case V + vadjust: case V + italcorr: case V + eqno: case H + eqno:
    case V + macparam: case H + macparam: case M + macparam:
      return true;
    default: return false;
  }
}

// The cases of math mode.
Next buildmath(int key) {
  switch (key) {
    case M + leftbrace:
      tailappend(TeXMaths::newnoad());
      // The brace is put back because scanmath reads the start of its field itself and decides
      // there between one character and a group.
      TeXSyntax::backinput();
      TeXMaths::scanmath(nucleus(tail()));
      break;
    case M + letter: case M + otherchar: case M + chargiven:
      TeXMaths::setmathchar(mathcode(g->curchr));
      break;
    case M + charnum:
      TeXSyntax::scancharnum();
      g->curchr = g->curval;
      TeXMaths::setmathchar(mathcode(g->curchr));
      break;
    case M + mathcharnum:
      TeXSyntax::scanfifteenbitint();
      TeXMaths::setmathchar(g->curval);
      break;
    case M + mathgiven: TeXMaths::setmathchar(g->curchr); break;
    case M + delimnum:
      TeXSyntax::scantwentysevenbitint();
      // Octal 10000 is 4096, so the division drops the low 12 bits, the large variant, and keeps
      // the 15 bits of an ordinary math character. 0x4162362 becomes 0x4162.
      TeXMaths::setmathchar(g->curval / 010000);
      break;
    case M + mathcomp:
      tailappend(TeXMaths::newnoad());
      type(tail()) = quarterword(g->curchr);
      TeXMaths::scanmath(nucleus(tail()));
      break;
    case M + limitswitch: TeXMaths::mathlimitswitch(); break;
    case M + radicalcmd: TeXMaths::mathradical(); break;
    case M + accentcmd: case M + mathaccent: TeXMaths::mathac(); break;
    case M + vcentercmd:
      TeXPages::scanspec(TeXProcs::vcentergroup, false);
      TeXProcs::normalparagraph();
      TeXProcs::pushnest();
      // Negative vertical mode is an inner list. It is set after pushnest so that the math list
      // outside keeps its own mode.
      mode() = -vmode;
      prevdepth() = ignoredepth;
      if (equiv(g->everyvboxloc) != null)
        TeXSyntax::begintokenlist(equiv(g->everyvboxloc), TeXSyntax::everyvboxtext);
      break;
    case M + mathstyle: tailappend(TeXMaths::newstyle(smallnumber(g->curchr))); break;
    case M + nonscript:
      tailappend(TeXProcs::newglue(g->zeroglue));
      // The node is empty glue whose subtype marks it as \nonscript, which acts later on the glue
      // or kern that follows.
      subtype(tail()) = condmathglue;
      break;
    case M + mathchoice: TeXMaths::appendchoices(); break;
    case M + submark: case M + supmark: TeXMaths::subsup(); break;
    case M + above: TeXMaths::mathfraction(); break;
    case M + leftright: TeXMaths::mathleftright(); break;
    case M + mathshift:
      // A dollar sign inside another group cannot end the formula. offsave then deals with the
      // group that is still open.
      if (g->curgroup == TeXProcs::mathshiftgroup)
        TeXMaths::aftermath();
      else
        TeXProcs::offsave();
      break;
    default: break;
  }
  return Next::bigswitch;
}

// The cases that build boxes and lists.
Next buildlists(int key) {
  using namespace TeXAction;
  const int mm = std::abs(mode());
  switch (key) {
    case V + hrule: case H + vrule: case M + vrule:
      tailappend(TeXSyntax::scanrulespec());
      // After a rule in a vertical list no interline glue is wanted, and ignoredepth says so. In a
      // paragraph the rule counts as an ordinary character for the next space.
      if (mm == vmode)
        prevdepth() = ignoredepth;
      else if (mm == hmode)
        spacefactor() = 1000;
      break;
    case V + vskip: case H + hskip: case M + hskip: case M + mskip: appendglue(); break;
    case V + kerncmd: case H + kerncmd: case M + kerncmd: case M + mkern: appendkern(); break;
    case V + leftbrace: case H + leftbrace: TeXProcs::newsavelevel(TeXProcs::simplegroup); break;
    case V + begingroup: case H + begingroup: case M + begingroup:
      TeXProcs::newsavelevel(TeXProcs::semisimplegroup);
      break;
    case V + endgroup: case H + endgroup: case M + endgroup:
      if (g->curgroup == TeXProcs::semisimplegroup)
        TeXProcs::unsave();
      else
        TeXProcs::offsave();
      break;
    case V + rightbrace: case H + rightbrace: case M + rightbrace: handlerightbrace(); break;
    case V + hmove: case H + vmove: case M + vmove: {
      // Saved first, because scanning the dimension overwrites curchr. \moveleft has code 1 and
      // \moveright 0, so \moveleft 3pt shifts by -3pt; \raise and \lower work the same way.
      const halfword t = g->curchr;
      TeXSyntax::scannormaldimen();
      scanbox(t == 0 ? g->curval : -g->curval);
      break;
    }
    case V + leadership: case H + leadership: case M + leadership:
      // \leaders has the code aleaders and gives leaderflag itself. \shipout has the code one
      // lower and so gives leaderflag - 1.
      scanbox(leaderflag - aleaders + g->curchr);
      break;
    case V + makebox: case H + makebox: case M + makebox: beginbox(0); break;
    case V + startpar: newgraf(g->curchr > 0); break;
    case V + letter: case V + otherchar: case V + charnum: case V + chargiven:
    case V + mathshift: case V + unhbox: case V + vrule: case V + accentcmd:
    case V + discretionary: case V + hskip: case V + valigncmd: case V + exspace:
    case V + noboundary:
      // These commands need a paragraph. The token goes back first and is read again in horizontal
      // mode, after the indentation and any \everypar.
      TeXSyntax::backinput();
      newgraf(true);
      break;
    case H + startpar: case M + startpar: indentinhmode(); break;
    case V + parend:
      TeXProcs::normalparagraph();
      if (mode() > 0) TeXPages::buildpage();
      break;
    case H + parend:
      // A negative alignstate suggests a missing left brace in an alignment entry, so recovery is
      // tried before the paragraph is ended.
      if (g->alignstate < 0) TeXProcs::offsave();
      endgraf();
      // The test reads the mode after endgraf has left the paragraph, so the page builder runs
      // only when that returned to the main vertical list.
      if (mode() == vmode) TeXPages::buildpage();
      break;
    case H + stop: case H + vskip: case H + hrule: case H + unvbox: case H + haligncmd:
      headforvmode();
      break;
    case V + insertcmd: case H + insertcmd: case M + insertcmd: case H + vadjust:
    case M + vadjust:
      begininsertoradjust();
      break;
    case V + markcmd: case H + markcmd: case M + markcmd: makemark(); break;
    case V + breakpenalty: case H + breakpenalty: case M + breakpenalty: appendpenalty(); break;
    case V + removeitem: case H + removeitem: case M + removeitem: deletelast(); break;
    case V + unvbox: case H + unhbox: case M + unhbox: unpackage(); break;
    case H + italcorr: appenditaliccorrection(); break;
    case M + italcorr: tailappend(TeXProcs::newkern(0)); break;
    case H + discretionary: case M + discretionary: appenddiscretionary(); break;
    case H + accentcmd: makeaccent(); break;
    case V + carret: case H + carret: case M + carret: case V + tabmark: case H + tabmark:
    case M + tabmark:
      alignerror();
      break;
    case V + noalign: case H + noalign: case M + noalign: noalignerror(); break;
    case V + omit: case H + omit: case M + omit: omiterror(); break;
    case V + haligncmd: case H + valigncmd: initalign(); break;
    case M + haligncmd:
      if (privileged()) {
        if (g->curgroup == TeXProcs::mathshiftgroup)
          initalign();
        else
          TeXProcs::offsave();
      }
      break;
    case V + endv: case H + endv: doendv(); break;
    case V + endcsname: case H + endcsname: case M + endcsname: cserror(); break;
    case H + mathshift: initmath(); break;
    case M + eqno:
      if (privileged()) {
        if (g->curgroup == TeXProcs::mathshiftgroup)
          starteqno();
        else
          TeXProcs::offsave();
      }
      break;
    default: return buildmath(key);
  }
  return Next::bigswitch;
}

// One command of the big switch (the key is abs(mode) + cur_cmd).
Next dispatch() {
  using namespace TeXAction;
  // The order of the tests matters. Characters and spaces come first for speed, then errors, then
  // assignments, which mean the same in each mode, then commands that do not depend on the mode.
  // What remains goes to buildlists, which passes on to buildmath.
  const int key = std::abs(mode()) + g->curcmd;
  const uint8_t c = g->curcmd;
  switch (key) {
    case H + letter: case H + otherchar: case H + chargiven: return mainloop();
    case H + charnum:
      TeXSyntax::scancharnum();
      g->curchr = g->curval;
      return mainloop();
    case H + noboundary:
      TeXSyntax::getxtoken();
      // The flag is set only if a character really follows. Otherwise it would stay set and
      // wrongly affect some later word.
      if (ischarcmd(g->curcmd) || g->curcmd == charnum) g->cancelboundary = true;
      return Next::reswitch;
    case H + spacer:
      if (spacefactor() == 1000)
        appendnormalspace();
      else
        appspace();
      return Next::bigswitch;
    case H + exspace: case M + exspace: appendnormalspace(); return Next::bigswitch;
    case V + relax: case H + relax: case M + relax: case V + spacer: case M + spacer:
    case M + noboundary:
      return Next::bigswitch;
    case V + ignorespaces: case H + ignorespaces: case M + ignorespaces:
      // The token after the spaces has already been fetched and expanded, so it is handled as it
      // is.
      do TeXSyntax::getxtoken();
      while (g->curcmd == spacer);
      return Next::reswitch;
    // itsallover may refuse, for instance when there is material still to be output, and then the
    // main loop goes on.
    case V + stop: return itsallover() ? Next::done : Next::bigswitch;
    default: break;
  }
  if (forbidden(key)) {
    reportillegalcase();
    return Next::bigswitch;
  }
  if (dollarmissing(key)) {
    insertdollarsign();
    return Next::bigswitch;
  }
  if (isprefixed(c)) {
    prefixedcommand();
    return Next::bigswitch;
  }
  switch (c) {
    case afterassignment:
      TeXSyntax::gettoken();
      // There is a single place for this token, so a second \afterassignment replaces the first.
      // \aftergroup tokens go to the save stack instead, where several can wait.
      g->aftertoken = g->curtok;
      return Next::bigswitch;
    case aftergroup:
      TeXSyntax::gettoken();
      TeXProcs::saveforafter(g->curtok);
      return Next::bigswitch;
    case instream: openorclosein(); return Next::bigswitch;
    case message: issuemessage(); return Next::bigswitch;
    case caseshift: shiftcase(); return Next::bigswitch;
    case xray: showwhatever(); return Next::bigswitch;
    case extension: doextension(); return Next::bigswitch;
    default: return buildlists(key);
  }
}

// The published main_control: fetches tokens and dispatches them until
// the job is over.
void maincontrol() {
  // The tokens of \everyjob are put in front of the input before the first fetch, so they run
  // before the text of the file.
  if (equiv(g->everyjobloc) != null)
    TeXSyntax::begintokenlist(equiv(g->everyjobloc), TeXSyntax::everyjobtext);
  Next next = Next::bigswitch;
  for (;;) {
    if (next == Next::bigswitch) TeXSyntax::getxtoken();
    // The event poll: a cancel puts the token back and pauses.
    if (pollinterrupted() && g->oktointerrupt) {
      TeXSyntax::backinput();
      TeXPrint::pauseforinstructions();
      next = Next::bigswitch;
      continue;
    }
    if (intpar(tracingcommandscode) > 0) TeXSyntax::showcurcmdchr();
    next = dispatch();
    if (next == Next::done) return;
  }
}

// Closes whatever the run left open (the early ends do not pass through
// close_files_and_terminate).
void closeleftovers() {
  // Also runs after a normal end, so each file pointer is tested before use. The log is committed
  // so that it survives an early end, while the other files are just closed.
  State& s = *g;
  // The log of a run that ended early still tells why: it is kept.
  if (s.logfile && !SafeOutput::Commit(s.logfile))
    LowLevel::Warning("Could not write the transcript file!");
  for (auto& f : s.readfile)
    if (f) FileIO::Close(f);
  for (auto& f : s.writefile)
    if (f) FileIO::Close(f);
  if (s.dvifile) FileIO::Close(s.dvifile);
}

// The steps build on each other: the sizes give the regions, checksizes tests both, allocatearrays
// uses the checked sizes and initialize fills the arrays. Only then can strings and primitives be
// made. Input and format come after that.
void run(std::string_view filename, std::string_view formatname) {
  TeXSysDep::startcounting();
  g->totalpages = 0;
  g->INITEX = filename.empty();
  g->sz = TeXSysDep::ReadSizes();
  // Done before the regions are computed and checked, so an INITEX run has no memory above mem_top
  // whatever the settings say.
  if (g->INITEX) g->sz.memmax = g->sz.memtop;
  computeregions();
  // Stays in force until the input is ready, so a run that ends during the start-up is reported as
  // a fatal error.
  g->history = fatalerrorstop;
  g->bad = 0;
  checksizes();
  TeXSysDep::allocatearrays();
  initialize();
  if (g->INITEX) {
    if (!TeXSysDep::getstringsstarted()) TeXSysDep::finalend();
    // initprim has to enter new names, which the ban set by initialize would prevent. The string
    // pointers are noted after it, so that the primitives' names count as part of the start and
    // not as strings of the job.
    g->nonewcontrolsequence = false;
    initprim();
    g->nonewcontrolsequence = true;
    g->initstrptr = g->strptr;
    g->initpoolptr = g->poolptr;
    TeXSysDep::fixdateandtime();
  }
  g->selector = termonly;
  g->tally = 0;
  g->termoffset = 0;
  g->fileoffset = 0;
  TermIO::WriteString("This is TeX, Version 3.14159");
  if (g->formatident == 0) {
    TermIO::WriteString(" (no format preloaded)");
    TermIO::WriteLn();
  } else {
    TeXPrint::slowprint(g->formatident);
    TeXPrint::println();
  }
  g->jobname = 0;
  g->nameinprogress = false;
  g->logopened = false;
  g->outputfilename = 0;

  initinput();
  if (!TeXSysDep::initterminal(filename, formatname)) TeXSysDep::finalend();
  limit() = g->last;
  g->first = int16_t(g->last + 1);
  // A first line that starts with & asks for a format even if one is present. The spaces after the
  // format name are then skipped.
  if (g->formatident == 0 || g->buffer[loc()] == '&') {
    if (!TeXFMT::loadfmtfile()) TeXSysDep::finalend();
    while (loc() < limit() && g->buffer[loc()] == ' ') ++loc();
  }
  // buffer[limit()] must hold the end-of-line character if there is one. If \endlinechar is out of
  // range, that place is dropped from the line. This follows the format, which may have changed
  // the parameter.
  if (endlinecharinactive())
    --limit();
  else
    g->buffer[limit()] = uint8_t(endlinechar());
  // Repeated after the format, whose table of equivalents brings the date on which it was made.
  TeXSysDep::fixdateandtime();
  // The spacing table has a row of 8 characters for each left type, so a place is 8 * left +
  // right. Both types count from ordnoad, so subtracting 9 * ordnoad sends the first pair to the
  // first character.
  g->magicoffset = g->strstart[s_math_spacing] - 9 * ordnoad;
  g->selector = g->interaction == batchmode ? noprint : termonly;
  if (testmaincontrol) {
    g->history = spotless;
    testmaincontrol();
  } else {
    // A first line that does not start with an escape character is taken as a file name, as if
    // \input stood before it.
    if (!g->givenname.empty() || (loc() < limit() && catcode(g->buffer[loc()]) != escape))
      TeXSyntax::startinput();
    g->history = spotless;
    maincontrol();
  }
  TeXProcs::finalcleanup();
  TeXFMT::checkformat();
  TeXProcs::closefilesandterminate();
  TeXSysDep::endrun();
}

}  // namespace

namespace {

// One row of the primitive table: the string number of the name, the command code and the
// modifier. A string number below 256 is a single character.
struct Primitive {
  strnumber s;
  uint8_t cmd;
  integer chr;
};

}  // namespace

// Leaves the address in curval, where initprim reads it. A longer name is copied to the start of
// the buffer, so no input line may be there yet. idlookup makes a string of its own for a new
// name; flushstring removes that one and text then points to the string s. This holds only if the
// name is new and may be added.
void primitive(int32_t s, uint8_t c, int32_t o) {
  if (s < 256) {
    g->curval = s + singlebase;
  } else {
    poolpointer k = g->strstart[s];
    integer l = g->strstart[s + 1] - k;
    for (integer j = 0; j < l; ++j) g->buffer[j] = g->strpool[k + j];
    g->curval = TeXProcs::idlookup(0, l);
    TeXProcs::flushstring();
    text(g->curval) = s;
  }
  eqlevel(g->curval) = levelone;
  eqtype(g->curval) = c;
  equiv(g->curval) = o;
}

namespace {

// Every primitive with its command and modifier.
std::vector<Primitive> primitivetable() {
  // The modifier of a parameter is its eqtb address, which depends on the hash size, so the table
  // is built on each call and needs the regions of the current run. For other commands it is a
  // subcode. The offsets must agree with the parameter codes: \spaceskip is gluebase + 12.
  return {
    {s_lineskip, assignglue, g->gluebase + 0},
    {s_baselineskip, assignglue, g->gluebase + 1},
    {s_parskip, assignglue, g->gluebase + 2},
    {s_abovedisplayskip, assignglue, g->gluebase + 3},
    {s_belowdisplayskip, assignglue, g->gluebase + 4},
    {s_abovedisplayshortskip, assignglue, g->gluebase + 5},
    {s_belowdisplayshortskip, assignglue, g->gluebase + 6},
    {s_leftskip, assignglue, g->gluebase + 7},
    {s_rightskip, assignglue, g->gluebase + 8},
    {s_topskip, assignglue, g->gluebase + 9},
    {s_splittopskip, assignglue, g->gluebase + 10},
    {s_tabskip, assignglue, g->gluebase + 11},
    {s_spaceskip, assignglue, g->gluebase + 12},
    {s_xspaceskip, assignglue, g->gluebase + 13},
    {s_parfillskip, assignglue, g->gluebase + 14},
    {s_thinmuskip, assignmuglue, g->gluebase + 15},
    {s_medmuskip, assignmuglue, g->gluebase + 16},
    {s_thickmuskip, assignmuglue, g->gluebase + 17},
    {s_output, assigntoks, g->outputroutineloc + 0},
    {s_everypar, assigntoks, g->outputroutineloc + 1},
    {s_everymath, assigntoks, g->outputroutineloc + 2},
    {s_everydisplay, assigntoks, g->outputroutineloc + 3},
    {s_everyhbox, assigntoks, g->outputroutineloc + 4},
    {s_everyvbox, assigntoks, g->outputroutineloc + 5},
    {s_everyjob, assigntoks, g->outputroutineloc + 6},
    {s_everycr, assigntoks, g->outputroutineloc + 7},
    {s_errhelp, assigntoks, g->outputroutineloc + 8},
    {s_pretolerance, assignint, g->intbase + 0},
    {s_tolerance, assignint, g->intbase + 1},
    {s_linepenalty, assignint, g->intbase + 2},
    {s_hyphenpenalty, assignint, g->intbase + 3},
    {s_exhyphenpenalty, assignint, g->intbase + 4},
    {s_clubpenalty, assignint, g->intbase + 5},
    {s_widowpenalty, assignint, g->intbase + 6},
    {s_displaywidowpenalty, assignint, g->intbase + 7},
    {s_brokenpenalty, assignint, g->intbase + 8},
    {s_binoppenalty, assignint, g->intbase + 9},
    {s_relpenalty, assignint, g->intbase + 10},
    {s_predisplaypenalty, assignint, g->intbase + 11},
    {s_postdisplaypenalty, assignint, g->intbase + 12},
    {s_interlinepenalty, assignint, g->intbase + 13},
    {s_doublehyphendemerits, assignint, g->intbase + 14},
    {s_finalhyphendemerits, assignint, g->intbase + 15},
    {s_adjdemerits, assignint, g->intbase + 16},
    {s_mag, assignint, g->intbase + 17},
    {s_delimiterfactor, assignint, g->intbase + 18},
    {s_looseness, assignint, g->intbase + 19},
    {s_time, assignint, g->intbase + 20},
    {s_day, assignint, g->intbase + 21},
    {s_month, assignint, g->intbase + 22},
    {s_year, assignint, g->intbase + 23},
    {s_showboxbreadth, assignint, g->intbase + 24},
    {s_showboxdepth, assignint, g->intbase + 25},
    {s_hbadness, assignint, g->intbase + 26},
    {s_vbadness, assignint, g->intbase + 27},
    {s_pausing, assignint, g->intbase + 28},
    {s_tracingonline, assignint, g->intbase + 29},
    {s_tracingmacros, assignint, g->intbase + 30},
    {s_tracingstats, assignint, g->intbase + 31},
    {s_tracingparagraphs, assignint, g->intbase + 32},
    {s_tracingpages, assignint, g->intbase + 33},
    {s_tracingoutput, assignint, g->intbase + 34},
    {s_tracinglostchars, assignint, g->intbase + 35},
    {s_tracingcommands, assignint, g->intbase + 36},
    {s_tracingrestores, assignint, g->intbase + 37},
    {s_uchyph, assignint, g->intbase + 38},
    {s_outputpenalty, assignint, g->intbase + 39},
    {s_maxdeadcycles, assignint, g->intbase + 40},
    {s_hangafter, assignint, g->intbase + 41},
    {s_floatingpenalty, assignint, g->intbase + 42},
    {s_globaldefs, assignint, g->intbase + 43},
    {s_fam, assignint, g->intbase + 44},
    {s_escapechar, assignint, g->intbase + 45},
    {s_defaulthyphenchar, assignint, g->intbase + 46},
    {s_defaultskewchar, assignint, g->intbase + 47},
    {s_endlinechar, assignint, g->intbase + 48},
    {s_newlinechar, assignint, g->intbase + 49},
    {s_language, assignint, g->intbase + 50},
    {s_lefthyphenmin, assignint, g->intbase + 51},
    {s_righthyphenmin, assignint, g->intbase + 52},
    {s_holdinginserts, assignint, g->intbase + 53},
    {s_errorcontextlines, assignint, g->intbase + 54},
    {s_parindent, assigndimen, g->dimenbase + 0},
    {s_mathsurround, assigndimen, g->dimenbase + 1},
    {s_lineskiplimit, assigndimen, g->dimenbase + 2},
    {s_hsize, assigndimen, g->dimenbase + 3},
    {s_vsize, assigndimen, g->dimenbase + 4},
    {s_maxdepth, assigndimen, g->dimenbase + 5},
    {s_splitmaxdepth, assigndimen, g->dimenbase + 6},
    {s_boxmaxdepth, assigndimen, g->dimenbase + 7},
    {s_hfuzz, assigndimen, g->dimenbase + 8},
    {s_vfuzz, assigndimen, g->dimenbase + 9},
    {s_delimitershortfall, assigndimen, g->dimenbase + 10},
    {s_nulldelimiterspace, assigndimen, g->dimenbase + 11},
    {s_scriptspace, assigndimen, g->dimenbase + 12},
    {s_predisplaysize, assigndimen, g->dimenbase + 13},
    {s_displaywidth, assigndimen, g->dimenbase + 14},
    {s_displayindent, assigndimen, g->dimenbase + 15},
    {s_overfullrule, assigndimen, g->dimenbase + 16},
    {s_hangindent, assigndimen, g->dimenbase + 17},
    {s_hoffset, assigndimen, g->dimenbase + 18},
    {s_voffset, assigndimen, g->dimenbase + 19},
    {s_emergencystretch, assigndimen, g->dimenbase + 20},
    {' ', exspace, 0},
    {'/', italcorr, 0},
    {s_accent, accentcmd, 0},
    {s_advance, advance, 0},
    {s_afterassignment, afterassignment, 0},
    {s_aftergroup, aftergroup, 0},
    {s_begingroup, begingroup, 0},
    {s_char, charnum, 0},
    {s_csname, csname, 0},
    {s_delimiter, delimnum, 0},
    {s_divide, divide, 0},
    {s_endcsname, endcsname, 0},
    {s_endgroup, endgroup, 0},
    {s_expandafter, expandafter, 0},
    {s_font, deffont, 0},
    {s_fontdimen, assignfontdimen, 0},
    {s_halign, haligncmd, 0},
    {s_hrule, hrule, 0},
    {s_ignorespaces, ignorespaces, 0},
    {s_insert, insertcmd, 0},
    {s_mark, markcmd, 0},
    {s_mathaccent, mathaccent, 0},
    {s_mathchar, mathcharnum, 0},
    {s_mathchoice, mathchoice, 0},
    {s_multiply, multiply, 0},
    {s_noalign, noalign, 0},
    {s_noboundary, noboundary, 0},
    {s_noexpand, noexpand, 0},
    {s_nonscript, nonscript, 0},
    {s_omit, omit, 0},
    {s_parshape, setshape, 0},
    {s_penalty, breakpenalty, 0},
    {s_prevgraf, setprevgraf, 0},
    {s_radical, radicalcmd, 0},
    {s_read, readtocs, 0},
    {s_relax, relax, 256},
    {s_setbox, setbox, 0},
    {s_the, the, 0},
    {s_toks, toksregister, 0},
    {s_vadjust, vadjust, 0},
    {s_valign, valigncmd, 0},
    {s_vcenter, vcentercmd, 0},
    {s_vrule, vrule, 0},
    {s_par, parend, 256},
    {s_input, input, 0},
    {s_endinput, input, 1},
    {s_topmark, topbotmark, 0},
    {s_firstmark, topbotmark, 1},
    {s_botmark, topbotmark, 2},
    {s_splitfirstmark, topbotmark, 3},
    {s_splitbotmark, topbotmark, 4},
    {s_count, registercmd, TeXSyntax::intval},
    {s_dimen, registercmd, TeXSyntax::dimenval},
    {s_skip, registercmd, TeXSyntax::glueval},
    {s_muskip, registercmd, TeXSyntax::muval},
    {s_spacefactor, setaux, hmode},
    {s_prevdepth, setaux, vmode},
    {s_deadcycles, setpageint, 0},
    {s_insertpenalties, setpageint, 1},
    {s_wd, setboxdimen, widthoffset},
    {s_ht, setboxdimen, heightoffset},
    {s_dp, setboxdimen, depthoffset},
    {s_lastpenalty, lastitem, TeXSyntax::intval},
    {s_lastkern, lastitem, TeXSyntax::dimenval},
    {s_lastskip, lastitem, TeXSyntax::glueval},
    {s_inputlineno, lastitem, TeXSyntax::inputlinenocode},
    {s_badness, lastitem, TeXSyntax::badnesscode},
    {s_number, convert, 0},
    {s_romannumeral, convert, 1},
    {s_string, convert, 2},
    {s_meaning, convert, 3},
    {s_fontname, convert, 4},
    {s_jobname, convert, 5},
    {s_if, iftest, 0},
    {s_ifcat, iftest, 1},
    {s_ifnum, iftest, 2},
    {s_ifdim, iftest, 3},
    {s_ifodd, iftest, 4},
    {s_ifvmode, iftest, 5},
    {s_ifhmode, iftest, 6},
    {s_ifmmode, iftest, 7},
    {s_ifinner, iftest, 8},
    {s_ifvoid, iftest, 9},
    {s_ifhbox, iftest, 10},
    {s_ifvbox, iftest, 11},
    {s_ifx, iftest, 12},
    {s_ifeof, iftest, 13},
    {s_iftrue, iftest, 14},
    {s_iffalse, iftest, 15},
    {s_ifcase, iftest, 16},
    {s_fi, fiorelse, TeXSyntax::ficode},
    {s_or, fiorelse, TeXSyntax::orcode},
    {s_else, fiorelse, TeXSyntax::elsecode},
    {s_nullfont, setfont, 0},
    {s_span, tabmark, TeXSyntax::spancode},
    {s_cr, carret, TeXSyntax::crcode},
    {s_crcr, carret, TeXSyntax::crcrcode},
    {s_pagegoal, setpagedimen, 0},
    {s_pagetotal, setpagedimen, 1},
    {s_pagestretch, setpagedimen, 2},
    {s_pagefilstretch, setpagedimen, 3},
    {s_pagefillstretch, setpagedimen, 4},
    {s_pagefilllstretch, setpagedimen, 5},
    {s_pageshrink, setpagedimen, 6},
    {s_pagedepth, setpagedimen, 7},
    {s_end, stop, 0},
    {s_dump, stop, 1},
    {s_hskip, hskip, 4},
    {s_hfil, hskip, 0},
    {s_hfill, hskip, 1},
    {s_hss, hskip, 2},
    {s_hfilneg, hskip, 3},
    {s_vskip, vskip, 4},
    {s_vfil, vskip, 0},
    {s_vfill, vskip, 1},
    {s_vss, vskip, 2},
    {s_vfilneg, vskip, 3},
    {s_mskip, mskip, 5},
    {s_kern, kerncmd, explicitkern},
    {s_mkern, mkern, muglue},
    {s_moveleft, hmove, 1},
    {s_moveright, hmove, 0},
    {s_raise, vmove, 1},
    {s_lower, vmove, 0},
    {s_box, makebox, 0},
    {s_copy, makebox, 1},
    {s_lastbox, makebox, 2},
    {s_vsplit, makebox, 3},
    {s_vtop, makebox, 4},
    {s_vbox, makebox, 4 + vmode},
    {s_hbox, makebox, 4 + hmode},
    {s_shipout, leadership, aleaders - 1},
    {s_leaders, leadership, aleaders},
    {s_cleaders, leadership, cleaders},
    {s_xleaders, leadership, xleaders},
    {s_indent, startpar, 1},
    {s_noindent, startpar, 0},
    {s_unpenalty, removeitem, penaltynode},
    {s_unkern, removeitem, kernnode},
    {s_unskip, removeitem, gluenode},
    {s_unhbox, unhbox, 0},
    {s_unhcopy, unhbox, 1},
    {s_unvbox, unvbox, 0},
    {s_unvcopy, unvbox, 1},
    {'-', discretionary, 1},
    {s_discretionary, discretionary, 0},
    {s_eqno, eqno, 0},
    {s_leqno, eqno, 1},
    {s_mathord, mathcomp, ordnoad},
    {s_mathop, mathcomp, opnoad},
    {s_mathbin, mathcomp, binnoad},
    {s_mathrel, mathcomp, relnoad},
    {s_mathopen, mathcomp, opennoad},
    {s_mathclose, mathcomp, closenoad},
    {s_mathpunct, mathcomp, punctnoad},
    {s_mathinner, mathcomp, innernoad},
    {s_underline, mathcomp, undernoad},
    {s_overline, mathcomp, overnoad},
    {s_displaylimits, limitswitch, normal},
    {s_limits, limitswitch, limits},
    {s_nolimits, limitswitch, nolimits},
    {s_displaystyle, mathstyle, 0},
    {s_textstyle, mathstyle, 2},
    {s_scriptstyle, mathstyle, 4},
    {s_scriptscriptstyle, mathstyle, 6},
    {s_above, above, 0},
    {s_over, above, 1},
    {s_atop, above, 2},
    {s_abovewithdelims, above, 3},
    {s_overwithdelims, above, 4},
    {s_atopwithdelims, above, 5},
    {s_left, leftright, leftnoad},
    {s_right, leftright, rightnoad},
    {s_long, prefix, 1},
    {s_outer, prefix, 2},
    {s_global, prefix, 4},
    {s_def, def, 0},
    {s_gdef, def, 1},
    {s_edef, def, 2},
    {s_xdef, def, 3},
    {s_let, let, 0},
    {s_futurelet, let, 1},
    {s_chardef, shorthanddef, 0},
    {s_mathchardef, shorthanddef, 1},
    {s_countdef, shorthanddef, 2},
    {s_dimendef, shorthanddef, 3},
    {s_skipdef, shorthanddef, 4},
    {s_muskipdef, shorthanddef, 5},
    {s_toksdef, shorthanddef, 6},
    {s_catcode, defcode, g->catcodebase},
    {s_mathcode, defcode, g->mathcodebase},
    {s_lccode, defcode, g->lccodebase},
    {s_uccode, defcode, g->uccodebase},
    {s_sfcode, defcode, g->sfcodebase},
    {s_delcode, defcode, g->delcodebase},
    {s_textfont, deffamily, g->mathfontbase},
    {s_scriptfont, deffamily, g->mathfontbase + 16},
    {s_scriptscriptfont, deffamily, g->mathfontbase + 32},
    {s_hyphenation, hyphdata, 0},
    {s_patterns, hyphdata, 1},
    {s_hyphenchar, assignfontint, 0},
    {s_skewchar, assignfontint, 1},
    {s_batchmode, setinteraction, 0},
    {s_nonstopmode, setinteraction, 1},
    {s_scrollmode, setinteraction, 2},
    {s_errorstopmode, setinteraction, 3},
    {s_openin, instream, 1},
    {s_closein, instream, 0},
    {s_message, message, 0},
    {s_errmessage, message, 1},
    {s_lowercase, caseshift, g->lccodebase},
    {s_uppercase, caseshift, g->uccodebase},
    {s_show, xray, 0},
    {s_showbox, xray, 1},
    {s_showthe, xray, 2},
    {s_showlists, xray, 3},
    {s_openout, extension, opennode},
    {s_write, extension, writenode},
    {s_closeout, extension, closenode},
    {s_special, extension, specialnode},
    {s_immediate, extension, 4},
    {s_setlanguage, extension, 5},
  };
}

}  // namespace

// Clears the 14 static words at the top and then fills in those whose start value is not zero. It
// needs only the regions and mem, and leaves the free high memory alone.
void initfixedhimem() {
  State& s = *g;
  for (integer k = s.himemstatmin; k <= s.sz.memtop; ++k) mem(k) = memoryword{};
  info(s.omittemplate) = s.endtemplatetoken;
  // Larger than any possible span count, so a search through the ordered list of spans stops here
  // without a test for the end.
  link(s.endspan) = maxquarterword + 1;
  info(s.endspan) = null;
  type(s.active) = 1;                        // hyphenated
  g->mem[s.active + 1].hh.lh = maxhalfword;  // line_number
  subtype(s.active) = 0;
  subtype(s.pageinshead) = 255;
  type(s.pageinshead) = 1;  // split_up
  // The insertions of a page form a circular list ordered by number. With 255 as its own number,
  // the head stops each search, and linked to itself it is the empty list.
  link(s.pageinshead) = s.pageinshead;
  type(s.pagehead) = gluenode;
  subtype(s.pagehead) = normal;
}

// The pairs have the order of the table and include the run's eqtb addresses, so they can be
// compared only with values from a run of the same hash size.
std::vector<std::pair<uint8_t, int32_t>> primitivemeanings() {
  std::vector<std::pair<uint8_t, int32_t>> meanings;
  for (const Primitive& p : primitivetable()) meanings.emplace_back(p.cmd, p.chr);
  return meanings;
}

// Enters the whole table once, for INITEX runs. The actions in the loop rely on curval, which
// primitive has just set, and so must come before the next row.
void initprim() {
  for (const Primitive& p : primitivetable()) {
    primitive(p.s, p.cmd, p.chr);
    // The frozen copies that the engine inserts itself.
    auto freeze = [&](pointer f) {
      text(f) = p.s;
      g->eqtb[f] = g->eqtb[g->curval];
    };
    switch (p.s) {
      case s_endgroup: freeze(g->frozenendgroup); break;
      case s_relax: freeze(g->frozenrelax); break;
      case s_fi: freeze(g->frozenfi); break;
      case s_nullfont: freeze(g->frozennullfont); break;
      case s_cr: freeze(g->frozencr); break;
      case s_right: freeze(g->frozenright); break;
      case s_par:
        // \par gets no frozen copy. Its normal address is kept instead, so a paragraph end
        // inserted by the engine follows a redefinition.
        g->parloc = g->curval;
        g->partoken = cstokenflag + g->parloc;
        break;
      case s_write: g->writeloc = g->curval; break;
      case s_crcr:
        // These two entries have no name that can be typed and are set up along with \crcr. Both
        // show the same text. The second is copied from the first and only then gets its own
        // command, so the order of the last two lines matters.
        text(g->frozenendtemplate) = s_endtemplate;
        text(g->frozenendv) = s_endtemplate;
        eqtype(g->frozenendv) = endv;
        equiv(g->frozenendv) = g->nulllist;
        eqlevel(g->frozenendv) = levelone;
        g->eqtb[g->frozenendtemplate] = g->eqtb[g->frozenendv];
        eqtype(g->frozenendtemplate) = endtemplate;
        break;
      default: break;
    }
  }
}

// The flag is set before the call, so the set-up is started at most once in the program however
// many runs follow.
void Init() {
  if (initialised) return;
  initialised = true;
  TeXSysDep::Init();
}

int16_t LastHistory() { return lasthistory; }

// Zero before the first run. An early end still gives the pages counted up to then.
int32_t LastTotalPages() { return lasttotalpages; }

// The one entry for a whole run. The names are copied first, so that the run does not depend on
// the caller's text. Begin must come before any use of g, and End last, because closeleftovers and
// the two results still read the record.
void RunTeX(std::string_view filename, std::string_view formatname) {
  Init();
  std::string file(filename), format(formatname);
  RunState::Begin();
  try {
    // An early end from anywhere in the engine arrives here as FinalEnd and counts as a finished
    // run; history tells how it ended.
    run(file, format);
  } catch (const TeXSysDep::FinalEnd&) {
  }
  closeleftovers();
  lasthistory = g->history;
  lasttotalpages = g->totalpages;
  RunState::End();
}

}  // namespace TeX
