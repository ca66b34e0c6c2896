/*
 * Finds a TFM file, checks it and copies its tables into the shared font arrays under the next
 * free font number. The search reads the whole file into memory, and a cursor then walks it
 * strictly in table order, since later checks look up entries already stored. Any failed check or
 * early end of data is thrown to the end of readfontinfo and becomes one error report and the null
 * font. The font counter and the advance over the new words wait until everything has passed, so a
 * refused file leaves no new font behind.
 */
#include "tex/TeXTFM.h"

#include <string>
#include <vector>

#include "support/ByteReader.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TFMFormat.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXTFM {

using namespace TeXGlobals;
using namespace TeXPool;
using namespace TeXPrint;

namespace {

// No table size exceeds 32767, so this value is never below nl and serves as "no label" in the
// final comparison.
constexpr integer kNoBoundaryLabel = 077777;
constexpr int16_t nonchar = 256;
constexpr quarterword ligtag = 1, listtag = 2, exttag = 3;

// The whole TFM file, read into memory.
struct TFMBytes {
  std::vector<uint8_t> bytes;
};

// Opens name_of_file in the folder and reads it whole.
bool tfmopenin(TFMBytes& tfm, int16_t vol, int32_t dir) {
  // An empty file still counts as opened, which ends the search; a failed read or lack of memory
  // answers false and lets findtfm go on.
  FileIO::FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, g->nameoffile.data(), vol, dir)) return false;
  int32_t size = FileIO::FileSize(f);
  bool ok = size >= 0;
  if (ok) {
    try {
      tfm.bytes.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok && size > 0) ok = FileIO::ReadBuff(f, size, tfm.bytes.data());
  FileIO::Close(f);
  if (!ok) tfm.bytes.clear();
  return ok;
}

// The search: the document folder, then tfm_folders for a bare name.
bool findtfm(TFMBytes& tfm, strnumber nom, strnumber aire) {
  TeXSyntax::packfilename(nom, aire, s_dot_tfm);
  if (tfmopenin(tfm, KxExtras::currVol, KxExtras::currDir)) return true;
  // A name given with an area is looked for in that place only.
  if (aire != s_empty) return false;
  for (const auto& entry : Config::tfmlist) {
    TeXSysDep::packpathname(nom, s_dot_tfm, entry.str);
    if (tfmopenin(tfm, LowLevel::appVol, LowLevel::appDir)) return true;
  }
  return false;
}

// The size is printed only if it was asked for: s >= 0 as a dimension, s = -1200 as scaled 1200,
// and -1000 not at all.
void printfontspec(pointer u, strnumber nom, strnumber aire, scaled s) {
  printerr(s_font_space);
  sprintcs(u);
  printchar('=');
  printfilename(nom, aire, s_empty);
  if (s >= 0) {
    print(s_at_space);
    printscaled(s);
    print(s_pt);
  } else if (s != -1000) {
    print(s_scaled_space);
    printint(-s);
  }
}

// "! Font \\cs=name not loadable: " and what was wrong with the file; a
// file that ends too soon adds, in parentheses, the field it ends in.
integer badtfm(pointer u, strnumber nom, strnumber aire, scaled s, bool fileopened,
               const std::string& cut = {}) {
  printfontspec(u, nom, aire, s);
  print(fileopened ? s_bad_tfm : s_tfm_not_found);
  if (!cut.empty()) {
    printchar(' ');
    printchar('(');
    for (char c : cut) printchar(uint8_t(c));
    printchar(')');
  }
  help({s_help_tfm1, s_help_tfm2, s_help_tfm3, s_help_tfm4, s_help_tfm5});
  error();
  return 0;
}

// Thrown inside the decoding when the file is bad.
struct Bad {};

}  // namespace

integer readfontinfo(pointer u, strnumber nom, strnumber aire, scaled s) {
  TFMBytes tfm;
  if (!findtfm(tfm, nom, aire)) return badtfm(u, nom, aire, s, false);
  ByteReader::Cursor in(tfm.bytes);
  try {
    using TFMFormat::Table;
    // The sizes: none above 32767, a range of codes within 0..255.
    const TFMFormat::Sizes sizes = TFMFormat::ReadSizes(in);
    if (!sizes.AllBelow32768()) throw Bad{};
    integer lf = sizes.lf, lh = sizes.lh, bc = sizes.bc, ec = sizes.ec;
    // bc = ec + 1 is allowed and means a font without characters. The pair 256 and 255 is
    // rewritten below as 1 and 0, because both codes are finally kept in 8 bits.
    if (bc > ec + 1 || ec > 255) throw Bad{};
    if (bc > 255) {
      bc = 1;
      ec = 0;
    }
    integer nw = sizes.nw, nh = sizes.nh, nd = sizes.nd, ni = sizes.ni, nl = sizes.nl, nk = sizes.nk,
            ne = sizes.ne, np = sizes.np;
    // The parts must add up to the stated length, with 6 words for the sizes themselves; the room
    // reserved below relies on this sum.
    if (lf != 6 + lh + (ec - bc + 1) + nw + nh + nd + ni + nl + nk + ne + np) throw Bad{};
    if (nw == 0 || nh == 0 || nd == 0 || ni == 0) throw Bad{};

    // Room for the font.
    integer words = lf - 6 - lh;
    // At least seven parameters are stored, so a shorter list needs extra words.
    if (np < 7) words += 7 - np;
    // Starting no lower than bc keeps charbase from going negative: with fmemptr 20 and bc 65 the
    // font starts at 65 and charbase is 0.
    integer start = g->fmemptr > bc ? g->fmemptr : bc;
    if (g->fontptr == g->sz.fontmax || int64_t(start) + words > g->sz.fontmemsize) {
      printfontspec(u, nom, aire, s);
      print(s_not_enough_room);
      help({s_help_room1, s_help_room2, s_help_room3, s_help_room4});
      error();
      return 0;
    }
    g->fmemptr = start;
    integer f = g->fontptr + 1;
    // Offset so that charbase + c is the entry of character c; each following base starts where
    // the table before it ends.
    g->charbase[f] = g->fmemptr - bc;
    g->widthbase[f] = g->charbase[f] + ec + 1;
    g->heightbase[f] = g->widthbase[f] + nw;
    g->depthbase[f] = g->heightbase[f] + nh;
    g->italicbase[f] = g->depthbase[f] + nd;
    g->ligkernbase[f] = g->italicbase[f] + ni;
    g->kernbase[f] = g->ligkernbase[f] + nl;
    g->extenbase[f] = g->kernbase[f] + nk;
    g->parambase[f] = g->extenbase[f] + ne;

    auto fourquarters = [&](Table t) {
      TFMFormat::Word w = TFMFormat::ReadWord(in, t);
      TeXGlobals::fourquarters q;
      q.b0 = w.b0;
      q.b1 = w.b1;
      q.b2 = w.b2;
      q.b3 = w.b3;
      return q;
    };
    // The header.
    if (lh < 2) throw Bad{};
    g->fontcheck[f] = fourquarters(Table::kHeader);
    TFMFormat::Word ds = TFMFormat::ReadWord(in, Table::kHeader);
    if (ds.b0 > 127) throw Bad{};
    // The file has 20 fraction bits and a scaled has 16, so the lowest four bits are dropped.
    // Bytes 0, 160, 0, 0 give 40960, then 655360, which is 10pt.
    scaled z = (integer(ds.b0) * 256 + ds.b1) * 256 + ds.b2;
    z = z * 16 + ds.b3 / 16;
    if (z < unity) throw Bad{};
    TFMFormat::TakeTable(in, Table::kHeader, lh - 2);
    g->fontdsize[f] = z;
    if (s != -1000) z = s >= 0 ? s : TeXProcs::xnoverd(z, -s, 1000);
    g->fontsize[f] = z;

    auto charinfo = [&](integer c) { return g->fontinfo[g->charbase[f] + c].qqqq; };
    auto checkbyterange = [&](integer c) {
      if (c < bc || c > ec) throw Bad{};
    };
    auto checkexistence = [&](integer c) {
      checkbyterange(c);
      // Width index 0 marks a character that the font does not have.
      if (charinfo(c).b0 == 0) throw Bad{};
    };
    // The char_info words.
    for (integer k = g->fmemptr; k < g->widthbase[f]; ++k) {
      TeXGlobals::fourquarters q = fourquarters(Table::kCharInfo);
      g->fontinfo[k].qqqq = q;
      integer a = q.b0, b = q.b1, c = q.b2, d = q.b3;
      // One byte packs the height index (high four bits) and depth index (low four); the next
      // packs the italic index above a two-bit tag. So b = 33 means height 2, depth 1.
      if (a >= nw || b / 16 >= nh || b % 16 >= nd || c / 4 >= ni) throw Bad{};
      switch (c % 4) {
        case ligtag:
          if (d >= nl) throw Bad{};
          break;
        case exttag:
          if (d >= ne) throw Bad{};
          break;
        case listtag: {
          checkbyterange(d);
          // Looks for a cycle in the chain of larger characters. Only entries below the current
          // code are loaded, so the walk stops at a higher one; a cycle is caught when its highest
          // member is read. With 65 to 66 and 66 to 65, code 65 passes, and at 66 the walk goes to
          // 65 and back to 66, which is refused.
          integer current = k + bc - g->fmemptr;
          while (d < current) {
            TeXGlobals::fourquarters qw = charinfo(d);
            if (qw.b2 % 4 != listtag) break;
            d = qw.b3;
          }
          if (d == current) throw Bad{};
          break;
        }
        default:
          break;
      }
    }
    // Scaled dimensions.
    const TFMFormat::FixWordScaler scaler(z);
    auto storescaled = [&](Table t) {
      TFMFormat::Word w = TFMFormat::ReadWord(in, t);
      std::optional<scaled> sw = scaler.Scale(w.b0, w.b1, w.b2, w.b3);
      if (!sw) throw Bad{};
      return *sw;
    };
    // The four dimension tables lie next to each other, so one loop fills them; k only selects the
    // table named if the file ends early.
    for (integer k = g->widthbase[f]; k < g->ligkernbase[f]; ++k)
      g->fontinfo[k].sc = storescaled(k < g->heightbase[f]   ? Table::kWidth
                                      : k < g->depthbase[f]  ? Table::kHeight
                                      : k < g->italicbase[f] ? Table::kDepth
                                                             : Table::kItalic);
    // Entry 0 of each dimension table has to be zero.
    if (g->fontinfo[g->widthbase[f]].sc != 0 || g->fontinfo[g->heightbase[f]].sc != 0 ||
        g->fontinfo[g->depthbase[f]].sc != 0 || g->fontinfo[g->italicbase[f]].sc != 0)
      throw Bad{};
    // The lig/kern program and the kerns.
    integer bchlabel = kNoBoundaryLabel;
    // 256 equals no byte, so until a boundary character is declared every b must exist in the
    // font.
    integer bchar = 256;
    if (nl > 0) {
      integer a = 0, c = 0, d = 0;
      for (integer k = g->ligkernbase[f]; k < g->kernbase[f]; ++k) {
        TeXGlobals::fourquarters q = fourquarters(Table::kLigKern);
        g->fontinfo[k].qqqq = q;
        a = q.b0;
        integer b = q.b1;
        c = q.b2;
        d = q.b3;
        // Above 128 the instruction holds a jump target, 256c + d, instead of a ligature or kern;
        // 255 in the first one also declares the boundary character.
        if (a > 128) {
          if (256 * c + d >= nl) throw Bad{};
          if (a == 255 && k == g->ligkernbase[f]) bchar = b;
        } else {
          if (b != bchar) checkexistence(b);
          // Below 128, d is the ligature character; otherwise c and d form a kern index, so c =
          // 129, d = 4 is kern 260.
          if (c < 128)
            checkexistence(d);
          else if (256 * (c - 128) + d >= nk)
            throw Bad{};
          // The next instruction, after skipping a others, must lie within the program: with nl =
          // 10, instruction 8 may have a = 0 but not a = 1. The value 128 stops, so it needs no
          // successor.
          if (a < 128 && k - g->ligkernbase[f] + a + 1 >= nl) throw Bad{};
        }
      }
      // a, c and d still hold the last instruction, where 255 gives the start of the boundary
      // character's program; the loop has already checked its range.
      if (a == 255) bchlabel = 256 * c + d;
    }
    for (integer k = g->kernbase[f]; k < g->extenbase[f]; ++k)
      g->fontinfo[k].sc = storescaled(Table::kKern);
    // Extensible recipes.
    for (integer k = g->extenbase[f]; k < g->parambase[f]; ++k) {
      TeXGlobals::fourquarters q = fourquarters(Table::kExten);
      g->fontinfo[k].qqqq = q;
      // The first three pieces may be absent, shown by 0, but the fourth must always exist.
      if (q.b0 != 0) checkexistence(q.b0);
      if (q.b1 != 0) checkexistence(q.b1);
      if (q.b2 != 0) checkexistence(q.b2);
      checkexistence(q.b3);
    }
    // Parameters; the slant is a pure number.
    for (integer k = 1; k <= np; ++k) {
      if (k == 1) {
        TFMFormat::Word b = TFMFormat::ReadWord(in, Table::kParam);
        // The first byte carries the sign. Bytes 0, 4, 0, 0 give 1024, then 16384, a slant of
        // 0.25, whatever size the font is loaded at.
        integer sw = b.b0 > 127 ? b.b0 - 256 : b.b0;
        sw = sw * 0400 + b.b1;
        sw = sw * 0400 + b.b2;
        g->fontinfo[g->parambase[f]].sc = sw * 020 + b.b3 / 020;
      } else {
        g->fontinfo[g->parambase[f] + k - 1].sc = storescaled(Table::kParam);
      }
    }
    for (integer k = np + 1; k <= 7; ++k) g->fontinfo[g->parambase[f] + k - 1].sc = 0;

    // The font is in.
    g->fontparams[f] = np >= 7 ? np : 7;
    g->hyphenchar[f] = int16_t(intpar(defaulthyphencharcode));
    g->skewchar[f] = int16_t(intpar(defaultskewcharcode));
    // Turns the label from an offset in the program into an index into fontinfo.
    g->bcharlabel[f] = bchlabel < nl ? bchlabel + g->ligkernbase[f] : g->nonaddress;
    g->fontbchar[f] = uint16_t(bchar);
    g->fontfalsebchar[f] = uint16_t(bchar);
    // A boundary character that really exists in the font is replaced here by 256, which matches
    // no character.
    if (bchar <= ec && bchar >= bc && charinfo(bchar).b0 > 0) g->fontfalsebchar[f] = nonchar;
    g->fontname[f] = uint16_t(nom);
    g->fontarea[f] = uint16_t(aire);
    g->fontbc[f] = uint8_t(bc);
    g->fontec[f] = uint8_t(ec);
    g->fontglue[f] = null;
    // From here parameter k is at parambase + k. This must follow the loops above, which count
    // from 0: a slant stored at 500 is now found as 499 + 1.
    --g->parambase[f];
    g->fmemptr += words;
    g->fontptr = f;
    return f;
  } catch (const Bad&) {
    return badtfm(u, nom, aire, s, true);
  } catch (const ByteReader::Truncated& e) {
    return badtfm(u, nom, aire, s, true, e.what());
  }
}

}  // namespace TeXTFM
