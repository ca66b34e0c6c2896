#include "postscript/IncludeFile.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "document/Type1File.h"
#include "platform/GhostscriptRun.h"
#include "platform/ResourceFile.h"

#include "platform/SafeOutput.h"
#include "postscript/FontFiles.h"
#include "postscript/PSOutput.h"
#include "postscript/Specials.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"

namespace IncludeFile {

using DVIPS::State;
using DVIPS::format;

namespace {

constexpr int kTerminalWidth = 75;
constexpr int kPFBMarker = 128;
constexpr int kPFBHexLine = 76;  // hexadecimal digits on a line of a binary segment
constexpr unsigned char kDOSEPS[4] = {197, 208, 211, 198};
constexpr size_t kDOSEPSHeader = 12;
constexpr char kControlD = 4;
constexpr char kBeginBinary[] = "\n%%BeginBinary:";
constexpr char kEexec[] = "currentfile eexec";
constexpr size_t kMaxCount = size_t(1) << 30;
const char kHex[] = "0123456789ABCDEF";
// Mac resource fonts: 'POST' resources from 501 on, each a kind byte and a
// zero byte before its data.
constexpr Platform::OSType kLWFN = Platform::FourCC("LWFN");
constexpr Platform::OSType kPOST = Platform::FourCC("POST");
constexpr int16_t kFirstPOST = 501;
constexpr uint8_t kPOSTBinary = 2, kPOSTEnd = 5;
constexpr size_t kPOSTHeader = 2;
constexpr int kPOSTHexLine = 64;
constexpr int8_t kReadPermission = 1;

constexpr char kPDFMagic[] = "%PDF-";

void put(State& s, char ch) { PSOutput::PutPS(s, ch); }

void puttext(State& s, const std::string& text) {
  PSOutput::PutStringPS(s, text.c_str());
  s.linepos = 0;
}

uint32_t little32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes bytes as hexadecimal digits, `perline` digits to a line.
class HexWriter {
 public:
  HexWriter(State& s, int perline) : s_(s), perline_(perline) {}
  void byte(unsigned char b) {
    put(s_, kHex[b >> 4]);
    put(s_, kHex[b & 15]);
    digits_ += 2;
    if (digits_ >= perline_) {
      put(s_, '\n');
      digits_ = 0;
    }
  }
  // Ends an unfinished line.
  void finish() {
    if (digits_ > 0) put(s_, '\n');
    digits_ = 0;
  }

 private:
  State& s_;
  int perline_;
  int digits_ = 0;
};

// A PFB file as PostScript: text segments with their carriage returns
// made line feeds, binary segments in hexadecimal lines. A damaged file
// is warned about and copied as far as it can be read: an unknown segment
// kind is skipped, a short segment gives what it holds, and anything but
// a segment marker where one belongs ends the copy.
void copypfb(State& s, const std::vector<unsigned char>& d) {
  using Platform::Type1File::SegmentStep;
  const std::string_view file(reinterpret_cast<const char*>(d.data()), d.size());
  for (size_t pos = 0; pos < d.size();) {
    const SegmentStep step = Platform::Type1File::NextSegment(file, pos);
    if (step.what == SegmentStep::kEnd) break;
    if (step.what == SegmentStep::kBadMarker) {
      DVIPS::error(s, "saw non-MSDOS header in MSDOS font file");
      break;
    }
    if (step.what == SegmentStep::kUnknownKind) {
      DVIPS::error(s, "saw type other than 1, 2, or 3 in MS-DOS font file");
      continue;
    }
    if (step.kind < 0) break;  // the file ends after a marker
    if (step.kind == Platform::Type1File::Program::kText) {
      for (size_t i = step.start; i < step.end; ++i) put(s, d[i] == '\r' ? '\n' : char(d[i]));
    } else {
      put(s, '\n');
      HexWriter hex(s, kPFBHexLine);
      for (size_t i = step.start; i < step.end; ++i) hex.byte(d[i]);
      hex.finish();
    }
    if (step.what != SegmentStep::kSegment) DVIPS::error(s, "premature EOF in MS-DOS font file");
  }
  put(s, '\n');
}

// Writes the 'POST' resources of `realnameoffile` byte by byte to `out`:
// text with its carriage returns made line feeds, binary data in
// hexadecimal lines, up to the resource of the end. Answers how many
// resources it wrote.
int writelwfn(State& s, const std::function<void(char)>& out) {
  const int16_t ref = KxFiles::kxopenresfile(s.realnameoffile.c_str(), kReadPermission);
  if (ref < 0) {
    TermIO::WriteString("\nCouldn't open resource fork of file: " + s.realnameoffile);
    if (Platform::ResError() != "no resource fork") TermIO::WriteString(" (" + Platform::ResError() + ")");
    TermIO::WriteLn();
    return 0;
  }
  int written = 0;
  for (int16_t id = kFirstPOST;; ++id) {
    const Platform::Resource* r = Platform::Get1Resource(ref, kPOST, id);
    if (r == nullptr || r->data.size() < kPOSTHeader) {
      TermIO::WriteString(format("\nCouldn't load POST resource (nextid=%d).", id));
      TermIO::WriteLn();
      break;
    }
    const uint8_t kind = r->data[0];
    const bool plainheader = r->data[1] == 0;
    if (kind == kPOSTEnd && plainheader) break;
    if (kind == kPOSTBinary && plainheader) {
      int digits = 0;
      for (size_t i = kPOSTHeader; i < r->data.size(); ++i) {
        out(kHex[r->data[i] >> 4]);
        out(kHex[r->data[i] & 15]);
        if ((digits += 2) >= kPOSTHexLine) {
          out('\n');
          digits = 0;
        }
      }
      if (digits > 0) out('\n');
    } else {
      for (size_t i = kPOSTHeader; i < r->data.size(); ++i) out(r->data[i] == '\r' ? '\n' : char(r->data[i]));
    }
    ++written;
    if (id == INT16_MAX) break;
  }
  Platform::CloseResFile(ref);
  return written;
}

// Plain text from `pos` to `end` (see copyfile): line ends become line
// feeds, control-D goes, comments go when asked, binary sections are
// kept byte for byte, and the binary encrypted part of a Type 1 font is
// written in hexadecimal so that no line-end conversion can touch it.
void copytext(State& s, const std::vector<unsigned char>& d, size_t pos, size_t end) {
  const size_t binlen = std::strlen(kBeginBinary);
  const size_t eexeclen = std::strlen(kEexec);
  int prev = '\n', last = '\n';
  size_t binmatch = 1;  // the file starts as after a line feed
  size_t eexecmatch = 0;
  bool aftereexec = false;
  auto emit = [&](int ch) {
    put(s, static_cast<char>(ch));
    last = ch;
  };
  auto premature = [&] { DVIPS::error(s, "! premature end of file in binary section"); };
  while (pos < end) {
    int ch = d[pos++];
    if (ch == '\r') ch = '\n';
    // The line after "currentfile eexec": binary data when its first four
    // bytes are not all hexadecimal digits.
    if (aftereexec && ch == '\n') {
      emit('\n');
      prev = '\n';
      aftereexec = false;
      if (pos < end && d[pos] == '\n' && d[pos - 1] == '\r') ++pos;
      const std::string_view bytes(reinterpret_cast<const char*>(d.data()), end);
      if (!Platform::Type1File::HexadecimalAt(bytes, pos)) {
        size_t stop = Platform::Type1File::EexecEnd(bytes, pos, end);
        HexWriter hex(s, kPFBHexLine);
        for (; pos < stop; ++pos) hex.byte(d[pos]);
        hex.finish();
        last = '\n';
      }
      continue;
    }
    if (s.removecomments && ch == '%' && prev == '\n' && pos < end) {
      int next = d[pos] == '\r' ? '\n' : d[pos];
      if (next == '%' || next == '!') {
        while (pos < end && d[pos] != '\n' && d[pos] != '\r') ++pos;
        if (pos < end) ++pos;
        prev = '\n';
        binmatch = 1;
        continue;
      }
      emit('%');
      prev = '%';
      ch = next;
      ++pos;
    }
    if (ch == kControlD) continue;
    emit(ch);
    prev = ch;
    eexecmatch = ch == kEexec[eexecmatch] ? eexecmatch + 1 : ch == kEexec[0] ? 1 : 0;
    if (eexecmatch == eexeclen) {
      aftereexec = true;
      eexecmatch = 0;
    }
    binmatch = ch == kBeginBinary[binmatch] ? binmatch + 1 : ch == '\n' ? 1 : 0;
    if (binmatch < binlen) continue;
    binmatch = 0;
    // The count after the colon, then the rest of its line.
    while (pos < end && d[pos] == ' ') emit(d[pos++]);
    size_t count = 0;
    while (pos < end && d[pos] >= '0' && d[pos] <= '9') {
      count = count * 10 + (d[pos] - '0');
      if (count > kMaxCount) count = kMaxCount;
      emit(d[pos++]);
    }
    while (pos < end && d[pos] != '\n' && d[pos] != '\r') emit(d[pos++]);
    if (pos >= end) DVIPS::error(s, "! bad BeginBinary line in epsf");
    emit(d[pos] == '\r' ? '\n' : d[pos]);
    if (d[pos] == '\r' && pos + 1 < end && d[pos + 1] == '\n') ++pos;
    ++pos;
    if (end - pos < count) premature();
    for (size_t i = 0; i < count; ++i) emit(d[pos++]);
    while (pos < end && (d[pos] == '\n' || d[pos] == '\r')) emit(d[pos++] == '\r' ? '\n' : '\n');
    if (pos >= end) premature();
    if (d[pos] != '%') DVIPS::error(s, "! expected to see %%EndBinary at end of data");
    while (pos < end && d[pos] != '\n' && d[pos] != '\r') emit(d[pos++]);
    if (pos >= end) premature();
    emit('\n');
    if (d[pos] == '\r' && pos + 1 < end && d[pos + 1] == '\n') ++pos;
    ++pos;
    prev = '\n';
    binmatch = 1;
  }
  if (last != '\n') put(s, '\n');
}

bool ispdf(const std::vector<unsigned char>& d) {
  const size_t n = std::strlen(kPDFMagic);
  return d.size() >= n && std::memcmp(d.data(), kPDFMagic, n) == 0;
}

// Writes bytes to a new file; false when not all could be written.
bool writefile(const std::string& path, const std::vector<unsigned char>& d) {
  return SafeOutput::WriteWhole(path, std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// A PDF figure (one the View window draws from its first page) turned into
// encapsulated PostScript by Ghostscript, its crop box's corner at the
// origin as the View window shows the page: a PDF file copied into
// PostScript as it stands would only stop the printer. The work files lie
// in the process's private temporary folder. A figure that cannot be
// turned ends the run with the reason.
std::vector<unsigned char> pdftoeps(State& s, const std::vector<unsigned char>& pdf, const std::string& name) {
  std::string folder;
  if (!KxExtras::GetTempFolder(folder))
    DVIPS::error(s, format("! PDF figure %s cannot be converted to PostScript: no temporary folder", name.c_str()).c_str());
  static int serial = 0;
  const std::string base = folder + "/figure" + std::to_string(++serial);
  const std::string in = base + ".pdf", out = base + ".eps";
  struct Removed {
    std::string a, b;
    ~Removed() {
      std::remove(a.c_str());
      std::remove(b.c_str());
    }
  } removed{in, out};
  if (!writefile(in, pdf))
    DVIPS::error(s, format("! PDF figure %s cannot be converted to PostScript: %s could not be written", name.c_str(),
                           in.c_str()).c_str());
  std::string gsout;
  for (char c : out) gsout += c == '%' ? std::string("%%") : std::string(1, c);
  // Ghostscript along the configured folders, as the View window finds
  // it, with a temporary folder of its own.
  Platform::GhostscriptFolder temporary;
  if (!temporary.Made())
    DVIPS::error(s, format("! PDF figure %s cannot be converted to PostScript: no temporary folder (%s)", name.c_str(),
                           std::strerror(temporary.error())).c_str());
  const char* configured = Config::GetStr("unix_path");
  const int status = UnixCommands::CallUnixProgram(
      temporary.Command({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=eps2write", "-dUseCropBox",
                         "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + gsout, in}),
      configured ? configured : "", false, nullptr, {}, temporary.Environment());
  if (TermIO::Stopped() || LowLevel::interrupted) throw DVIPS::Failure{};
  KxFiles::Stream f;
  const bool ended = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ended) f.reset(FileIO::OpenRegular(out));
  if (!f) {
    // How Ghostscript ended, or that it did not write its file.
    const std::string why = !ended ? UnixCommands::DescribeEnd("gs", status)
                                   : "gs ended with exit status 0 without writing " + out;
    DVIPS::error(s, format("! PDF figure %s cannot be converted to PostScript: %s", name.c_str(), why.c_str()).c_str());
  }
  return FontFiles::readfile(s, f.get(), format("! File %s is too large", name.c_str()));
}

}  // namespace

bool DownloadLWFN(State& s) {
  return writelwfn(s, [&](char ch) { put(s, ch); }) > 0;
}

std::string LWFNtoPFA(State& s) {
  std::string pfa;
  writelwfn(s, [&](char ch) { pfa += ch; });
  return pfa;
}

bool TypeIsLWFN(State& s) {
  KxFiles::FileInfo info;
  if (KxFiles::kxgetfileinfo(s.realnameoffile.c_str(), info) != 0) {
    TermIO::WriteString("\n*** FSpGetFInfo failed ***\nfile = " + s.realnameoffile);
    TermIO::WriteLn();
    return false;
  }
  if (info.type == kLWFN) return true;
  if (info.type != 0) return false;
  // A fork copied out on its own carries no type: it is a font when it
  // holds the first 'POST' resource.
  Platform::ResourceFileInfo fork;
  std::string error;
  // So is a file whose fork lies beside it as NAME.rsrc.
  return Platform::ReadResourceFork(FileIO::UnixPathOf(s.realnameoffile, KxExtras::currVol, KxExtras::currDir), fork,
                                    error) &&
         (fork.ownFile || fork.form == Platform::ForkForm::Raw) && fork.fork.Find(kPOST, kFirstPOST) != nullptr;
}

void copyfile(State& s, const std::string& name, bool checked) {
  DVIPS::File f;
  if (checked) {
    f = Specials::checkedsearch(s, FontFiles::elements(s.headerpath), name);
    if (!f) DVIPS::error(s, format("! Couldn't find header file %s", name.c_str()).c_str());
  } else if (s.infigure == 1) {
    // A figure is named by the document: found as the specials find theirs.
    f = Specials::findspecialfile(s, name);
    if (!f) {
      s.figuresleftout = true;
      DVIPS::error(s, format("Couldn't find figure file %s; continuing", name.c_str()).c_str());
      return;
    }
  } else {
    f = FontFiles::search(s, s.headerpath, name);
    if (!f) DVIPS::error(s, format("! Couldn't find header file %s", name.c_str()).c_str());
  }
  copyopened(s, std::move(f), name);
}

void copyopened(State& s, DVIPS::File f, const std::string& name) {
  if (!s.quiet) {
    if (static_cast<int>(name.size()) + TermIO::CharsOnLine() > kTerminalWidth) TermIO::WriteLn();
    TermIO::WriteString(format("<%s>", name.c_str()));
  }
  if (s.linepos != 0 && !s.HPS_FLAG && name != "head.tmp") puttext(s, "\n");
  if (TypeIsLWFN(s)) {
    f.reset();
    if (!s.disablecomments) puttext(s, format("%%%%BeginFont: %s\n", PSOutput::dsctext(name).c_str()));
    // A font of which nothing could be read fails the run: an empty
    // font in the output would fail only on the printer.
    if (!DownloadLWFN(s))
      DVIPS::error(s, format("! No font data in resource font %s", name.c_str()).c_str());
    s.linepos = 0;
    if (!s.disablecomments) puttext(s, "%%EndFont\n");
    return;
  }
  std::vector<unsigned char> d = FontFiles::readfile(s, f.get(), format("! File %s is too large", name.c_str()));
  f.reset();
  if (s.infigure && ispdf(d)) d = pdftoeps(s, d, name);
  // An encoding file sent with a font is framed as a procset.
  std::string font = s.infont;
  if (!font.empty() && name.find(".enc") != std::string::npos) font.clear();
  const std::string shown = PSOutput::dsctext(name);
  if (!s.disablecomments) {
    if (s.infigure)
      puttext(s, format("%%%%BeginDocument: %s\n", shown.c_str()));
    else if (!font.empty())
      puttext(s, format("%%%%BeginFont: %s\n", PSOutput::dsctext(font).c_str()));
    else if (!s.noprocset)
      puttext(s, format("%%%%BeginProcSet: %s\n", shown.c_str()));
  }
  if (d.empty() && !font.empty())
    DVIPS::error(s, format("! No font data in font file %s", name.c_str()).c_str());
  if (!d.empty() && d[0] == kPFBMarker) {
    copypfb(s, d);
  } else if (d.size() >= kDOSEPSHeader && std::memcmp(d.data(), kDOSEPS, sizeof kDOSEPS) == 0) {
    size_t start = little32(&d[4]), len = little32(&d[8]);
    if (start > d.size()) start = d.size();
    if (len > d.size() - start) len = d.size() - start;
    copytext(s, d, start, start + len);
  } else if (!d.empty()) {
    copytext(s, d, 0, d.size());
  }
  s.linepos = 0;
  if (!s.disablecomments) {
    if (s.infigure)
      puttext(s, "\n%%EndDocument\n");
    else if (!font.empty())
      puttext(s, "\n%%EndFont\n");
    else if (!s.noprocset)
      puttext(s, "\n%%EndProcSet\n");
  }
}

namespace {
// Marks the output as inside a figure while one is copied.
struct FigureScope {
  State& s;
  FigureScope(State& st, int kind) : s(st) { s.infigure = kind; }
  ~FigureScope() { s.infigure = 0; }
};
}  // namespace

void figcopyfile(State& s, const std::string& name, bool command) {
  FigureScope scope(s, command ? 2 : 1);
  copyfile(s, name);
}

void figcopyopened(State& s, DVIPS::File f, const std::string& name) {
  FigureScope scope(s, 1);
  copyopened(s, std::move(f), name);
}

}  // namespace IncludeFile
