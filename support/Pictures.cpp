#include "support/Pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>
#include <vector>

#include "platform/GhostscriptRun.h"
#include "platform/Maths.h"
#include "platform/PDFRenderer.h"
#include "platform/PICT.h"
#include "platform/ResourceFile.h"
#include "platform/SafeOutput.h"
#include "platform/Windows.h"
#include "support/Config.h"
#include "support/DocumentFiles.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"

namespace Pictures {

namespace Maths = Platform::Maths;

namespace {

constexpr size_t kBoxBuffer = 4096;         // bytes searched for the box comment
constexpr size_t kMaxNumberChars = 16;       // bytes of one number of the box
constexpr double kMaxBoxValue = 32000.0;
constexpr size_t kPICTHeader = 512;          // the header before a PICT file's picture
constexpr size_t kMinPICTFile = 523;         // shorter files hold no picture
constexpr size_t kPaintHeader = 512;
constexpr int kPaintWidth = 576, kPaintHeight = 720, kPaintRowBytes = 72;
constexpr double kPaintRes = 72.0;
constexpr double kPointsPerInch = 72.0;
constexpr int kMaxSide = Platform::Image::kMaxSide;
// The most pixels one picture may take; larger ones are made at a lower
// resolution, as pictures with a side too long for the image are.
constexpr double kMaxPicturePixels = double(1 << 26);
constexpr size_t kCacheEntries = 8;
constexpr const char* kConvertScript = "kx-convert-eps";
// convert_eps: 3 writes the PDF file beside the EPS file, whose name must
// then fit the file system's names.
constexpr uint16_t kConvertBeside = 3;
constexpr size_t kMaxPDFName = NAME_MAX;
// A picture made beside a figure has a name of its own: the figure's
// whole name and this, so that it stands for no document's output.
constexpr const char* kMadePictureSuffix = ".picture.pdf";
// The preview an EPS file keeps in its resource data.
constexpr Platform::OSType kPICT = Platform::FourCC("PICT");
constexpr int16_t kPreviewID = 256;
// convert_eps 2 stores the converted picture as that preview.
constexpr uint16_t kConvertAndStore = 2;
constexpr const char* kPreviewName = "made by Kxset";

constexpr std::string_view kBoxComment = "%%BoundingBox:";
constexpr std::string_view kPDFMagic = "%PDF-";

// A PDF rendering kept for the next interpretation of the page: the file
// (with its time and size, so that a changed file is rendered anew), the
// resolution and depth it was made at, and the two images.
struct CacheEntry {
  std::string path;
  int64_t mtime = 0, size = 0;
  double hres = 0, vres = 0;
  int depth = 0;
  std::shared_ptr<const Platform::Image> gworld;
  std::shared_ptr<Platform::Image> bitmap;
};
std::list<CacheEntry> cache;  // the most recently used first

bool Blank(uint8_t c) { return c == ' ' || c == '\t'; }

// A whole token as a decimal real number.
bool TokenToReal(const std::string& t, double& v) {
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  // strtod also takes hexadecimal numbers, infinities and NaNs.
  for (char c : t)
    if (!(std::isdigit(uint8_t(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
      return false;
  return true;
}

bool ReadNumber(const std::vector<uint8_t>& buf, size_t& i, int16_t& n) {
  while (i < buf.size() && Blank(buf[i])) ++i;
  std::string t;
  while (i < buf.size() && buf[i] > ' ' && t.size() < kMaxNumberChars) t += char(buf[i++]);
  double v;
  if (!TokenToReal(t, v) || std::fabs(v) > kMaxBoxValue) return false;
  n = int16_t(Maths::LRound(v));
  return true;
}

size_t Find(const std::vector<uint8_t>& buf, size_t from, std::string_view what) {
  if (buf.size() < what.size()) return std::string::npos;
  for (size_t i = from; i + what.size() <= buf.size(); ++i)
    if (std::memcmp(buf.data() + i, what.data(), what.size()) == 0) return i;
  return std::string::npos;
}

bool ReadAt(std::FILE* f, long pos, size_t n, std::vector<uint8_t>& buf) {
  buf.assign(n, 0);
  return std::fseek(f, pos, SEEK_SET) == 0 && std::fread(buf.data(), 1, n, f) == n;
}

bool StartsWithMagic(const std::string& path, std::string_view magic) {
  std::FILE* f = FileIO::OpenRegular(path);
  if (f == nullptr) return false;
  char head[8] = {};
  bool ok = std::fread(head, 1, magic.size(), f) == magic.size() &&
            std::memcmp(head, magic.data(), magic.size()) == 0;
  std::fclose(f);
  return ok;
}

// Only a regular file no larger than a document's file may be is read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  struct stat st;
  std::FILE* f = FileIO::OpenRegular(path, nullptr, &st);
  if (f == nullptr) return false;
  if (uint64_t(st.st_size) > DocumentFiles::kMaxFileBytes) {
    std::fclose(f);
    return false;
  }
  data.clear();
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

struct FileTime {
  bool known = false;
  int64_t mtime = 0;  // nanoseconds
  int64_t size = 0;
};

FileTime TimeOf(const std::string& path) {
  struct stat st {};
  FileTime t;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return t;
  t.known = true;
  t.mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  t.size = int64_t(st.st_size);
  return t;
}

// A picture made from a figure carries the figure's modification time as
// its own, to the nanosecond: it is used only while the figure is as it
// was when the picture was made, and no other file (a document's own PDF
// output, a file the user put there) passes for it.
bool StampMade(const std::string& path, const FileTime& figure) {
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {time_t(figure.mtime / 1000000000), long(figure.mtime % 1000000000)}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool MadeFrom(const FileTime& picture, const FileTime& figure) {
  return picture.known && figure.known && picture.mtime == figure.mtime;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}
std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The depth of a picture's colour image: the screen's while viewing, so
// that a coloured figure shows its colours in the View window; for the
// printer's bands 1 when the configuration's pixmap depth is at most 1.
int ImageDepth(Special::Purpose purpose) {
  if (purpose == Special::Purpose::kViewing) return Platform::kScreenDepth;
  return Config::pixmapdepth <= 1 ? 1 : 32;
}

// The resolution a picture is made at.
void TargetResolution(const Target& t, double& h, double& v) {
  if (t.purpose == Special::Purpose::kPrinting || Config::imageres == 0) {
    h = t.hres, v = t.vres;
  } else {
    h = v = Config::imageres;
  }
}

// Halves both resolutions while the picture would have a side too long
// for an image, or too many pixels.
void FitResolution(double w, double ht, double fromH, double fromV, double& h, double& v) {
  for (;;) {
    double pw = w * h / fromH, ph = ht * v / fromV;
    if (Maths::LRound(pw) < kMaxSide && Maths::LRound(ph) < kMaxSide && pw * ph <= kMaxPicturePixels) return;
    h /= 2, v /= 2;
  }
}

// Makes the bitmap's rows for its bounds (white) and points the record's
// fields at them.
void AttachBitmap(SpecialRecord& s, std::shared_ptr<Platform::Image> bits) {
  s.bitmap.bits = std::move(bits);
  Platform::Image& img = *s.bitmap.bits;
  s.bitmap.top = s.bitmap.left = 0;
  s.bitmap.right = int16_t(img.width());
  s.bitmap.bottom = int16_t(img.height());
  s.bitmap.rowBytes = int16_t(img.rowBytes());
  s.bitmap.baseAddr = img.empty() ? nullptr : img.Row(0);
}

void DropPicture(SpecialRecord& s) {
  s.bitmap.bits.reset();
  s.bitmap.baseAddr = nullptr;
  s.gworld.reset();
}

void DebugSize(const SpecialRecord& s, const char* heading, double h, double v, int w, int ht) {
  if (!TermIO::debugmode) return;
  char line[96];
  TermIO::WriteString(std::string(heading) + s.filename);
  TermIO::WriteLn();
  std::snprintf(line, sizeof line, "hres=%.1f vres=%.1f size=%d by %d", h, v, w, ht);
  TermIO::WriteString(line);
  TermIO::WriteLn();
}

// Reduces a colour image to the 1-bit bitmap as the painter's copy does:
// a pixel darker than half is black.
std::shared_ptr<Platform::Image> OneBit(const Platform::Image& from) {
  auto bits = std::make_shared<Platform::Image>(from.width(), from.height(), 1);
  Platform::Painter p(bits.get());
  p.CopyBits(from, from.Bounds(), bits->Bounds(), Platform::srcCopy);
  return bits;
}

// ---- PDF files ----

CacheEntry* Cached(const std::string& path, const FileTime& t, double h, double v, int depth) {
  for (auto it = cache.begin(); it != cache.end(); ++it)
    if (it->path == path && it->mtime == t.mtime && it->size == t.size && it->hres == h &&
        it->vres == v && it->depth == depth) {
      cache.splice(cache.begin(), cache, it);
      return &cache.front();
    }
  return nullptr;
}

// Renders the PDF file into the special's colour image and bitmap at the
// picture resolution (ConvertPDFtoPICT and the bitmap made from it).
bool ConvertPDF(SpecialRecord& s, const std::string& path, const Target& target) {
  FileTime t = TimeOf(path);
  double h, v;
  TargetResolution(target, h, v);
  const int depth = ImageDepth(target.purpose);
  double wpt = 0, hpt = 0;
  std::string error;
  if (!Platform::PDFPageSize(path, wpt, hpt, error)) {
    LowLevel::Warning4("Could not import PDF file (error = ", error, "): ", s.filename);
    return false;
  }
  FitResolution(wpt, hpt, kPointsPerInch, kPointsPerInch, h, v);
  CacheEntry* hit = Cached(path, t, h, v, depth);
  if (hit == nullptr) {
    Platform::Image colour;
    try {
      if (!Platform::RenderPDF(path, h, v, colour, error)) {
        LowLevel::Warning4("Could not import PDF file (error = ", error, "): ", s.filename);
        return false;
      }
    } catch (const std::bad_alloc&) {
      LowLevel::Warning4("Not enough memory to create bitmap for file: ", s.filename, "", "");
      return false;
    }
    CacheEntry e{path, t.mtime, t.size, h, v, depth, nullptr, OneBit(colour)};
    if (depth == 1)
      e.gworld = e.bitmap;
    else
      e.gworld = std::make_shared<const Platform::Image>(std::move(colour));
    cache.push_front(std::move(e));
    if (cache.size() > kCacheEntries) cache.pop_back();
    hit = &cache.front();
  }
  s.hres = float(h);
  s.vres = float(v);
  s.gworld = hit->gworld;
  // The bitmap may be cut to its ink later: each special gets its own.
  AttachBitmap(s, std::make_shared<Platform::Image>(*hit->bitmap));
  DebugSize(s, "*** PICT INFO FOR ", h, v, s.bitmap.right, s.bitmap.bottom);
  return true;
}

// A PDF file's box: its first page's size from the origin.
bool PDFBox(const std::string& path, int16_t& llx, int16_t& lly, int16_t& urx, int16_t& ury) {
  double w, h;
  std::string error;
  if (!Platform::PDFPageSize(path, w, h, error) || w > kMaxBoxValue || h > kMaxBoxValue) return false;
  llx = lly = 0;
  urx = int16_t(Maths::LRound(w));
  ury = int16_t(Maths::LRound(h));
  return true;
}

// The region of an EPS file's page that its box comment gives, in points,
// corners in either order; empty when the file has no box that our
// reader (the one the View window and the converter place it by) takes.
struct EPSBox {
  bool read = false;  // the file's box comment was read
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

EPSBox BoxOf(const std::string& path) {
  EPSBox box;
  std::FILE* f = FileIO::OpenRegular(path);
  if (f == nullptr) return box;
  int16_t llx, lly, urx, ury;
  // A file without a box is converted as a page; no message for that.
  if (ReadBoundingBox(f, llx, lly, urx, ury, {Special::Purpose::kViewing, true})) {
    box.read = true;
    box.x = std::min(llx, urx);
    box.y = std::min(lly, ury);
    box.width = std::abs(urx - llx);
    box.height = std::abs(ury - lly);
  }
  std::fclose(f);
  return box;
}

// The program that converts an EPS file to PDF: a kx-convert-eps of the
// user's on the search path, else Ghostscript itself. Ghostscript is told
// the page size and origin of the box our reader found (its own cropping
// finds boxes only at a line start and not past (atend), and refuses
// corners in another order), so that the picture covers what the printed
// figure covers; a file without a box becomes its whole page. The EPS
// file is named relative to its folder (the working directory), so that
// no name can be taken for an option.
std::vector<std::string> ConvertCommand(const std::string& leaf, const EPSBox& box, const std::string& pdf,
                                        const std::string& searchPath) {
  const std::string input = "./" + leaf;
  if (!UnixCommands::FindProgram(kConvertScript, searchPath).empty())
    return {kConvertScript, input, pdf};
  std::string out;
  for (char c : pdf) out += c == '%' ? std::string("%%") : std::string(1, c);  // no page templates
  std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + out};
  if (box.empty()) {
    argv.insert(argv.end(), {"-dEPSCrop", input});
  } else {
    argv.insert(argv.end(), {"-dDEVICEWIDTHPOINTS=" + std::to_string(box.width),
                             "-dDEVICEHEIGHTPOINTS=" + std::to_string(box.height), "-dFIXEDMEDIA", "-c",
                             std::to_string(-box.x) + " " + std::to_string(-box.y) + " translate", "-f", input});
  }
  return argv;
}

std::string SearchPath() {
  const char* configured = Config::GetStr("unix_path");
  return configured ? configured : "";
}

// Runs the converter in the EPS file's folder, writing a partial file that
// becomes the PDF file only when the converter succeeded. Answers why it
// did not: how the converter ended, or that it wrote no whole PDF file;
// nothing when it succeeded, could not run (it said why) or was
// cancelled (said too).
std::string ConvertEPS(const FileIO::FileLocation& loc, const std::string& pdf, const std::string& statusText,
                       Special::Purpose purpose, const FileTime& eps) {
  const std::string part = pdf + ".part";
  std::remove(part.c_str());
  const std::string search = SearchPath();
  // The figure's PostScript runs with a temporary folder of its own: the
  // user's stays out of its reach.
  Platform::GhostscriptFolder temporary;
  if (!temporary.Made()) return std::string("no temporary folder: ") + std::strerror(temporary.error());
  std::vector<std::string> argv =
      temporary.Command(ConvertCommand(LeafOf(loc.path), BoxOf(loc.path), part, search));
  const std::string folder = FolderOf(loc.path);
  if (TermIO::debugmode) {
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    TermIO::WriteString("*** CONVERTING EPS TO PDF");
    TermIO::WriteLn();
    TermIO::WriteString("Command: " + command);
    TermIO::WriteLn();
    TermIO::WriteString("Directory: " + folder);
    TermIO::WriteLn();
  }
  const bool status = purpose == Special::Purpose::kViewing && LowLevel::OpenStatusProc != nullptr;
  if (status) LowLevel::OpenStatusProc(statusText);
  int16_t vol;
  int32_t dir;
  KxExtras::GetCurrDir(vol, dir);
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  int result = UnixCommands::CallUnixProgram(argv, search, TermIO::debugmode, nullptr, {}, temporary.Environment());
  KxExtras::SetDefaultDir(vol, dir);
  if (status && LowLevel::CloseStatusProc != nullptr) LowLevel::CloseStatusProc();
  // A converter that ended well may still have left a file cut short (a
  // full disk, a file-size limit): only a whole PDF file is placed.
  const bool ended = result != -1 && WIFEXITED(result) && WEXITSTATUS(result) == 0;
  const bool whole = ended && Platform::WholePDFFile(part);
  if (whole && StampMade(part, eps) && SafeOutput::PlaceOutput(part, pdf)) return "";
  std::remove(part.c_str());
  if (result == -1 || LowLevel::interrupted) return "";
  if (!ended) return UnixCommands::DescribeEnd(LeafOf(argv[0]), result);
  return LeafOf(argv[0]) + (whole ? " made a PDF file that could not be put in place"
                                  : " ended with exit status 0 without writing a whole PDF file");
}

// ---- PICT files ----

// The bitmap of a picture at the target resolution (CreateEmptyBitmap).
bool CreateEmptyBitmap(SpecialRecord& s, const Platform::PictInfo& info, const Target& target) {
  double fromH = info.hRes, fromV = info.vRes;
  double w = Platform::RectWidth(info.sourceRect), ht = Platform::RectHeight(info.sourceRect);
  DebugSize(s, "*** PICT INFO FOR ", fromH, fromV, int(w), int(ht));
  double h, v;
  TargetResolution(target, h, v);
  FitResolution(w, ht, fromH, fromV, h, v);
  int pw = std::max(1, int(Maths::LRound(w * h / fromH))), ph = std::max(1, int(Maths::LRound(ht * v / fromV)));
  s.hres = float(h);
  s.vres = float(v);
  if (TermIO::debugmode) DebugSize(s, "*** AFTER SCALING ", h, v, pw, ph);
  try {
    AttachBitmap(s, std::make_shared<Platform::Image>(pw, ph, 1));
  } catch (const std::bad_alloc&) {
    Special::Error4(target.Report(), "Not enough memory to create bitmap for file: ", s.filename, "", "");
    return false;
  }
  return true;
}

// A picture (without the 512-byte header of a PICT file) drawn into the
// colour image at the bitmap's size and the bitmap made from it.
bool DrawPICT(SpecialRecord& s, const uint8_t* bytes, size_t size, const Target& target, int depth) {
  Platform::Picture pict;
  std::string error;
  if (!pict.Read(bytes, size, error)) {
    Special::Error4(target.Report(), "Bad PICT file: ", s.filename, " (" + error + ")", "");
    return false;
  }
  if (!CreateEmptyBitmap(s, pict.Info(), target)) return false;
  auto world = std::make_shared<Platform::Image>(s.bitmap.right, s.bitmap.bottom, depth);
  Platform::Painter p(world.get());
  pict.Draw(p, world->Bounds());
  AttachBitmap(s, depth == 1 ? std::make_shared<Platform::Image>(*world) : OneBit(*world));
  s.gworld = std::move(world);
  return true;
}

// Resource data beside a figure (an AppleDouble or raw fork file) that is
// a link is read only when it leads into the document's folders.
Platform::CompanionCheck InRoots(const Target& target) {
  return [&roots = target.roots](const std::string& real) { return DocumentFiles::WithinAny(real, roots); };
}

// The PICT 256 preview in the EPS file's resource data, at its full size.
// A damaged or refused fork is reported; a file without one is no fault.
bool PreviewImage(SpecialRecord& s, const std::string& path, const Target& target) {
  const int16_t ref = Platform::OpenResFile(path, InRoots(target));
  if (ref < 0) {
    if (Platform::ResError() != "no resource fork")
      Special::Error4(target.Report(), "Could not read the resource data of \\special file: ", s.filename, " (" + Platform::ResError() + ")", "");
    return false;
  }
  std::vector<uint8_t> preview;
  if (const Platform::Resource* r = Platform::Get1Resource(ref, kPICT, kPreviewID)) preview = r->data;
  Platform::CloseResFile(ref);
  if (preview.empty()) return false;
  return DrawPICT(s, preview.data(), preview.size(), target, ImageDepth(target.purpose));
}

// The image halved until a picture's pixel map takes it.
std::shared_ptr<const Platform::Image> StorableImage(std::shared_ptr<const Platform::Image> img, double& h, double& v) {
  while (img->width() > Platform::kMostDirectWidth ||
         size_t(img->width()) * size_t(img->height()) > Platform::Picture::kMaxPixels) {
    auto half = std::make_shared<Platform::Image>(std::max(1, img->width() / 2), std::max(1, img->height() / 2), 32);
    Platform::Painter p(half.get());
    p.CopyBits(*img, img->Bounds(), half->Bounds(), Platform::srcCopy);
    img = std::move(half);
    h /= 2, v /= 2;
  }
  return img;
}

// Stores the special's converted picture as the PICT 256 preview of the
// EPS file's resource data, so that the next viewing draws it without
// converting: in the AppleDouble file "._NAME" beside it, written whole
// and renamed into place, with the resources and the other entries of
// resource data the file had kept. The EPS file itself is not touched.
bool StorePreview(const SpecialRecord& s, const std::string& path, const Target& target) {
  const Special::Reporting how = target.Report();
  const std::string companion = Platform::AppleDoublePath(path);
  Platform::ResourceFileInfo info;
  std::string error;
  std::vector<uint8_t> fork, file;
  auto cannotCreate = [&](const std::string& why) {
    Special::Error4(how, "Could not create resource fork in EPS file: ", s.filename, why.empty() ? "" : " (" + why + ")", "");
    return false;
  };
  auto cannotAdd = [&](const std::string& why) {
    Special::Error4(how, "Could not add PICT 256 to EPS file: ", s.filename, why.empty() ? "" : " (" + why + ")", "");
    return false;
  };
  // Resource data that cannot be read whole is not replaced.
  if (!Platform::ReadResourceFork(path, info, error, InRoots(target)) && !error.empty()) return cannotCreate(error);
  double h = s.hres, v = s.vres;
  Platform::Resource preview;
  preview.type = kPICT;
  preview.id = kPreviewID;
  preview.name = kPreviewName;
  try {
    preview.data = Platform::PictureOfImage(*StorableImage(s.gworld, h, v), h, v);
  } catch (const std::bad_alloc&) {
    return cannotAdd("not enough memory");
  }
  if (preview.data.empty()) return cannotAdd("");
  info.fork.Put(std::move(preview));
  if (!info.fork.Bytes(fork, error)) return cannotAdd(error);
  if (!Platform::AppleDoubleWithFork(companion, fork, file, error)) return cannotCreate(error);
  std::FILE* f = SafeOutput::OpenPath(companion);
  if (f == nullptr) return cannotCreate(SafeOutput::Reason(errno));
  if (std::fwrite(file.data(), 1, file.size(), f) != file.size() || !SafeOutput::Commit(f)) {
    const std::string why = SafeOutput::Reason(errno);
    SafeOutput::Discard(f);
    return cannotAdd(why);
  }
  return true;
}

}  // namespace

bool ReadBoundingBox(std::FILE* f, int16_t& llx, int16_t& lly, int16_t& urx, int16_t& ury, Special::Reporting how) {
  std::vector<uint8_t> buf;
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  size_t i = std::string::npos;
  if (size != 0 && !(size > 0 && ReadAt(f, 0, std::min(size_t(size), kBoxBuffer), buf))) {
    Special::Error4(how, "Could not read EPSF file.", "", "", "");
  } else if (size > 0 && Find(buf, 0, kPDFMagic) == 0) {
    // A PDF figure: the open file itself is measured.
    std::rewind(f);
    return PDFBox("/proc/self/fd/" + std::to_string(fileno(f)), llx, lly, urx, ury);
  } else if (size > 0) {
    i = Find(buf, 0, kBoxComment);
    if (i != std::string::npos) {
      i += kBoxComment.size();
      while (i < buf.size() && Blank(buf[i])) ++i;
      if (i < buf.size() && buf[i] == '(') {
        // "(atend)": the box is in the trailer.
        if (size_t(size) > kBoxBuffer) {
          i = ReadAt(f, size - long(kBoxBuffer) - 1, kBoxBuffer, buf) ? Find(buf, 0, kBoxComment)
                                                                       : std::string::npos;
        } else {
          i = Find(buf, i, kBoxComment);
        }
        if (i != std::string::npos) i += kBoxComment.size();
      }
    }
  }
  std::rewind(f);
  return i != std::string::npos && ReadNumber(buf, i, llx) && ReadNumber(buf, i, lly) && ReadNumber(buf, i, urx) &&
         ReadNumber(buf, i, ury);
}

bool ReadBoundingBox(const std::string& name, int16_t vol, int32_t dir, int16_t& llx, int16_t& lly,
                     int16_t& urx, int16_t& ury, Special::Reporting how) {
  std::FILE* f = FileIO::OpenStream(name, vol, dir, "rb");
  if (f == nullptr) {
    Special::Error4(how, "Could not read EPSF file.", "", "", "");
    return false;
  }
  const bool ok = ReadBoundingBox(f, llx, lly, urx, ury, how);
  std::fclose(f);
  return ok;
}

std::string BuildPDFName(const std::string& name) { return name + kMadePictureSuffix; }

std::string TempPDFName(const std::string& path, int64_t mtimeNs, int64_t size) {
  std::string prefix;
  if (!KxExtras::GetTempFolder(prefix)) return "";
  // FNV-1a over the path, the time and the size.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](const void* p, size_t n) {
    for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<const uint8_t*>(p)[k]) * 1099511628211ull;
  };
  mix(path.data(), path.size());
  mix(&mtimeNs, sizeof mtimeNs);
  mix(&size, sizeof size);
  return prefix + "/kx" + std::to_string(getpid()) + "-" + std::to_string(h) + ".pdf";
}

bool GetEPSFImage(SpecialRecord& s, const Target& target) {
  DropPicture(s);
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(s.filename, s.vol, s.dirid, loc)) {
    if (Config::converteps != 0) LowLevel::Warning4("EPS file not found: ", s.filename, "", "");
    return false;
  }
  const FileTime eps = TimeOf(loc.path);
  // A PDF file named in the special is shown as it is.
  if (StartsWithMagic(loc.path, kPDFMagic)) return ConvertPDF(s, loc.path, target);
  // A box of no width or no height: the figure takes no room on the page,
  // as the converter includes it, and has no picture to make.
  if (const EPSBox box = BoxOf(loc.path); box.read && box.empty()) {
    s.nosize = true;
    return false;
  }
  // The files that go with the EPS file lie beside the file itself, where
  // a link to it leads.
  const std::string real = DocumentFiles::RealFile(loc.path);
  if (real.empty()) return false;
  // The picture made beside the EPS file from the file as it is now; one
  // that is a link out of the document's folders is refused.
  const std::string beside = FolderOf(real) + "/" + BuildPDFName(LeafOf(real));
  const FileTime pdf = TimeOf(beside);
  const bool besideRefused = pdf.known && !DocumentFiles::CompanionAllowed(beside, target.roots);
  if (besideRefused)
    Special::Error4(target.Report(), "PDF file outside the document's and the configured folders refused: ",
                    LeafOf(beside), " (a link beside ", s.filename + ")");
  else if (MadeFrom(pdf, eps) && uint64_t(pdf.size) <= DocumentFiles::kMaxFileBytes && ConvertPDF(s, beside, target))
    return true;
  if (PreviewImage(s, real, target)) return true;
  if (Config::converteps != 0) {
    // convert_eps 3 writes the PDF file beside the EPS file; 1 and 2 into
    // the private temporary folder, and 2 then stores the picture as the
    // EPS file's preview in its resource data.
    std::string pdfPath, status;
    const bool nextToEPS = Config::converteps == kConvertBeside;
    if (nextToEPS) {
      if (besideRefused) {
        // Neither read nor replaced: the link stays as the user made it.
      } else if (LeafOf(beside).size() > kMaxPDFName) {
        LowLevel::Warning4("Could not create PDF file name from EPS file: ", s.filename, "", "");
      } else {
        pdfPath = beside;
        status = "Creating PDF file for " + s.filename;
      }
    } else {
      pdfPath = TempPDFName(loc.path, eps.mtime, eps.size);
      status = "Creating temporary PDF file for " + s.filename;
      if (pdfPath.empty()) LowLevel::Warning("Could not create path to temporary file!");
    }
    if (!pdfPath.empty()) {
      auto fresh = [&] { return MadeFrom(TimeOf(pdfPath), eps); };
      const std::string failure = fresh() ? "" : ConvertEPS(loc, pdfPath, status, target.purpose, eps);
      if (fresh()) {
        if (!ConvertPDF(s, pdfPath, target)) return false;
        if (Config::converteps == kConvertAndStore) StorePreview(s, real, target);
        return true;
      }
      Special::Error4(target.Report(), "Could not create PDF file from EPS file: ", s.filename,
                      failure.empty() ? "" : " (" + failure + ")", "");
    }
  }
  if (target.purpose == Special::Purpose::kPrinting)
    Special::Error4(target.Report(), "Could not create picture for \\special file: ", s.filename, "", "");
  return false;
}

void GetPICTImage(SpecialRecord& s, const Target& target) {
  DropPicture(s);
  std::string path = FileIO::UnixPathOf(s.filename, s.vol, s.dirid);
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data))
    return Special::Error4(target.Report(), "Could not read PICT file: ", s.filename, "", "");
  MakePICTImage(s, data, target, ImageDepth(target.purpose));
}

void MakePICTImage(SpecialRecord& s, const std::vector<uint8_t>& data, const Target& target, int depth) {
  DropPicture(s);
  if (data.size() < kMinPICTFile) return Special::Error4(target.Report(), "Bad PICT file: ", s.filename, "", "");
  if (DrawPICT(s, data.data() + kPICTHeader, data.size() - kPICTHeader, target, depth)) FindMinimalBox(s);
}

void GetPNTGImage(SpecialRecord& s, Special::Reporting how) {
  DropPicture(s);
  std::string path = FileIO::UnixPathOf(s.filename, s.vol, s.dirid);
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data))
    return Special::Error4(how, "Could not read MacPaint file: ", s.filename, "", "");
  std::vector<uint8_t> rows(size_t(kPaintRowBytes) * kPaintHeight, 0);
  if (data.size() > kPaintHeader) {
    // Rows past the end of the data stay white.
    const uint8_t* src = data.data() + kPaintHeader;
    Platform::UnpackBits(src, data.data() + data.size(), rows.data(), rows.size());
  }
  auto bits = std::make_shared<Platform::Image>(kPaintWidth, kPaintHeight, 1);
  for (int y = 0; y < kPaintHeight; ++y)
    std::memcpy(bits->Row(y), rows.data() + size_t(y) * kPaintRowBytes, kPaintRowBytes);
  AttachBitmap(s, std::move(bits));
  s.hres = s.vres = float(kPaintRes);
  FindMinimalBox(s);
}

void FindMinimalBox(SpecialRecord& s) {
  if (!s.bitmap.bits) return;
  const Platform::Image& img = *s.bitmap.bits;
  int top = -1, bottom = -1, left = img.width(), right = -1;
  const size_t bytes = size_t(img.width() + 7) / 8;
  for (int y = 0; y < img.height(); ++y) {
    const uint8_t* row = img.Row(y);
    size_t first = 0;
    while (first < bytes && row[first] == 0) ++first;
    if (first == bytes) continue;
    if (top < 0) top = y;
    bottom = y;
    size_t last = bytes - 1;
    while (row[last] == 0) --last;
    int l = int(first * 8), r = int(last * 8 + 7);
    while (!(row[size_t(l) / 8] & (0x80 >> (l % 8)))) ++l;
    while (!(row[size_t(r) / 8] & (0x80 >> (r % 8)))) --r;
    left = std::min(left, l);
    right = std::max(right, r);
  }
  if (top < 0) {
    DropPicture(s);
    s.bitmap.right = 0;
    return;
  }
  const Platform::Rect box = Platform::MakeRect(left, top, right + 1, bottom + 1);
  if (box == img.Bounds()) return;
  auto cut = [&](const Platform::Image& from) {
    auto to = std::make_shared<Platform::Image>(Platform::RectWidth(box), Platform::RectHeight(box), from.depth());
    Platform::Painter p(to.get());
    p.CopyBits(from, box, to->Bounds(), Platform::srcCopy);
    return to;
  };
  if (s.gworld) s.gworld = cut(*s.gworld);
  AttachBitmap(s, cut(img));
}

bool DrawPicture(Platform::Painter& p, const SpecialRecord& s, const Platform::Rect& r, int16_t mode) {
  if (s.gworld && !s.gworld->empty()) {
    Platform::Colour fore = p.ForeColour();
    p.SetForeColour(Platform::kBlack);
    p.CopyBits(*s.gworld, s.gworld->Bounds(), r, int16_t(Platform::transparentMode | Platform::ditherCopy));
    p.SetForeColour(fore);
    return true;
  }
  if (s.bitmap.bits && !s.bitmap.bits->empty()) {
    p.CopyBits(*s.bitmap.bits, s.bitmap.bits->Bounds(), r, mode);
    return true;
  }
  return false;
}

void ClearCache() { cache.clear(); }

}  // namespace Pictures
