/*
 * Writes a PDF front to back into an open stream and notes the offset of each object for the table
 * at the end. The constructor writes the header and the info object; AddImage returns an object
 * number that AddPage takes in its list; Finish comes last and writes the shared objects, the
 * cross-reference table and the trailer. A failed write or compression clears ok_, and the caller
 * learns of it from Finish. The stream is not closed here.
 */
#include "platform/PDF.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/Modules.h"

namespace Platform {

namespace {

// The data compressed in zlib's format; nothing when it cannot be.
std::optional<std::string> Deflate(const std::string& data) {
  const KxRaster* raster = Raster();
  if (!raster) return std::nullopt;
  size_t size = raster->deflateBound(data.size());
  std::string out(size, '\0');
  // `size` goes in as the room in `out` and is read back as the packed length.
  if (!raster->deflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                       reinterpret_cast<uint8_t*>(out.data()), &size))
    return std::nullopt;
  out.resize(size);
  return out;
}

// The pixels of an image as PDF samples: one-bit images stay one bit
// (set bits black), images of gray levels one byte a pixel, others RGB.
struct Samples {
  std::string data;
  const char* colourSpace;
  int bits;
  bool invert;  // a set bit is black
};

// `r` must lie inside the image: the one-bit and gray paths read rows without a range check.
Samples SamplesOf(const Image& image, const Rect& r) {
  Samples s;
  int w = RectWidth(r), h = RectHeight(r);
  if (image.depth() == 1) {
    s = {{}, "/DeviceGray", 1, true};
    // PDF rows end on a whole byte while the image's are padded to 32 bits, so rows are copied one
    // at a time.
    size_t rowBytes = size_t(w + 7) / 8;
    s.data.assign(rowBytes * size_t(h), '\0');
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = image.Row(r.top + y);
      char* out = s.data.data() + size_t(y) * rowBytes;
      if (r.left % 8 == 0) {
        for (size_t k = 0; k < rowBytes; ++k) out[k] = char(row[size_t(r.left / 8) + k]);
        // Clears the bits past the width: with w = 10 the last byte is masked by 0xC0.
        if (w % 8) out[rowBytes - 1] = char(uint8_t(out[rowBytes - 1]) & uint8_t(0xFF << (8 - w % 8)));
      } else {
        for (int x = 0; x < w; ++x) {
          int sx = r.left + x;
          // Moves each bit to its new place: with r.left = 3, pixel 0 is read with mask 0x10 and
          // stored with 0x80.
          if (row[sx >> 3] & (0x80 >> (sx & 7))) out[x >> 3] = char(uint8_t(out[x >> 3]) | (0x80 >> (x & 7)));
        }
      }
    }
    return s;
  }
  if (image.depth() == 8 && image.GrayPalette()) {
    s = {{}, "/DeviceGray", 8, false};
    s.data.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      s.data.append(reinterpret_cast<const char*>(image.Row(r.top + y)) + r.left, size_t(w));
    return s;
  }
  s = {{}, "/DeviceRGB", 8, false};
  s.data.reserve(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Colour c = image.Get(r.left + x, r.top + y);
      s.data += char(RedOf(c));
      s.data += char(GreenOf(c));
      s.data += char(BlueOf(c));
    }
  return s;
}

}  // namespace

PDFDocument::PDFDocument(std::FILE* f, const std::string& title) : f_(f) {
  // Binary bytes in the comment tell readers the file is not plain text.
  Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // Numbers 1..kInfo are reserved for the fixed objects, so NewObject starts at kInfo + 1 and
  // pages can name kPages and kFont before Finish writes them.
  offsets_.assign(kInfo, 0);
  BeginObject(kInfo);
  Put("<< /Title " + StringLiteral(title) + " /Producer (Kxset) >>\nendobj\n");
}

std::string PDFDocument::StringLiteral(const std::string& bytes) {
  std::string out = "(";
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    // A PDF reader takes a bare carriage return in a string for a line feed, so it is written as
    // an escape.
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + ")";
}

// PDF has no exponent notation, hence the fixed format: 12.5 prints as "12.5000" and is cut to
// "12.5", and 3 ends as "3". Tiny values are answered first, or -0.00001 would come out as "-0".
std::string PDFDocument::Num(double x) {
  if (std::fabs(x) < 0.00005) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", x);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Offsets come from pos_, so output sent to f_ around this method would put the later ones wrong.
void PDFDocument::Put(const std::string& s) {
  if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f_) != s.size()) ok_ = false;
  pos_ += long(s.size());
}

int PDFDocument::NewObject() {
  offsets_.push_back(0);
  // Object numbers start at 1, so the size after the push is the new number and object n has its
  // offset at n - 1.
  return int(offsets_.size());
}

void PDFDocument::BeginObject(int n) {
  offsets_[size_t(n - 1)] = pos_;
  Put(std::to_string(n) + " 0 obj\n");
}

void PDFDocument::WriteStream(int n, const std::string& dict, const std::string& data) {
  // Packed before the object begins, because its length stands in the dictionary ahead of the
  // data.
  std::optional<std::string> packed = Deflate(data);
  BeginObject(n);
  if (!packed) {
    ok_ = false;
    packed = data;
  }
  Put("<< " + dict + " /Filter /FlateDecode /Length " + std::to_string(packed->size()) + " >>\nstream\n");
  Put(*packed);
  Put("\nendstream\nendobj\n");
}

int PDFDocument::AddImage(const Image& image, const Rect& srcRect) {
  Samples s = SamplesOf(image, srcRect);
  int n = NewObject();
  std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(RectWidth(srcRect)) +
                     " /Height " + std::to_string(RectHeight(srcRect)) + " /ColorSpace " +
                     s.colourSpace + " /BitsPerComponent " + std::to_string(s.bits);
  // In DeviceGray a 1 is white, but a set bit in the image is black; this array swaps the two.
  if (s.invert) dict += " /Decode [1 0]";
  WriteStream(n, dict, s.data);
  return n;
}

void PDFDocument::AddPage(double widthPt, double heightPt, const std::string& content,
                          const std::vector<int>& images) {
  // Objects cannot nest, so the content stream is written out in full before the page that refers
  // to it.
  int contents = NewObject();
  WriteStream(contents, "", content);
  int page = NewObject();
  BeginObject(page);
  std::string res = "<< /Font << /F1 " + std::to_string(kFont) + " 0 R >>";
  if (!images.empty()) {
    res += " /XObject <<";
    // An image is named after its object number, so the content must call object 7 "/Im7".
    for (int im : images) res += " /Im" + std::to_string(im) + " " + std::to_string(im) + " 0 R";
    res += " >>";
  }
  res += " >>";
  Put("<< /Type /Page /Parent " + std::to_string(kPages) + " 0 R /MediaBox [0 0 " + Num(widthPt) +
      " " + Num(heightPt) + "] /Resources " + res + " /Contents " + std::to_string(contents) +
      " 0 R >>\nendobj\n");
  pages_.push_back(page);
}

bool PDFDocument::Finish() {
  BeginObject(kFont);
  Put("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /MacRomanEncoding >>\nendobj\n");
  BeginObject(kPages);
  std::string kids;
  for (int p : pages_) kids += (kids.empty() ? "" : " ") + std::to_string(p) + " 0 R";
  Put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
      " >>\nendobj\n");
  BeginObject(kCatalog);
  Put("<< /Type /Catalog /Pages " + std::to_string(kPages) + " 0 R >>\nendobj\n");
  // The trailer must give the place where the table starts, so it is taken before the table is
  // written.
  long xref = pos_;
  // Entry 0 is the head of the free list that the format asks for, which is why the count is one
  // more than the objects.
  Put("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
  for (long off : offsets_) {
    char line[32];
    // Each entry must be exactly 20 bytes, as readers find them by multiplication: 10 digits, a
    // space, 5 digits, a space, "n", a space and the newline.
    std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
    Put(line);
  }
  Put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
      std::to_string(kCatalog) + " 0 R /Info " + std::to_string(kInfo) + " 0 R >>\nstartxref\n" +
      std::to_string(xref) + "\n%%EOF\n");
  // Buffered bytes may fail to reach the file only now, so the flush is part of the result.
  return ok_ && std::fflush(f_) == 0;
}

}  // namespace Platform
