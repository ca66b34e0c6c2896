// The engine's vocabulary: command codes (the `eqtype` of a symbol and
// `curcmd` of a token), the modifiers of the primitives, the operation
// codes of the operators and the type codes of values.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFCommands {

// Command codes.
constexpr int32_t iftest = 1;
constexpr int32_t fiorelse = 2;
constexpr int32_t input = 3;
constexpr int32_t iteration = 4;
// The loaded-base check registers this code with a null modifier by hand, beside the pairs taken
// from the primitives table, so a symbol carrying it passes.
constexpr int32_t repeatloop = 5;
constexpr int32_t exittest = 6;
constexpr int32_t relax = 7;
constexpr int32_t scantokens = 8;
constexpr int32_t expandafter = 9;
// The equivalent points to the macro's token list, which starts with its reference count. No
// parameter is supplied ahead of those the list declares, whereas an operator macro starts with
// two.
constexpr int32_t definedmacro = 10;
constexpr int32_t displaycommand = 11;
constexpr int32_t savecommand = 12;
constexpr int32_t interimcommand = 13;
constexpr int32_t letcommand = 14;
constexpr int32_t newinternal = 15;
constexpr int32_t macrodef = 16;
constexpr int32_t shipoutcommand = 17;
constexpr int32_t addtocommand = 18;
constexpr int32_t cullcommand = 19;
constexpr int32_t tfmcommand = 20;
constexpr int32_t protectioncommand = 21;
constexpr int32_t showcommand = 22;
constexpr int32_t modecommand = 23;
constexpr int32_t randomseed = 24;
constexpr int32_t messagecommand = 25;
constexpr int32_t everyjobcommand = 26;
constexpr int32_t delimiters = 27;
constexpr int32_t openwindow = 28;
constexpr int32_t specialcommand = 29;
constexpr int32_t typename_ = 30;
// Like rightdelimiter, this takes a symbol number as its modifier, from 0 to hashtop. The base
// check therefore tests a range here instead of looking the pair up among the primitives.
constexpr int32_t leftdelimiter = 31;
constexpr int32_t begingroup = 32;
constexpr int32_t nullary = 33;
constexpr int32_t unary = 34;
constexpr int32_t strop = 35;
constexpr int32_t cycle = 36;
constexpr int32_t primarybinary = 37;
constexpr int32_t capsuletoken = 38;
constexpr int32_t stringtoken = 39;
// The modifier is an index into the internal quantities, valid from 1 to intptr, so it can go
// beyond the built-in ones listed at the end of this header.
constexpr int32_t internalquantity = 40;
// The equivalent is null until the symbol has a variable, then the root value node, whose link
// must lead back to the same symbol.
constexpr int32_t tagtoken = 41;
constexpr int32_t numerictoken = 42;
constexpr int32_t plusorminus = 43;
// This code, expressiontertiarymacro and secondaryprimarymacro mark macros used as binary
// operators. Their two operands take parameter numbers 0 and 1, so the first declared parameter is
// number 2.
constexpr int32_t tertiarysecondarymacro = 44;
constexpr int32_t tertiarybinary = 45;
constexpr int32_t leftbrace = 46;
constexpr int32_t pathjoin = 47;
constexpr int32_t ampersand = 48;
constexpr int32_t expressiontertiarymacro = 49;
constexpr int32_t expressionbinary = 50;
constexpr int32_t equals = 51;
constexpr int32_t andcommand = 52;
constexpr int32_t secondaryprimarymacro = 53;
constexpr int32_t slash = 54;
constexpr int32_t secondarybinary = 55;
constexpr int32_t paramtype = 56;
constexpr int32_t controls = 57;
constexpr int32_t tension = 58;
constexpr int32_t atleast = 59;
constexpr int32_t curlcommand = 60;
constexpr int32_t macrospecial = 61;
constexpr int32_t rightdelimiter = 62;
constexpr int32_t leftbracket = 63;
constexpr int32_t rightbracket = 64;
constexpr int32_t rightbrace = 65;
constexpr int32_t withoption = 66;
constexpr int32_t cullop = 67;
constexpr int32_t thingtoadd = 68;
constexpr int32_t oftoken = 69;
constexpr int32_t fromtoken = 70;
constexpr int32_t totoken = 71;
constexpr int32_t attoken = 72;
constexpr int32_t inwindow = 73;
constexpr int32_t steptoken = 74;
constexpr int32_t untiltoken = 75;
constexpr int32_t ligkerntoken = 76;
constexpr int32_t assignment = 77;
constexpr int32_t skipto = 78;
constexpr int32_t bcharlabel = 79;
constexpr int32_t doublecolon = 80;
constexpr int32_t colon = 81;
constexpr int32_t comma = 82;
constexpr int32_t semicolon = 83;
constexpr int32_t endgroup = 84;
// The highest command code has to stay below outertag, because the plain code is recovered as
// eqtype % outertag. An outer definedmacro is stored as 10 + 86 = 96, and 96 % 86 gives 10 again.
constexpr int32_t stop = 85;
// A command code above this marks an outer symbol (the real code is the
// value less outertag).
constexpr int32_t outertag = 86;

// Parameter and loop bases (token values above the hash).
constexpr int32_t exprbase = MFGlobals::hashtop + 1;  // 9770
// The three bases must lie exactly paramsize apart, since a parameter's number is found as (s -
// exprbase) % paramsize whatever its kind. With a spacing of 150, token 9923 gives 153 % 150 = 3,
// the fourth parameter.
constexpr int32_t suffixbase = exprbase + 150;        // 9920
constexpr int32_t textbase = suffixbase + 150;        // 10070

// Modifiers.
constexpr int32_t ifcode = 1, ficode = 2, elsecode = 3, elseifcode = 4;
// Modifier values repeat from group to group, so one means something only together with its
// command code; the base check looks up the two as a pair.
constexpr int32_t endfor = 0, startforever = 1;
constexpr int32_t enddef = 0, startdef = 1, vardef = 2;
// The kind ends a macro's list of delimited parameters, recognised by being below exprbase. It
// also adds undelimited parameters: none for generalmacro, two for ofmacro, one for the others. An
// operator macro with one delimited parameter and kind ofmacro has 2 + 1 + 2 = 5.
constexpr int32_t generalmacro = 0, primarymacro = 1, secondarymacro = 2, tertiarymacro = 3,
                  exprmacro = 4, ofmacro = 5, suffixmacro = 6, textmacro = 7;
constexpr int32_t quote = 0, macroprefix = 1, macroat = 2, macrosuffix = 3;
constexpr int32_t showtokencode = 0, showstatscode = 1, showcode = 2, showvarcode = 3,
                  showdependenciescode = 4;
constexpr int32_t doublepathcode = 0, contourcode = 1, alsocode = 2;
constexpr int32_t dropcode = 0, keepcode = 1;
constexpr int32_t charlistcode = 0, ligtablecode = 1, extensiblecode = 2, headerbytecode = 3,
                  fontdimencode = 4;
constexpr int32_t messagecode = 0, errmessagecode = 1, errhelpcode = 2;
constexpr int32_t kerncode = 128;

// Type codes of values.
constexpr int32_t undefined = 0;
constexpr int32_t vacuous = 1;
// The value is truecode or falsecode from the operation codes below, not 0 or 1.
constexpr int32_t booleantype = 2;
// Each unknown type is numbered one above its known type. Its value is null, or links a ring of
// equated nodes that must all share this type.
constexpr int32_t unknownboolean = 3;
constexpr int32_t stringtype = 4;
constexpr int32_t unknownstring = 5;
constexpr int32_t pentype = 6;
constexpr int32_t unknownpen = 7;
// The value is still a cyclic path of knots, not a pen header, so it has to be walked as a path.
constexpr int32_t futurepen = 8;
constexpr int32_t pathtype = 9;
constexpr int32_t unknownpath = 10;
constexpr int32_t picturetype = 11;
constexpr int32_t unknownpicture = 12;
// For this type and pairtype the value is null while merely declared, otherwise a node of two-word
// parts. Each part has its own type, limited to numerictype, known, dependent, protodependent or
// independent.
constexpr int32_t transformtype = 13;
constexpr int32_t pairtype = 14;
constexpr int32_t numerictype = 15;
constexpr int32_t known = 16;
// The node heads a list of terms ending in a constant term, marked by a null info. That last term
// links on to the next dependent variable, so cutting it off would break the ring through dephead.
constexpr int32_t dependent = 17;
constexpr int32_t protodependent = 18;
constexpr int32_t independent = 19;
constexpr int32_t tokenlist = 20;
constexpr int32_t structured = 21;
// Two parameters are supplied before the declared ones here, and three for suffixedmacro, so the
// same body token can be valid for one and out of range for the other.
constexpr int32_t unsuffixedmacro = 22;
constexpr int32_t suffixedmacro = 23;

// Name types of value nodes.
constexpr int32_t root = 0;
// In a macro body this name type marks a node that may hold a value of any type, while token
// allows only a known numeric or a string.
constexpr int32_t capsule = 11;
constexpr int32_t token = 12;

// Operation codes.
constexpr int32_t truecode = 30, falsecode = 31, nullpicturecode = 32, nullpencode = 33,
                  jobnameop = 34, readstringop = 35, pencircle = 36, normaldeviate = 37;
// Numbering runs on without a gap from normaldeviate at 37, and again from cycleop at 68 to plus
// at 69, so an operation code is unique across all three groups.
constexpr int32_t oddop = 38, knownop = 39, unknownop = 40, notop = 41, decimal = 42,
                  reverse = 43, makepathop = 44, makepenop = 45, totalweightop = 46, octop = 47,
                  hexop = 48, ASCIIop = 49, charop = 50, lengthop = 51, turningop = 52,
                  xpart = 53, ypart = 54, xxpart = 55, xypart = 56, yxpart = 57, yypart = 58,
                  sqrtop = 59, mexpop = 60, mlogop = 61, sindop = 62, cosdop = 63, floorop = 64,
                  uniformdeviate = 65, charexistsop = 66, angleop = 67, cycleop = 68;
constexpr int32_t plus = 69, minus = 70, times = 71, over = 72, pythagadd = 73,
                  pythagsub = 74, orop = 75, andop = 76, lessthan = 77, lessorequal = 78,
                  greaterthan = 79, greaterorequal = 80, equalto = 81, unequalto = 82,
                  concatenate = 83, rotatedby = 84, slantedby = 85, scaledby = 86,
                  shiftedby = 87, transformedby = 88, xscaled = 89, yscaled = 90, zscaled = 91,
                  intersect = 92, doubledot = 93, substringof = 94, subpathof = 95,
                  directiontimeof = 96, pointof = 97, precontrolof = 98, postcontrolof = 99,
                  penoffsetof = 100;

// Internal quantities (indices of `internal`).
constexpr int32_t tracingtitles = 1, tracingequations = 2, tracingcapsules = 3,
                  tracingchoices = 4, tracingspecs = 5, tracingpens = 6, tracingcommands = 7,
                  tracingrestores = 8, tracingmacros = 9, tracingedges = 10, tracingoutput = 11,
                  tracingstats = 12, tracingonline = 13, year = 14, month = 15, day = 16,
                  time = 17, charcode = 18, charext = 19, charwd = 20, charht = 21,
                  chardp = 22, charic = 23, chardx = 24, chardy = 25, designsize = 26,
                  hppp = 27, vppp = 28, xoffset = 29, yoffset = 30, pausing = 31,
                  showstopping = 32, fontmaking = 33, proofing = 34, smoothing = 35,
                  autorounding = 36, granularity = 37, fillin = 38, turningcheck = 39,
                  warningcheck = 40, boundarychar = 41;

}  // namespace MFCommands
