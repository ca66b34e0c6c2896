// The images of picture specials: the bounding box of an EPS file; the
// picture of an EPS file (from a newer PDF file beside it, from the PICT
// 256 preview of its resource data, or converted to PDF by Ghostscript,
// with convert_eps 3 into a PDF file beside it, else into the process's
// private temporary folder kept there for the file's path and time); PDF
// files named directly; PICT and
// MacPaint files. A special's picture is kept twice: a 1-bit bitmap and,
// for PICT, EPS and PDF pictures, a colour image (the `gworld`), both at
// the special's hres and vres, so that the view and band printing can
// scale them to the picture's place on the page.
#pragma once
#include <cstdio>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/Painter.h"
#include "support/SpecialRecord.h"

namespace Pictures {

using Special::SpecialRecord;

// The four numbers of the first "%%BoundingBox:" comment in the first
// 4096 bytes of the file (with the value "(atend)", of the first such
// comment in the last 4096 bytes), each rounded to the nearest integer.
// A PDF file gives its page's size. False when there is none; a file that
// cannot be read is also reported, as the purpose says.
bool ReadBoundingBox(const std::string& name, int16_t vol, int32_t dir, int16_t& llx, int16_t& lly,
                     int16_t& urx, int16_t& ury, Special::Reporting how);
// The same of an EPS (or PDF) file open for reading, read from its start;
// the file is left at its start.
bool ReadBoundingBox(std::FILE* f, int16_t& llx, int16_t& lly, int16_t& urx, int16_t& ury, Special::Reporting how);

// The name of the picture made beside an EPS file (convert_eps 3): the
// figure's whole name with ".picture.pdf" added, a name no document's
// output takes (fig.eps and fig.ps each have their own).
std::string BuildPDFName(const std::string& name);

// The name, in the private temporary folder, of the PDF file converted
// from the EPS file at `path` with the given modification time (in
// nanoseconds) and size: another file, or the same file changed, gets
// another name. Empty when there is no temporary folder.
std::string TempPDFName(const std::string& path, int64_t mtimeNs, int64_t size);

// What a picture is made for, and its resolution while printing: the
// picture is made at the image resolution of the configuration while
// viewing, else (printing, or an image resolution of 0) at hres by vres.
struct Target {
  int hres = 0, vres = 0;
  Special::Purpose purpose = Special::Purpose::kViewing;
  // Problems are not reported while viewing (the session's switch).
  bool ignorebad = false;
  // The folders (real paths) the document may read from. The files found
  // beside a figure without the document naming them (a newer PDF file,
  // resource data in "._NAME") are read only where a name of the
  // document could lead, or where no link leads elsewhere.
  std::vector<std::string> roots{};
  Special::Reporting Report() const { return {purpose, ignorebad}; }
};

// The picture makers. Each works on the special's file (filename, vol,
// dirid), reports problems as the special parser does (Special::Error4
// as the target says), and fills bitmap, gworld, hres and vres.
// An EPS or PDF file; true when a picture was made. PDF renderings are
// kept in memory for the next time the page is shown.
bool GetEPSFImage(SpecialRecord& s, const Target& target);
// A PICT file, trimmed to its ink.
void GetPICTImage(SpecialRecord& s, const Target& target);
// The same for a PICT file already read whole (`data`, its 512-byte header
// included), the colour image of `depth` bits a pixel (1 or 32). The
// filename only names the picture in messages.
void MakePICTImage(SpecialRecord& s, const std::vector<uint8_t>& data, const Target& target, int depth);
// A MacPaint file (576 by 720 pixels at 72 per inch), trimmed to its ink.
void GetPNTGImage(SpecialRecord& s, Special::Reporting how);
// Cuts bitmap and gworld to the box of the bitmap's black pixels; with
// none, the picture becomes empty.
void FindMinimalBox(SpecialRecord& s);

// Draws the special's picture into `r` (local coordinates of the painter):
// the colour image in black where it is not white, else the bitmap in
// `mode` in the painter's foreground colour. False when the special has
// no image. The view and band printing both draw pictures through this.
bool DrawPicture(Platform::Painter& p, const SpecialRecord& s, const Platform::Rect& r, int16_t mode);

// Forgets the PDF renderings kept in memory.
void ClearCache();

}  // namespace Pictures
