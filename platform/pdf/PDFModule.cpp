// The PDF module: the first page of a PDF file measured and rendered with
// poppler's page renderer.
#include "platform/pdf/PDFModule.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

// PDF lengths are in points, so a page 612 points wide at 300 pixels per inch comes to 612 * 300 /
// 72 = 2550 pixels.
constexpr double kPointsPerInch = 72.0;
constexpr uint32_t kWhitePaper = 0xFFFFFFFF;
constexpr uint32_t kOpaque = 0xFF000000;

// The renderer's complaints about damaged files would go to standard
// error; the caller reports the failure in its own words instead.
void Quiet(const std::string&, void*) {}

// The 0 it returns is the entries' failure answer, so a caller can return this call directly. With
// errorSize 0 the buffer is not touched.
int Fail(const char* why, char* error, size_t errorSize) {
  if (errorSize > 0) {
    std::strncpy(error, why, errorSize - 1);
    // strncpy writes no ending zero when it cuts: with errorSize 8, seven characters are kept and
    // the zero goes into error[7].
    error[errorSize - 1] = '\0';
  }
  return 0;
}

// Members are destroyed in reverse order, so the page goes before the document it was made from;
// keep them declared this way.
struct Loaded {
  std::unique_ptr<poppler::document> doc;
  std::unique_ptr<poppler::page> page;
};

// Null means success, with both members of `l` set; otherwise the result is a string literal,
// which nobody frees.
const char* Load(const char* path, Loaded& l) {
  static bool silenced = false;
  if (!silenced) {
    // Set before the first load, since opening a damaged file can already raise complaints.
    poppler::set_debug_error_function(Quiet, nullptr);
    silenced = true;
  }
  l.doc.reset(poppler::document::load_from_file(path));
  if (!l.doc) return "not a PDF file that can be read";
  if (l.doc->is_locked()) return "the PDF file is locked with a password";
  if (l.doc->pages() < 1) return "the PDF file has no pages";
  l.page.reset(l.doc->create_page(0));
  if (!l.page) return "the first page of the PDF file cannot be read";
  return nullptr;
}

// The page's crop box, turned as the page is shown.
void Size(const poppler::page& page, double& width, double& height) {
  poppler::rectf box = page.page_rect(poppler::crop_box);
  width = std::fabs(box.width());
  height = std::fabs(box.height());
  auto o = page.orientation();
  // A 612 x 792 box on a landscape or seascape page is reported as 792 x 612.
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(width, height);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KxPDFPageSize(const char* path, double* width,
                                                                    double* height, char* error,
                                                                    size_t errorSize) {
  Loaded l;
  if (const char* why = Load(path, l)) return Fail(why, error, errorSize);
  Size(*l.page, *width, *height);
  // Written as negated comparisons so that NaN fails too. The sizes have already been stored by
  // then, even when the answer is 0.
  if (!(*width > 0) || !(*height > 0)) return Fail("the PDF file's page is empty", error, errorSize);
  return 1;
}

extern "C" __attribute__((visibility("default"))) int KxPDFRender(const char* path, double xres, double yres,
                                                                  int maxSide, KxPDFPixels pixels,
                                                                  void* context, char* error,
                                                                  size_t errorSize) {
  Loaded l;
  if (const char* why = Load(path, l)) return Fail(why, error, errorSize);
  double width, height;
  Size(*l.page, width, height);
  double w = width * xres / kPointsPerInch, h = height * yres / kPointsPerInch;
  // Tested before rendering, so that an oversized page never costs an image.
  if (!(w >= 1) || !(h >= 1) || w > maxSide || h > maxSide)
    return Fail("the PDF file's page cannot be shown at this size", error, errorSize);
  poppler::page_renderer r;
  r.set_render_hint(poppler::page_renderer::antialiasing);
  r.set_render_hint(poppler::page_renderer::text_antialiasing);
  r.set_paper_color(kWhitePaper);
  r.set_image_format(poppler::image::format_argb32);
  poppler::image img = r.render_page(l.page.get(), xres, yres);
  // The image's real size is tested again because the renderer does its own rounding to whole
  // pixels. The copy below reads 32-bit pixels, so another format must stop here.
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0 || img.width() > maxSide ||
      img.height() > maxSide || img.format() != poppler::image::format_argb32)
    return Fail("the PDF file's page could not be rendered", error, errorSize);
  size_t stride = 0;
  uint32_t* out = pixels(context, img.width(), img.height(), &stride);
  if (out == nullptr) return Fail("not enough memory for the PDF file's page", error, errorSize);
  const char* data = img.const_data();
  for (int y = 0; y < img.height(); ++y) {
    // Source rows are stepped in bytes, the caller's rows in pixels.
    const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(img.bytes_per_row()));
    uint32_t* dst = out + size_t(y) * stride;
    // On white paper every pixel is opaque: the colour is the pixel's low
    // 24 bits whatever the alpha byte says.
    for (int x = 0; x < img.width(); ++x) dst[x] = src[x] | kOpaque;
  }
  return 1;
}
