/*
 * Measures and renders the first page of a PDF file through two entries looked up in a separately
 * loaded module. Both public functions fetch the shared Module first, give its error when the
 * entry is null, and otherwise pass a fixed buffer that becomes the reason if the call fails.
 */
#include "platform/PDFRenderer.h"

#include <dlfcn.h>

#include <new>

#include "platform/Modules.h"
#include "platform/pdf/PDFModule.h"

namespace Platform {

namespace {

// The module's entries, looked up once.
struct Module {
  KxPDFPageSizeEntry pageSize = nullptr;
  KxPDFRenderEntry render = nullptr;
  std::string error;
};

// The static is filled on the first call and kept, so a failed load is not tried again and later
// callers get the same error.
const Module& PDFModule() {
  static Module m = [] {
    Module found;
    void* handle = LoadModule(kPDFModule, "PDF", found.error);
    if (!handle) return found;
    found.pageSize = reinterpret_cast<KxPDFPageSizeEntry>(dlsym(handle, kPDFPageSizeSymbol));
    found.render = reinterpret_cast<KxPDFRenderEntry>(dlsym(handle, kPDFRenderSymbol));
    if (!found.pageSize || !found.render) found.error = "the PDF module has no entries";
    return found;
  }();
  return m;
}

// The callback that gives the renderer its pixels. A std::exception from making the image becomes
// null here instead of passing through the module's frames; the stride counts pixels, not bytes.
uint32_t* ImagePixels(void* context, int width, int height, size_t* stride) {
  auto* out = static_cast<Image*>(context);
  try {
    *out = Image(width, height, 32);
  } catch (const std::exception&) {
    return nullptr;
  }
  *stride = out->rowBytes() / sizeof(Colour);
  return out->Row32(0);
}

}  // namespace

bool PDFPageSize(const std::string& path, double& width, double& height, std::string& error) {
  const Module& m = PDFModule();
  if (!m.pageSize) {
    error = m.error;
    return false;
  }
  char why[kModuleErrorBytes] = {};
  if (m.pageSize(path.c_str(), &width, &height, why, sizeof why)) return true;
  error = why;
  return false;
}

bool RenderPDF(const std::string& path, double xres, double yres, Image& out, std::string& error) {
  const Module& m = PDFModule();
  if (!m.render) {
    error = m.error;
    return false;
  }
  char why[kModuleErrorBytes] = {};
  if (m.render(path.c_str(), xres, yres, Image::kMaxSide, ImagePixels, &out, why, sizeof why)) return true;
  error = why;
  return false;
}

}  // namespace Platform
