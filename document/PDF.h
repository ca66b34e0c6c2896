// A PDF file written as it grows: image objects go out as soon as they are
// added (Flate-compressed), each page's content stream when the page is
// done; the fonts, the page tree and the cross-reference table at the
// end. Text is set in fonts of two kinds: Type 1 font files embedded as
// subsets of the glyphs drawn, with a map to the characters the glyphs
// stand for (so that the text can be searched and copied), and Type 3
// fonts of bitmap glyphs, each glyph an image mask. The file holds no date
// or other varying data, so the same pages always give the same bytes.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Decimal.h"
#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/Types.h"

namespace Platform {

// The pixels of `r` in `image` packed a bit each, eight to a byte with the
// leftmost highest, each row padded to whole bytes with clear bits: a
// one-bit image's set bits as they are, darker than middle gray for
// other depths. As a PDF image mask, a set bit paints.
std::string PackedBits(const Image& image, const Rect& r);

class PDFDocument {
 public:
  // Writes into an open file (not owned); `title` and `producer` (the
  // program that writes it) go into the document information.
  PDFDocument(std::FILE* f, const std::string& title, const std::string& producer);
  ~PDFDocument();
  PDFDocument(const PDFDocument&) = delete;
  PDFDocument& operator=(const PDFDocument&) = delete;
  // srcRect of the image as an image object (a one-bit image as a mask
  // whose set bits paint); its object number.
  int AddImage(const Image& image, const Rect& srcRect);
  // A glyph as a font of the document sets it: the font's number (-1 for
  // none), the glyph's code there and its advance in text space units.
  struct GlyphRef {
    int font = -1;
    uint8_t code = 0;
    double advance = 0;
  };
  // Whether a Type 1 font file can be embedded (the file is read once).
  bool CanEmbed(const std::string& path);
  // The glyph `name` of a Type 1 font file, its index `index` in the
  // file's face, which stands for the character `unicode` (0 when
  // unknown). Text space units are ems.
  GlyphRef OutlineGlyph(const std::string& path, unsigned index, const std::string& name, uint32_t unicode);
  // The same for a glyph of an open face (its file and Unicode values
  // the face's), kept by face and index for the glyphs drawn again.
  GlyphRef OutlineGlyph(OutlineFace& face, unsigned index, const std::string& name);
  // The glyph `code` of the bitmap font `key`: the image's set bits are
  // ink, its top-left pixel `xoffset` pixels left of and `yoffset` pixels
  // above the glyph's origin; `advance` in pixels. Text space units are
  // pixels.
  GlyphRef BitmapGlyph(const void* key, uint8_t code, const Image& image, int xoffset, int yoffset,
                       double advance);
  // A font of the same glyphs and codes as the outline font `font`, for
  // text set at one size (`size`, any number that tells sizes apart)
  // whose glyphs advance by widths of their own: whole thousandths of an
  // em that put each next glyph where the page has it. SizedWidth gives
  // a code its width when it has none yet, and answers the width it has.
  int SizedFont(int font, double size);
  double SizedWidth(int sized, uint8_t code, double width);
  // The name a page's content gives a font ("/K3"); kCourier stands for
  // the text font /F1.
  static std::string FontResource(int font);
  static constexpr int kCourier = -1;
  // A link of a page: its box in points (y upwards) and its target, a
  // web address or other URI, or "#name" for a named place of the
  // document.
  struct Link {
    double left = 0, bottom = 0, right = 0, top = 0;
    std::string target;
  };
  // A named place of a page (a hypertext anchor): the point a link to it
  // shows at the window's top-left corner, in points.
  struct Anchor {
    std::string name;
    double x = 0, y = 0;
  };
  // A page of widthPt x heightPt points whose content stream draws the
  // given images (by object number) as /Im<number>, the given fonts by
  // their resource names and text in /F1, Courier in the MacRoman
  // encoding; its links become link annotations, its anchors named
  // destinations (the first of a name counts).
  void AddPage(double widthPt, double heightPt, const std::string& content, const std::vector<int>& images,
               const std::set<int>& fonts = {}, const std::vector<Link>& links = {},
               const std::vector<Anchor>& anchors = {});
  // The rest of the file; false when something could not be written.
  // A link to a place that no page names is left out of the file.
  bool Finish();
  // The links Finish left out: the place each named, and its page (from 1).
  struct MissingTarget {
    std::string name;
    int page = 0;
  };
  const std::vector<MissingTarget>& MissingTargets() const { return missing_; }
  // Why the first write that failed failed (an errno value), 0 when none
  // did or the system did not say.
  int WriteError() const { return writeError_; }

  // A PDF string literal of bytes, parentheses included.
  static std::string StringLiteral(const std::string& bytes);
  // A text string for a reader to show (the title): plain ASCII as it is,
  // other text as UTF-16 with its byte order mark.
  static std::string TextString(const std::string& text);
  // A number with at most four decimals and no exponent; AppendNum adds
  // it to a text.
  static std::string Num(double x) { return Decimal(x); }
  static void AppendNum(std::string& out, double x) { AppendDecimal(out, x); }
  static void AppendInt(std::string& out, int64_t n);

 private:
  int NewObject();
  void BeginObject(int n);
  void WriteStream(int n, const std::string& dict, const std::string& data, int level = kDeflateLevel);
  void Put(const std::string& s);

  struct Type1File;
  struct FontRecord;
  GlyphRef NamedGlyph(Type1File& file, const std::string& name, uint32_t unicode);
  void WriteType1File(Type1File& file);
  void WriteType1Font(const FontRecord& font, const Type1File& file);
  void WriteType3Font(const FontRecord& font);

  std::FILE* f_;
  long pos_ = 0;
  std::map<std::string, std::unique_ptr<Type1File>> files_;
  std::vector<Type1File*> usedFiles_;  // those with glyphs drawn, in the order first drawn
  std::string lastPath_;  // the file of the last outline glyph
  Type1File* lastFile_ = nullptr;
  static constexpr unsigned kMostIndexedGlyphs = 65536;
  std::unordered_map<const OutlineFace*, std::vector<GlyphRef>> faceGlyphs_;
  const OutlineFace* lastFace_ = nullptr;
  std::vector<GlyphRef>* lastFaceGlyphs_ = nullptr;
  std::vector<std::unique_ptr<FontRecord>> fonts_;
  std::map<const void*, int> bitmapFonts_;
  std::map<std::pair<int, double>, int> sized_;
  bool ok_ = true;
  int writeError_ = 0;
  std::vector<long> offsets_;  // of objects 1..
  std::vector<int> pages_;
  std::map<std::string, std::string> destinations_;  // name: page and place
  // The links of a page, whose annotations (an object the page refers to)
  // are written with the rest of the file, once every page's places are
  // known.
  struct PageLinks {
    int object = 0, page = 0;
    std::vector<Link> links;
  };
  std::vector<PageLinks> pageLinks_;
  std::vector<MissingTarget> missing_;
  void WriteLinks(const PageLinks& p);
  static constexpr int kCatalog = 1, kPages = 2, kFont = 3, kInfo = 4;
  // zlib's levels: the pages' content, written for every page, at a
  // faster level than the fonts and images (measured on pages of text:
  // level 3 takes 45 % of level 6's time for 14 % more bytes).
  static constexpr int kDeflateLevel = 6, kContentLevel = 3;

 public:
  // What Num rounds to 0, and the units of its last decimal.
  static constexpr double kNumHalfUnit = kDecimalHalfUnit;
  static constexpr double kNumScale = kDecimalScale;
};

}  // namespace Platform
