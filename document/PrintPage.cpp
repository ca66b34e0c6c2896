#include "document/PrintPage.h"

#include <charconv>
#include <cmath>
#include <set>

#include "platform/Maths.h"

namespace Platform {

void PrintPort::DrawImage(const Image& image, const Rect& srcRect, const PrintRect& dst) {
  Rect src;
  if (!pdf_ || !SectRect(srcRect, image.Bounds(), src)) return;
  Op op;
  op.kind = Op::kImage;
  op.rect = dst;
  op.imageObject = pdf_->AddImage(image, src);
  ops_.push_back(op);
}

void PrintPort::FillRect(const PrintRect& r, Colour c) {
  Op op;
  op.kind = Op::kFill;
  op.rect = r;
  op.colour = c;
  ops_.push_back(op);
}

void PrintPort::DrawText(double h, double v, double size, std::string_view text) {
  Op op;
  op.kind = Op::kText;
  op.rect = {v, h, v, h};
  op.size = size;
  op.text = text;
  ops_.push_back(op);
}

bool PrintPort::CanEmbed(const OutlineFace& face) { return pdf_ && pdf_->CanEmbed(face.Path()); }

bool PrintPort::DrawGlyph(OutlineFace& face, unsigned index, const std::string& name, double h, double v,
                          double size, const GlyphShape* shape, Colour c, double advance) {
  if (!pdf_) return false;
  PDFDocument::GlyphRef ref = pdf_->OutlineGlyph(face, index, name);
  if (ref.font < 0) return false;
  // The face's slant and extension first, then the shape.
  const FaceTransform& t = face.Transform();
  const GlyphShape s = shape ? *shape : GlyphShape{};
  Op& op = ops_.emplace_back();
  op.kind = Op::kGlyph;
  op.rect = {v - size * s.dy, h + size * s.dx, 0, 0};
  op.colour = c;
  op.font = ref.font;
  op.code = ref.code;
  op.advance = ref.advance;
  op.a = size * s.sx * t.extend;
  op.c = size * s.sx * t.slant;
  op.d = size * s.sy;
  op.pixels = advance;
  return true;
}

void PrintPort::DrawBitmapGlyph(const void* font, uint8_t code, const Image& image, int xoffset, int yoffset,
                                double advance, double h, double v, double scale, Colour c) {
  if (!pdf_) return;
  PDFDocument::GlyphRef ref = pdf_->BitmapGlyph(font, code, image, xoffset, yoffset, advance);
  Op op;
  op.kind = Op::kGlyph;
  op.rect = {v, h, 0, 0};
  op.colour = c;
  op.font = ref.font;
  op.code = ref.code;
  op.advance = ref.advance;
  op.a = op.d = scale;
  op.c = 0;
  ops_.push_back(op);
}

void PrintPort::Start(PDFDocument* pdf) {
  ops_.clear();
  links_.clear();
  anchors_.clear();
  pdf_ = pdf;
  originH_ = originV_ = 0;
}

namespace {

// The content of a page: glyphs gathered into text objects, runs of
// glyphs on one base line in one font shown by one TJ operator with
// only the corrections that their widths do not give; the fill colour
// set only when it changes. An outline glyph whose advance on the page is
// known is set in a sized font whose widths are those advances in whole
// thousandths of an em, so that within a word the corrections are
// rare; every glyph stands where the corrections alone would put it
// (whole thousandths of an em from the run's start, rounded), so the
// page looks the same whatever the widths.
class PageContent {
 public:
  PageContent(double height, double sx, double sy, PDFDocument& pdf, std::set<int>& fonts)
      : height_(height), sx_(sx), sy_(sy), pdf_(pdf), fonts_(fonts) {}
  std::string& Text() {
    EndText();
    return c_;
  }
  void Colour(Platform::Colour colour) {
    if (colour == colour_) return;
    EndRun();
    colour_ = colour;
    Nums(c_, {RedOf(colour) / 255.0, GreenOf(colour) / 255.0, BlueOf(colour) / 255.0});
    c_ += "rg\n";
  }
  // Text of the old kind sets black, in its own font.
  void Black() {
    colour_ = kBlack;
    font_ = -1;
  }
  void Glyph(const PrintPort::Op& op) {
    Colour(op.colour);
    const double a = op.a * sx_, c = op.c * sx_, d = op.d * sy_;
    const double x = op.rect.left * sx_, y = height_ - op.rect.top * sy_;
    if (!inText_) {
      c_ += "BT\n";
      inText_ = true;
    }
    // The glyph's width as the text gives it: a sized font's when its
    // advance on the page is known, else its font's own.
    int font = op.font;
    double width = op.advance * kThousand;
    if (op.pixels > 0 && a != 0) {
      if (op.font != sizedOver_ || a != sizedAt_) {
        sizedOver_ = op.font, sizedAt_ = a;
        sized_ = pdf_.SizedFont(op.font, a);
      }
      font = sized_;
      width = pdf_.SizedWidth(font, op.code, RoundHalfAway(op.pixels * sx_ / a * kThousand));
    }
    bool same = run_ && a != 0 && font == font_ && a == a_ && c == cm_ && d == d_ && std::fabs(y - y_) < kSameLine;
    // The glyph's bytes in the run's array, added at once: a correction
    // before it when one is needed, then its code in a string.
    char bytes[kGlyphBytes];
    char* at = bytes;
    if (same) {
      // The glyph's place in whole thousandths of an em from the run's
      // start: its font's own widths and the correction rounded to a
      // thousandth that brings them nearest the glyph's point (next_
      // follows them). The text says how far that is from where the
      // widths it gives leave the last glyph.
      double adjust = RoundHalfAway((next_ - x) / a * kThousand);
      next_ -= adjust * a / kThousand;
      place_ += ownWidth_ - adjust;
      double correction = written_ - place_;
      if (std::fabs(correction) >= PDFDocument::kNumHalfUnit) {
        if (inString_) *at++ = ')';
        inString_ = false;
        // Whole thousandths as a rule (the fonts' widths are whole).
        if (std::fabs(correction) < kInlineRound && double(int64_t(correction)) == correction) {
          at = std::to_chars(at, bytes + sizeof bytes, int64_t(correction)).ptr;
        } else {
          array_.append(bytes, at);
          at = bytes;
          PDFDocument::AppendNum(array_, correction);
        }
        *at++ = ' ';
      }
    } else {
      EndRun();
      if (font != font_) {
        font_ = font;
        fonts_.insert(font);
        c_ += PDFDocument::FontResource(font);
        c_ += " 1 Tf\n";
      }
      a_ = a, cm_ = c, d_ = d, y_ = y;
      Nums(c_, {a, 0, c, d, x, y});
      c_ += "Tm\n";
      run_ = true;
      next_ = x;
      place_ = 0;
    }
    written_ = place_ + width;
    ownWidth_ = RoundHalfAway(op.advance * kThousand * PDFDocument::kNumScale) / PDFDocument::kNumScale;
    next_ += op.advance * a;
    if (!inString_) {
      *at++ = '(';
      inString_ = true;
      ++strings_;
    }
    const uint8_t code = op.code;
    if (code == '(' || code == ')' || code == '\\') {
      *at++ = '\\';
      *at++ = char(code);
    } else if (code < ' ' || code >= 127) {
      *at++ = '\\';
      *at++ = char('0' + (code >> 6));
      *at++ = char('0' + ((code >> 3) & 7));
      *at++ = char('0' + (code & 7));
    } else {
      *at++ = char(code);
    }
    array_.append(bytes, at);
  }

 private:
  static constexpr double kThousand = 1000;
  // Room for a glyph's bytes: a correction of up to 20 characters, its
  // blank, the string's ends and an escaped code.
  static constexpr size_t kGlyphBytes = 32;
  // Halves away from zero, as Maths::Round, inline for the adjustments
  // between glyphs (small numbers; others go to the library).
  static constexpr double kInlineRound = 1e15;
  static double RoundHalfAway(double x) {
    if (!(std::fabs(x) < kInlineRound)) return Maths::Round(x);
    double t = double(int64_t(x));
    if (std::fabs(x - t) >= 0.5) t += x < 0 ? -1 : 1;
    return t;
  }
  // Base lines closer than this (points) are one.
  static constexpr double kSameLine = 0.0001;
  // Numbers, each followed by a blank.
  static void Nums(std::string& out, std::initializer_list<double> xs) {
    for (double x : xs) {
      PDFDocument::AppendNum(out, x);
      out += ' ';
    }
  }
  void CloseString() {
    if (!inString_) return;
    array_ += ')';
    inString_ = false;
  }
  void EndRun() {
    if (!run_) return;
    CloseString();
    if (strings_ == 1 && array_.front() == '(') {
      c_ += array_;
      c_ += " Tj\n";
    } else {
      c_ += '[';
      c_ += array_;
      c_ += "] TJ\n";
    }
    array_.clear();
    strings_ = 0;
    run_ = false;
  }
  void EndText() {
    EndRun();
    if (inText_) c_ += "ET\n";
    inText_ = false;
  }

  std::string c_, array_;
  double height_, sx_, sy_;
  Platform::Colour colour_ = kBlack;
  bool inText_ = false, run_ = false, inString_ = false;
  int strings_ = 0;
  int font_ = -1;
  double a_ = 0, cm_ = 0, d_ = 0, y_ = 0, next_ = 0;
  // In thousandths of an em from the run's start: the last glyph's place,
  // where the text's widths leave the next glyph, and the last glyph's
  // width in its font.
  double place_ = 0, written_ = 0, ownWidth_ = 0;
  PDFDocument& pdf_;
  std::set<int>& fonts_;
  // The sized font of the last glyph: the font and size it is made for.
  int sizedOver_ = -1, sized_ = -1;
  double sizedAt_ = 0;
};

}  // namespace

void PrintPort::WritePage(const PageFormat& format) {
  // Page pixels to points, y upwards, and the scale of Page Setup about
  // the paper's top-left corner.
  const double width = format.Width(), height = format.Height();
  const double sx = kPointsPerInch / format.hRes, sy = kPointsPerInch / format.vRes;
  const double scale = format.scale / 100;
  std::vector<int> images;
  std::set<int> fonts;
  PageContent page(height, sx, sy, *pdf_, fonts);
  auto n = [](double x) { return PDFDocument::Num(x); };
  if (scale != 1) page.Text() += n(scale) + " 0 0 " + n(scale) + " 0 " + n(height * (1 - scale)) + " cm\n";
  for (const PrintPort::Op& op : ops_) {
    const PrintRect& r = op.rect;
    double x = r.left * sx, y = height - r.bottom * sy;
    double w = (r.right - r.left) * sx, h = (r.bottom - r.top) * sy;
    switch (op.kind) {
      case Op::kImage:
        page.Colour(kBlack);  // the ink of a one-bit image
        page.Text() += "q " + n(w) + " 0 0 " + n(h) + " " + n(x) + " " + n(y) + " cm /Im" +
                       std::to_string(op.imageObject) + " Do Q\n";
        images.push_back(op.imageObject);
        break;
      case Op::kFill:
        page.Colour(op.colour);
        page.Text() += n(x) + " " + n(y) + " " + n(w) + " " + n(h) + " re f\n";
        break;
      case Op::kText:
        page.Text() += "BT 0 g /F1 " + n(op.size * sy) + " Tf " + n(x) + " " + n(y) + " Td " +
                       PDFDocument::StringLiteral(op.text) + " Tj ET\n";
        page.Black();
        fonts.insert(PDFDocument::kCourier);
        break;
      case Op::kGlyph:
        page.Glyph(op);
        break;
    }
  }
  // Links and anchors in points, under the same scale as the drawing.
  auto x = [&](double h) { return h * sx * scale; };
  auto y = [&](double v) { return height - v * sy * scale; };
  std::vector<PDFDocument::Link> links;
  for (const PageLink& l : links_)
    links.push_back({x(l.rect.left), y(l.rect.bottom), x(l.rect.right), y(l.rect.top), l.target});
  std::vector<PDFDocument::Anchor> anchors;
  for (const PageAnchor& a : anchors_) anchors.push_back({a.name, x(a.h), y(a.v)});
  const std::string& c = page.Text();
  pdf_->AddPage(width, height, c, images, fonts, links, anchors);
  ops_.clear();
  links_.clear();
  anchors_.clear();
}

}  // namespace Platform
