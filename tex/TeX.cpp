#include "tex/TeX.h"

#include <memory>

#include "platform/System.h"
#include "support/FileIO.h"
#include "support/TermIO.h"
#include "tex/TeXGlobals.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeX {

using namespace TeXGlobals;
using namespace TeXPool;

std::function<void()> testmaincontrol;

namespace {

constexpr int16_t kBeep = 3;
constexpr int kHiMemStatUsage = 14;
constexpr halfword varcode = 0x7000;

bool initialised = false;

// The eqtb region bases and the fixed locations of mem for this run.
void computeregions() {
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
  s.eqtbsize = h + 4006;
  s.endtemplatetoken = cstokenflag + s.frozenendtemplate;
  s.endwritetoken = cstokenflag + s.endwrite;

  const integer mmin = s.sz.memmin, mtop = s.sz.memtop;
  s.membot = mmin;
  s.zeroglue = mmin;
  s.filglue = mmin + 4;
  s.fillglue = mmin + 8;
  s.ssglue = mmin + 12;
  s.filnegglue = mmin + 16;
  s.lomemstatmax = mmin + 19;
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
  g->bad = 666;
  Platform::SysBeep(kBeep);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString(text);
  if (number >= 0) TermIO::WriteLongInt(number);
  TermIO::WriteLn();
}

void checksizes() {
  const Sizes& z = g->sz;
  if (z.memmin < 0) {
    TermIO::WriteString("bad = 14");
    TermIO::WriteLn();
    TeXSysDep::finalend();
  }
  if (int64_t(z.memtop) - z.memmin > 2 * int64_t(maxhalfword)) {
    TermIO::WriteString("bad = 41");
    TermIO::WriteLn();
    TeXSysDep::finalend();
  }
  g->bad = 0;
  if (z.memmax < z.memtop || z.memmax > 100000000)
    badsize("mem_max must be from mem_top to ", 100000000);
  if (z.fontmax < 1 || z.fontmax > 256) badsize("font_max must be from 1 to ", 256);
  if (z.fontmemsize < 8 || z.fontmemsize > 100000000)
    badsize("font_mem_size must be from 8 to 100000000");
  if (z.maxstrings < 1300 || z.maxstrings > 65000)
    badsize("max_strings must be from 1300 to 65000");
  if (int64_t(z.poolsize) < int64_t(z.stringvacancies) + 23500)
    badsize("pool_size must exceed string_vacancies by at least 23500");
  if (z.poolsize > 100000000) badsize("pool_size must not exceed 100000000");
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
  if (z.hashsize < 325 || z.hashsize > 64000 || g->undefinedcontrolsequence - 1 > 65535 ||
      4095 + int64_t(g->undefinedcontrolsequence) > maxhalfword)
    badsize("hash_size must be from 325 to 64000");
  float ratio = z.hashsize > 0 ? float(z.hashprime) / float(z.hashsize) : 0.0f;
  if (ratio < 0.75f || double(ratio) > 0.95)
    badsize("hash_prime should be about 85% of hash_size");
  if (z.hyphsize < 1 || z.hyphsize > 32760) badsize("hyph_size must be from 1 to 32760");
  if (int64_t(z.memtop) < int64_t(z.memmin) + 1100)
    badsize("mem_top must exceed mem_min by at least 1100");
  if (z.errorline < 45 || z.errorline > 32760) badsize("error_line must be from 45 to 32760");
  if (z.halferrorline < 30 || z.halferrorline > z.errorline - 15)
    badsize("half_error_line must be from 30 to errorline-15");
  if (z.maxprintline < 60 || z.maxprintline > 32760)
    badsize("max_print_line must be from 60 to 32760");
  if (g->bad > 0) {
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString("Fix the offending configuration file.");
    TermIO::WriteLn();
    TeXSysDep::finalend();
  }
}

// The published initialize procedure (the INITEX part in INITEX runs).
void initialize() {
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
  mode() = vmode;
  head() = s.contribhead;
  tail() = s.contribhead;
  prevdepth() = ignoredepth;
  modeline() = 0;
  prevgraf() = 0;
  s.shownmode = 0;
  s.pagecontents = 0;
  s.pagetail = s.pagehead;
  s.lastglue = maxhalfword;
  s.lastpenalty = 0;
  s.lastkern = 0;
  s.pagesofar.fill(0);
  for (integer k = s.intbase; k <= s.eqtbsize; ++k) s.xeqlevel[k] = levelone;
  s.nonewcontrolsequence = true;
  for (integer k = hashbase; k < s.undefinedcontrolsequence; ++k) {
    next(k) = 0;
    text(k) = 0;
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
  for (integer k = 0; k <= s.sz.fontmax; ++k) s.fontused[k] = false;
  s.nullcharacter = fourquarters{0, 0, 0, 0};
  s.totalpages = 0;
  s.maxv = 0;
  s.maxh = 0;
  s.maxpush = 0;
  s.lastbop = -1;
  s.deadcycles = 0;
  s.curs = -1;
  s.halfbuf = kDviBufSize / 2;
  s.dvilimit = kDviBufSize;
  s.dviptr = 0;
  s.dvioffset = 0;
  s.dvigone = 0;
  s.adjusttail = null;
  s.lastbadness = 0;
  s.packbeginline = 0;
  s.alignptr = s.curalign = s.curspan = s.curloop = s.curhead = s.curtail = null;
  for (integer z = 0; z <= s.sz.hyphsize; ++z) {
    s.hyphword[z] = 0;
    s.hyphlist[z] = null;
  }
  s.hyphcount = 0;
  s.outputactive = false;
  s.insertpenalties = 0;
  s.aftertoken = 0;
  s.formatident = 0;
  s.writeopen.fill(false);
  for (integer k = 0; k <= s.sz.maxinopen; ++k) s.inputfile[k] = nullptr;

  if (!s.INITEX) return;

  // Dynamic memory with its static glue specifications.
  for (integer k = s.membot + 1; k <= s.lomemstatmax; ++k) mem(k).sc = 0;
  for (integer k = s.membot; k <= s.lomemstatmax; k += gluespecsize) {
    gluerefcount(k) = null + 1;
    stretchorder(k) = normal;
    shrinkorder(k) = normal;
  }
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
  s.rover = s.lomemstatmax + 1;
  link(s.rover) = emptyflag;
  nodesize(s.rover) = 1000;
  llink(s.rover) = s.rover;
  rlink(s.rover) = s.rover;
  s.lomemmax = s.rover + 1000;
  link(s.lomemmax) = null;
  info(s.lomemmax) = null;
  for (integer k = s.himemstatmin; k <= s.sz.memtop; ++k) mem(k) = mem(s.lomemmax);
  info(s.omittemplate) = s.endtemplatetoken;
  link(s.endspan) = maxquarterword + 1;
  info(s.endspan) = null;
  type(s.active) = 1;                  // hyphenated
  g->mem[s.active + 1].hh.lh = maxhalfword;  // line_number
  subtype(s.active) = 0;
  subtype(s.pageinshead) = 255;
  type(s.pageinshead) = 1;  // split_up
  link(s.pageinshead) = s.pageinshead;
  type(s.pagehead) = gluenode;
  subtype(s.pagehead) = normal;
  s.avail = null;
  s.memend = s.sz.memtop;
  s.himemmin = s.himemstatmin;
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
  gluerefcount(s.zeroglue) += s.localbase - s.gluebase;
  equiv(s.parshapeloc) = null;
  eqtype(s.parshapeloc) = shaperef;
  eqlevel(s.parshapeloc) = levelone;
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
  equiv(s.catcodebase) = 0;
  eqtype(s.catcodebase) = data;
  eqlevel(s.catcodebase) = levelone;
  for (integer k = s.catcodebase + 1; k < s.intbase; ++k) s.eqtb[k] = s.eqtb[s.catcodebase];
  for (int k = 0; k <= 255; ++k) {
    catcode(k) = otherchar;
    mathcode(k) = k;
    sfcode(k) = 1000;
  }
  catcode(13) = carret;
  catcode(' ') = spacer;
  catcode('\\') = escape;
  catcode('%') = comment;
  catcode(127) = invalidchar;
  catcode(0) = ignore;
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
    sfcode(k) = 999;
  }
  for (integer k = s.intbase; k < s.delcodebase; ++k) s.eqtb[k].i = 0;
  intpar(magcode) = 1000;
  intpar(tolerancecode) = 10000;
  intpar(hangaftercode) = 1;
  intpar(maxdeadcyclescode) = 25;
  intpar(escapecharcode) = '\\';
  intpar(endlinecharcode) = 13;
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
  s.fontbc[0] = 1;
  s.fontec[0] = 0;
  s.fontsize[0] = 0;
  s.fontdsize[0] = 0;
  s.charbase[0] = s.widthbase[0] = s.heightbase[0] = s.depthbase[0] = 0;
  s.italicbase[0] = s.ligkernbase[0] = s.kernbase[0] = s.extenbase[0] = 0;
  s.fontglue[0] = null;
  s.fontparams[0] = 7;
  s.parambase[0] = 0;
  s.fontcheck[0] = fourquarters{0, 0, 0, 0};
  for (int k = 0; k <= 7; ++k) s.fontinfo[k].sc = 0;

  // The trie.
  for (integer k = -s.sz.trieopsize; k <= s.sz.trieopsize; ++k) s.trieophash[k] = 0;
  s.trieused.fill(0);
  s.trieopptr = 0;
  s.trienotready = true;
  s.triel[0] = 0;
  s.triec[0] = 0;
  s.trieptr = 0;

  text(s.frozenprotection) = s_inaccessible;
  s.formatident = s_initex_format;
  text(s.endwrite) = s_endwrite;
  eqlevel(s.endwrite) = levelone;
  eqtype(s.endwrite) = outercall;
  equiv(s.endwrite) = null;
}

void initinput() {
  State& s = *g;
  s.inputptr = 0;
  s.maxinstack = 0;
  s.inopen = 0;
  s.openparens = 0;
  s.maxbufstack = 0;
  s.paramptr = 0;
  s.maxparamstack = 0;
  for (integer k = s.sz.bufsize; k >= 1; --k) s.buffer[k] = 0;
  s.scannerstatus = normal;
  s.warningindex = null;
  s.first = 1;
  state() = newline;
  start() = 1;
  index() = 0;
  s.line = 0;
  name() = 0;
  s.forceeof = false;
  s.alignstate = 1000000;
}

// The part of main control that exists so far: expanded tokens are read
// until \end.
void maincontrol() {
  do {
    TeXSyntax::getxtoken();
  } while (g->curcmd != stop);
}

// Closes whatever the run left open (the early ends do not pass through
// close_files_and_terminate).
void closeleftovers() {
  State& s = *g;
  if (s.logfile) FileIO::Close(s.logfile);
  for (auto& f : s.readfile)
    if (f) FileIO::Close(f);
  for (auto& f : s.writefile)
    if (f) FileIO::Close(f);
  if (s.dvif) FileIO::Close(s.dvif);
}

void run(std::string_view filename, std::string_view formatname) {
  TeXSysDep::startcounting();
  g->totalpages = 0;
  g->INITEX = filename.empty();
  g->sz = TeXSysDep::ReadSizes();
  if (g->INITEX) g->sz.memmax = g->sz.memtop;
  computeregions();
  g->history = fatalerrorstop;
  g->bad = 0;
  checksizes();
  TeXSysDep::allocatearrays();
  for (integer k = 0; k <= g->sz.maxinopen; ++k) g->inputfile[k] = nullptr;
  initialize();
  if (g->INITEX) {
    if (!TeXSysDep::getstringsstarted()) TeXSysDep::finalend();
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
  if (g->formatident == 0 || g->buffer[loc()] == '&') {
    // Format files are loaded by the format module, which is not part of
    // the engine yet: a run that needs one cannot go on.
    Platform::SysBeep(kBeep);
    TermIO::WriteString("Sorry, I can't find that format.");
    TermIO::WriteLn();
    TeXSysDep::finalend();
  }
  if (endlinecharinactive())
    --limit();
  else
    g->buffer[limit()] = uint8_t(endlinechar());
  TeXSysDep::fixdateandtime();
  g->magicoffset = g->strstart[s_math_spacing] - 9 * ordnoad;
  g->selector = g->interaction == batchmode ? noprint : termonly;
  g->history = spotless;
  if (testmaincontrol)
    testmaincontrol();
  else
    maincontrol();
  TeXProcs::closefilesandterminate();
  TeXSysDep::finalend();
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  TeXSysDep::Init();
}

void RunTeX(std::string_view filename, std::string_view formatname) {
  Init();
  std::string file(filename), format(formatname);
  auto state = std::make_unique<State>();
  g = state.get();
  try {
    run(file, format);
  } catch (const TeXSysDep::FinalEnd&) {
  }
  closeleftovers();
  g = nullptr;
}

}  // namespace TeX
