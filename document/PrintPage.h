// The page of a drawn document being printed: what the program draws on
// it (images, filled rectangles, lines of text, outline and bitmap
// glyphs, links and anchors) is recorded, and becomes the content of a
// page of a PDF file in which the glyphs are text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/PDF.h"
#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/PageFormat.h"
#include "platform/Types.h"

namespace Platform {

// What the page of a drawn document records.
class PrintPort {
 public:
  // Copies srcRect of an image (its pixels) into dstRect of the page.
  void DrawImage(const Image& image, const Rect& srcRect, const PrintRect& dst);
  // A rectangle filled with a colour.
  void FillRect(const PrintRect& r, Colour c);
  // A line of text (MacRoman bytes) in the fixed-width Courier, its base
  // line at (h, v), `size` in page pixels.
  void DrawText(double h, double v, double size, std::string_view text);
  // Whether glyphs of an outline face can go into the page as text (its
  // file is a Type 1 font that the PDF file can embed).
  bool CanEmbed(const OutlineFace& face);
  // An outline glyph (by its index and PostScript name) as text, its
  // origin at (h, v), `size` page pixels an em, set as the face sets its
  // glyphs and in a shape when one is given; false when it cannot be.
  // `advance`, when not 0, is how far right of it the page sets the next
  // glyph (page pixels), which the text then takes as the glyph's width.
  bool DrawGlyph(OutlineFace& face, unsigned index, const std::string& name, double h, double v, double size,
                 const GlyphShape* shape, Colour c, double advance = 0);
  // A bitmap glyph: code `code` of the bitmap font `font` (any pointer
  // that stays the same for the font), its image's set bits ink, its
  // top-left pixel `xoffset` pixels left of and `yoffset` above (h, v);
  // `advance` and the image in pixels `scale` page pixels wide.
  void DrawBitmapGlyph(const void* font, uint8_t code, const Image& image, int xoffset, int yoffset,
                       double advance, double h, double v, double scale, Colour c);
  // A hypertext link of the page: its box in page pixels and its target
  // (a URI, or "#name" for a named anchor); and a named anchor at a page
  // point. A PDF file keeps them as link annotations and destinations.
  void AddLink(const PrintRect& r, const std::string& target) { links_.push_back({r, target}); }
  void AddAnchor(const std::string& name, double h, double v) { anchors_.push_back({name, h, v}); }
  // The origin of PostScript data on the page: page pixels right of and
  // below the paper's top-left corner that PostScript's origin moves by.
  void SetOrigin(double h, double v) { originH_ = h, originV_ = v; }
  double OriginH() const { return originH_; }
  double OriginV() const { return originV_; }

  struct Op {
    enum Kind { kImage, kFill, kText, kGlyph } kind = kImage;
    PrintRect rect;  // a glyph's origin at (left, top)
    Colour colour = kBlack;
    int imageObject = 0;
    double size = 0;
    std::string text;
    // A glyph: its font and code in the PDF file, its advance in text
    // space units and the text space in page pixels (x' = a x + c y,
    // y' = d y, y upwards).
    int font = -1;
    uint8_t code = 0;
    double advance = 0, a = 1, c = 0, d = 1;
    double pixels = 0;  // an outline glyph's advance on the page, 0 when not known
  };
  const std::vector<Op>& Ops() const { return ops_; }

 private:
  friend class PrintSession;
  // A new page, drawn into `pdf` (none for a PostScript document).
  void Start(PDFDocument* pdf);
  // The page's content into its PDF file: page pixels to points, y
  // upwards, under the format's scale about the paper's top-left corner.
  void WritePage(const PageFormat& format);
  PDFDocument* pdf_ = nullptr;
  std::vector<Op> ops_;
  struct PageLink {
    PrintRect rect;
    std::string target;
  };
  struct PageAnchor {
    std::string name;
    double h = 0, v = 0;
  };
  std::vector<PageLink> links_;
  std::vector<PageAnchor> anchors_;
  double originH_ = 0, originV_ = 0;
};

}  // namespace Platform
