// PDF pages as pixels: the first page of a PDF file measured and rendered
// into an image, for pictures that come as PDF files or are converted to
// them.
#pragma once
#include <string>

#include "platform/Image.h"

namespace Platform {

// The size of the first page of a PDF file in big points (its crop box,
// turned as the page is shown). False, with the reason, when the file is
// not a PDF file that can be shown.
bool PDFPageSize(const std::string& path, double& width, double& height, std::string& error);

// Renders the first page at xres by yres pixels per inch on white paper
// into a 32-bit image of the page's size at that resolution. False, with
// the reason, when the file cannot be shown or the image would have a side
// of more than Image::kMaxSide pixels.
bool RenderPDF(const std::string& path, double xres, double yres, Image& out, std::string& error);

}  // namespace Platform
