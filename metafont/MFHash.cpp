/*
 * Maps the names of symbolic tokens to table rows and enters the language's built-in words. Each
 * row has two parts: its hash entry holds the name and a chain link, its eqtb entry the command
 * and modifier. inithash clears the rows and has to come first; initfrozen then names the reserved
 * rows, and initprim feeds the fixed table through primitive, which finds or makes a row with
 * idlookup and fills in the meaning. primitive leaves the row in cursym, from which initprim
 * copies meanings into reserved rows.
 */
#include "metafont/MFHash.h"

#include "metafont/MFCommands.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"

namespace MFHash {

namespace {

namespace S = MFPool::S;
namespace C = MFCommands;

// The loop in MakeTable relies on this many consecutive string numbers starting at
// S::tracingtitles, in the same order as the internal quantities 1 to 41. Adding an internal
// quantity means changing the strings, the numbering and this count together.
constexpr int32_t kInternalCount = 41;

std::vector<Primitive> MakeTable() {
  std::vector<Primitive> t;
  for (int32_t k = 1; k <= kInternalCount; ++k)
    t.push_back({S::tracingtitles + k - 1, C::internalquantity, k});
  // A one-character name is given as its character code, which is also its string number; longer
  // names use pool constants. The modifier tells apart words that share a command: end and dump
  // are both C::stop, with 0 and 1. Names must not repeat, because primitive expects each longer
  // name to be new. The order also matters for the layout, as names that collide take free rows in
  // the order they are entered.
  const Primitive rest[] = {
      {S::doubledot, C::pathjoin, 0},
      {'[', C::leftbracket, 0},
      {']', C::rightbracket, 0},
      {'}', C::rightbrace, 0},
      {'{', C::leftbrace, 0},
      {':', C::colon, 0},
      {S::doublecolon, C::doublecolon, 0},
      {S::bcharlabel, C::bcharlabel, 0},
      {S::assignment, C::assignment, 0},
      {',', C::comma, 0},
      {';', C::semicolon, 0},
      {'\\', C::relax, 0},
      {S::addto, C::addtocommand, 0},
      {S::at, C::attoken, 0},
      {S::atleast, C::atleast, 0},
      {S::begingroup, C::begingroup, 0},
      {S::controls, C::controls, 0},
      {S::cull, C::cullcommand, 0},
      {S::curl, C::curlcommand, 0},
      {S::delimiters, C::delimiters, 0},
      {S::display, C::displaycommand, 0},
      {S::endgroup, C::endgroup, 0},
      {S::everyjob, C::everyjobcommand, 0},
      {S::exitif, C::exittest, 0},
      {S::expandafter, C::expandafter, 0},
      {S::from, C::fromtoken, 0},
      {S::inwindow, C::inwindow, 0},
      {S::interim, C::interimcommand, 0},
      {S::let, C::letcommand, 0},
      {S::newinternal, C::newinternal, 0},
      {S::of, C::oftoken, 0},
      {S::openwindow, C::openwindow, 0},
      {S::randomseed, C::randomseed, 0},
      {S::save, C::savecommand, 0},
      {S::scantokens, C::scantokens, 0},
      {S::shipout, C::shipoutcommand, 0},
      {S::skipto, C::skipto, 0},
      {S::step, C::steptoken, 0},
      {S::str, C::strop, 0},
      {S::tension, C::tension, 0},
      {S::to, C::totoken, 0},
      {S::until, C::untiltoken, 0},
      {S::def, C::macrodef, C::startdef},
      {S::vardef, C::macrodef, C::vardef},
      {S::primarydef, C::macrodef, C::secondaryprimarymacro},
      {S::secondarydef, C::macrodef, C::tertiarysecondarymacro},
      {S::tertiarydef, C::macrodef, C::expressiontertiarymacro},
      {S::enddef, C::macrodef, C::enddef},
      {S::for_, C::iteration, C::exprbase},
      {S::forsuffixes, C::iteration, C::suffixbase},
      {S::forever, C::iteration, C::startforever},
      {S::endfor, C::iteration, C::endfor},
      {S::quote, C::macrospecial, C::quote},
      {S::macroprefix, C::macrospecial, C::macroprefix},
      {'@', C::macrospecial, C::macroat},
      {S::macrosuffix, C::macrospecial, C::macrosuffix},
      {S::expr, C::paramtype, C::exprbase},
      {S::suffix, C::paramtype, C::suffixbase},
      {S::text, C::paramtype, C::textbase},
      {S::primary, C::paramtype, C::primarymacro},
      {S::secondary, C::paramtype, C::secondarymacro},
      {S::tertiary, C::paramtype, C::tertiarymacro},
      {S::input, C::input, 0},
      {S::endinput, C::input, 1},
      {S::if_, C::iftest, C::ifcode},
      {S::fi, C::fiorelse, C::ficode},
      {S::else_, C::fiorelse, C::elsecode},
      {S::elseif, C::fiorelse, C::elseifcode},
      {S::true_, C::nullary, C::truecode},
      {S::false_, C::nullary, C::falsecode},
      {S::nullpicture, C::nullary, C::nullpicturecode},
      {S::nullpen, C::nullary, C::nullpencode},
      {S::jobname, C::nullary, C::jobnameop},
      {S::readstring, C::nullary, C::readstringop},
      {S::pencircle, C::nullary, C::pencircle},
      {S::normaldeviate, C::nullary, C::normaldeviate},
      {S::odd, C::unary, C::oddop},
      {S::known, C::unary, C::knownop},
      {S::unknown, C::unary, C::unknownop},
      {S::not_, C::unary, C::notop},
      {S::decimal, C::unary, C::decimal},
      {S::reverse, C::unary, C::reverse},
      {S::makepath, C::unary, C::makepathop},
      {S::makepen, C::unary, C::makepenop},
      {S::totalweight, C::unary, C::totalweightop},
      {S::oct, C::unary, C::octop},
      {S::hex, C::unary, C::hexop},
      {S::ASCII, C::unary, C::ASCIIop},
      {S::char_, C::unary, C::charop},
      {S::length, C::unary, C::lengthop},
      {S::turningnumber, C::unary, C::turningop},
      {S::xpart, C::unary, C::xpart},
      {S::ypart, C::unary, C::ypart},
      {S::xxpart, C::unary, C::xxpart},
      {S::xypart, C::unary, C::xypart},
      {S::yxpart, C::unary, C::yxpart},
      {S::yypart, C::unary, C::yypart},
      {S::sqrt, C::unary, C::sqrtop},
      {S::mexp, C::unary, C::mexpop},
      {S::mlog, C::unary, C::mlogop},
      {S::sind, C::unary, C::sindop},
      {S::cosd, C::unary, C::cosdop},
      {S::floor, C::unary, C::floorop},
      {S::uniformdeviate, C::unary, C::uniformdeviate},
      {S::charexists, C::unary, C::charexistsop},
      {S::angle, C::unary, C::angleop},
      {S::cycle, C::cycle, C::cycleop},
      {'+', C::plusorminus, C::plus},
      {'-', C::plusorminus, C::minus},
      {'*', C::secondarybinary, C::times},
      {'/', C::slash, C::over},
      {S::pythagadd, C::tertiarybinary, C::pythagadd},
      {S::pythagsubsign, C::tertiarybinary, C::pythagsub},
      {S::and_, C::andcommand, C::andop},
      {S::or_, C::tertiarybinary, C::orop},
      {'<', C::expressionbinary, C::lessthan},
      {S::lessorequal, C::expressionbinary, C::lessorequal},
      {'>', C::expressionbinary, C::greaterthan},
      {S::greaterorequal, C::expressionbinary, C::greaterorequal},
      {'=', C::equals, C::equalto},
      {S::unequal, C::expressionbinary, C::unequalto},
      {S::substring, C::primarybinary, C::substringof},
      {S::subpath, C::primarybinary, C::subpathof},
      {S::directiontime, C::primarybinary, C::directiontimeof},
      {S::point, C::primarybinary, C::pointof},
      {S::precontrol, C::primarybinary, C::precontrolof},
      {S::postcontrol, C::primarybinary, C::postcontrolof},
      {S::penoffset, C::primarybinary, C::penoffsetof},
      {'&', C::ampersand, C::concatenate},
      {S::rotated, C::secondarybinary, C::rotatedby},
      {S::slanted, C::secondarybinary, C::slantedby},
      {S::scaled, C::secondarybinary, C::scaledby},
      {S::shifted, C::secondarybinary, C::shiftedby},
      {S::transformed, C::secondarybinary, C::transformedby},
      {S::xscaled, C::secondarybinary, C::xscaled},
      {S::yscaled, C::secondarybinary, C::yscaled},
      {S::zscaled, C::secondarybinary, C::zscaled},
      {S::intersectiontimes, C::tertiarybinary, C::intersect},
      {S::numeric, C::typename_, C::numerictype},
      {S::string, C::typename_, C::stringtype},
      {S::boolean, C::typename_, C::booleantype},
      {S::path, C::typename_, C::pathtype},
      {S::pen, C::typename_, C::pentype},
      {S::picture, C::typename_, C::picturetype},
      {S::transform, C::typename_, C::transformtype},
      {S::pair, C::typename_, C::pairtype},
      {S::end, C::stop, 0},
      {S::dump, C::stop, 1},
      {S::batchmode, C::modecommand, MFGlobals::batchmode},
      {S::nonstopmode, C::modecommand, MFGlobals::nonstopmode},
      {S::scrollmode, C::modecommand, MFGlobals::scrollmode},
      {S::errorstopmode, C::modecommand, MFGlobals::errorstopmode},
      {S::inner, C::protectioncommand, 0},
      {S::outer, C::protectioncommand, 1},
      {S::showtoken, C::showcommand, C::showtokencode},
      {S::showstats, C::showcommand, C::showstatscode},
      {S::show, C::showcommand, C::showcode},
      {S::showvariable, C::showcommand, C::showvarcode},
      {S::showdependencies, C::showcommand, C::showdependenciescode},
      {S::contour, C::thingtoadd, C::contourcode},
      {S::doublepath, C::thingtoadd, C::doublepathcode},
      {S::also, C::thingtoadd, C::alsocode},
      {S::withpen, C::withoption, C::pentype},
      {S::withweight, C::withoption, C::known},
      {S::dropping, C::cullop, C::dropcode},
      {S::keeping, C::cullop, C::keepcode},
      {S::message, C::messagecommand, C::messagecode},
      {S::errmessage, C::messagecommand, C::errmessagecode},
      {S::errhelp, C::messagecommand, C::errhelpcode},
      {S::charlist, C::tfmcommand, C::charlistcode},
      {S::ligtable, C::tfmcommand, C::ligtablecode},
      {S::extensible, C::tfmcommand, C::extensiblecode},
      {S::headerbyte, C::tfmcommand, C::headerbytecode},
      {S::fontdimen, C::tfmcommand, C::fontdimencode},
      {S::ligop0, C::ligkerntoken, 0},
      {S::ligop1, C::ligkerntoken, 1},
      {S::ligop5, C::ligkerntoken, 5},
      {S::ligop2, C::ligkerntoken, 2},
      {S::ligop6, C::ligkerntoken, 6},
      {S::ligop3, C::ligkerntoken, 3},
      {S::ligop7, C::ligkerntoken, 7},
      {S::ligop11, C::ligkerntoken, 11},
      {S::kern, C::ligkerntoken, C::kerncode},
      {S::special, C::specialcommand, C::stringtype},
      {S::numspecial, C::specialcommand, C::known},
  };
  t.insert(t.end(), std::begin(rest), std::end(rest));
  return t;
}

// Where initprim copies the meaning of a primitive it has just entered.
halfword FrozenCopyOf(strnumber name) {
  // The copy is a row of its own, so a later change to the ordinary symbol leaves it as it was and
  // the engine can still rely on the built-in meaning. A result of 0 means that no copy is wanted;
  // row 0 is not used by the table, so it can't be mistaken for a real one.
  switch (name) {
    case '[': return frozenleftbracket;
    case ':': return frozencolon;
    case ';': return frozensemicolon;
    case '/': return frozenslash;
    case S::endgroup: return frozenendgroup;
    case S::enddef: return frozenenddef;
    case S::endfor: return frozenendfor;
    case S::fi: return frozenfi;
    default: return 0;
  }
}

}  // namespace

void inithash() {
  for (size_t k = 1; k <= size_t(MFGlobals::hashtop); ++k) {
    // A zero text marks a free row and a zero link the end of a chain; idlookup depends on both.
    // Until it is given a meaning, a symbol is a tag without a value.
    g->hash[k] = {0, 0};
    g->eqtb[k] = {MFMemory::null, C::tagtoken};
  }
}

void initfrozen() {
  // These rows get their names directly instead of through idlookup, so no hash chain leads to
  // them from here. The eight that FrozenCopyOf lists get their command and modifier later from
  // initprim, three more get theirs below, and frozeninaccessible keeps the tag meaning set by
  // inithash.
  text(frozenbadvardef) = S::badvariable;
  text(frozenfi) = S::fi;
  text(frozenendgroup) = S::endgroup;
  text(frozenenddef) = S::enddef;
  text(frozenendfor) = S::endfor;
  text(frozensemicolon) = ';';
  text(frozencolon) = ':';
  text(frozenslash) = '/';
  text(frozenleftbracket) = '[';
  text(frozenrightdelimiter) = ')';
  text(frozeninaccessible) = S::inaccessible;
  text(frozenrepeatloop) = S::repeatloop;
  eqtype(frozenrightdelimiter) = C::rightdelimiter;
  // Adding outertag marks the command as outer, like a symbol that the program itself has declared
  // outer.
  eqtype(frozenrepeatloop) = C::repeatloop + C::outertag;
  equiv(frozenrepeatloop) = MFMemory::null;
  eqtype(frozenbadvardef) = C::tagtoken;
  equiv(frozenbadvardef) = MFMemory::badvardef;
}

halfword idlookup(int32_t j, int32_t l) {
  // A single character has a fixed row, its code plus 1, and needs neither hashing nor a new
  // string: '[' is 91 and has row 92. Rows 1 to 256 are taken up this way, which is why hashbase
  // is 257.
  if (l == 1) {
    halfword p = g->buffer[j] + 1;
    text(p) = p - 1;
    return p;
  }
  int32_t h = g->buffer[j];
  for (int32_t k = j + 1; k < j + l; ++k) {
    // Doubles the running value, adds the next byte and reduces modulo hashprime, by at most two
    // subtractions. For "fi" this is 2 * 102 + 105 = 309, so the search starts at row 566.
    h = h + h + g->buffer[k];
    while (h >= MFGlobals::hashprime) h -= MFGlobals::hashprime;
  }
  halfword p = h + MFGlobals::hashbase;
  for (;;) {
    // The length test comes first, so the characters are compared just for names of equal size. A
    // free row has no link, so the loop leaves it at once; otherwise p ends on the last row of the
    // chain.
    if (text(p) > 0 && MFStrings::length(text(p)) == l && MFStrings::streqbuf(text(p), j))
      return p;
    if (next(p) == 0) break;
    p = next(p);
  }
  // The home row is used when it is free. If it is taken, hashused moves down to the next free
  // row, which is linked to the end of the chain; chains that started at different homes may
  // therefore merge. Rows from hashused upward are not searched again, and the table counts as
  // full when hashused has come down to hashbase.
  if (text(p) > 0) {
    do {
      if (g->hashused == MFGlobals::hashbase) MFPrint::overflow(S::hashsize, MFGlobals::hashsize);
      --g->hashused;
    } while (text(g->hashused) != 0);
    next(p) = g->hashused;
    p = g->hashused;
  }
  MFStrings::strroom(l);
  for (int32_t k = j; k < j + l; ++k) MFStrings::appendchar(g->buffer[k]);
  text(p) = MFStrings::makestring();
  // The maximum count marks the name as permanent, so that dropping references does not free it
  // while the row still points to it.
  g->strref[text(p)] = MFGlobals::maxstrref;
  // Counts the names entered through hashing; single characters return before this point.
  ++g->stcount;
  return p;
}

void primitive(strnumber s, halfword c, halfword o) {
  int32_t k = g->strstart[s];
  int32_t l = g->strstart[s + 1] - k;
  // The name is copied to the start of the input buffer because idlookup compares against buffer
  // text. This overwrites what was there, so no input may be waiting in those positions.
  for (int32_t j = 0; j < l; ++j) g->buffer[j] = g->strpool[k + j];
  g->cursym = idlookup(0, l);
  // idlookup has just stored a second copy of a longer name as the newest string. That copy is
  // released and the row pointed at the pool's own string s. If the name had been in the table
  // already, the newest string would be some other one, and that would be released instead. Single
  // characters made no copy.
  if (s >= 256) {
    MFStrings::flushstring(g->strptr - 1);
    text(g->cursym) = s;
  }
  eqtype(g->cursym) = c;
  equiv(g->cursym) = o;
}

void initprim() {
  for (const Primitive& p : Primitives()) {
    primitive(p.name, p.command, p.modifier);
    // cursym is the row that primitive has just filled, so the copy has to be made before the next
    // entry is processed. Command and modifier are copied together as one eqtb entry; the reserved
    // row keeps the name it got from initfrozen.
    if (halfword frozen = FrozenCopyOf(p.name)) g->eqtb[size_t(frozen)] = g->eqtb[size_t(g->cursym)];
    if (p.name == S::begingroup) g->bgloc = g->cursym;
    if (p.name == S::endgroup) g->egloc = g->cursym;
  }
}

const std::vector<Primitive>& Primitives() {
  // Built at the first call and then shared by later runs in the same process, so its entries must
  // not depend on the state of a run. The returned reference stays valid until the program ends.
  static const std::vector<Primitive> table = MakeTable();
  return table;
}

}  // namespace MFHash
