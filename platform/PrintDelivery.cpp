#include "platform/PrintDelivery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Processes.h"
#include "platform/SignalCleanup.h"

namespace Platform {

namespace {

// Ghostscript takes "%" in an output name as a page-number format.
std::string GhostscriptName(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// A PostScript string of a text (UTF-8) as PDF text takes it: UTF-16BE
// behind its byte-order mark, in hexadecimal.
std::string PDFTextString(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&out](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
  };
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    uint32_t code = more == 0 ? (c < 0x80 ? c : 0xFFFD) : c & (0x3F >> more);
    size_t k = 1;
    for (; k <= more && i + k < utf8.size() && (uint8_t(utf8[i + k]) & 0xC0) == 0x80; ++k)
      code = (code << 6) | (uint8_t(utf8[i + k]) & 0x3F);
    if (k <= more) code = 0xFFFD;  // a sequence cut short
    i += k;
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800 | (code >> 10));
      unit(0xDC00 | (code & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out + ">";
}

}  // namespace

int16_t MakePDFFromPostScript(const std::string& ps, const std::string& pdfPath, const PDFFromPostScript& info,
                              std::string* said) {
  // Ghostscript writes a file beside the PDF file that then takes its
  // name: a link in its place is replaced, never written through, and
  // a failed run leaves the earlier file.
  std::string pdf = PrintWorkFile(pdfPath, ".pdf");
  if (pdf.empty()) return kPrintIOError;
  SignalCleanupSlot pdfCleanup(RemoveFileOnSignal(pdf));
  std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + GhostscriptName(pdf)};
  if (info.widthPoints > 0 && info.heightPoints > 0) {
    argv.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(int(info.widthPoints + 0.5)));
    argv.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(int(info.heightPoints + 0.5)));
  }
  argv.push_back(ps);
  // After the PostScript, whose own title comment would replace it.
  if (!info.title.empty()) argv.insert(argv.end(), {"-c", "[ /Title " + PDFTextString(info.title) + " /DOCINFO pdfmark"});
  std::string transcript;
  int status = RunProgram(argv, &transcript);
  if (said) *said = transcript;
  if (status != 0 || std::rename(pdf.c_str(), pdfPath.c_str()) != 0) {
    std::remove(pdf.c_str());
    return status != 0 ? kPrintDeliveryError : kPrintIOError;
  }
  return kPrintNoErr;
}

std::string PrintWorkFile(const std::string& near, const char* suffix) {
  std::string dir;
  if (!near.empty()) {
    size_t slash = near.rfind('/');
    dir = slash == std::string::npos ? "." : near.substr(0, slash == 0 ? 1 : slash);
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  std::string templ = dir + "/.kxprint-XXXXXX" + suffix;
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = mkstemps(buf.data(), int(std::strlen(suffix)));
  if (fd < 0) return {};
  // The file may become the user's PDF file: the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return buf.data();
}

int16_t DeliverPrint(const PrintDestination& destination, const std::string& jobName, const std::string& file,
                     bool isPostScript) {
  if (destination.kind == PrintDestination::kPrinter) {
    // lp's "request id" line is not for the terminal.
    std::string said;
    int status = RunProgram({"lp", "-d", destination.printer, "-t", jobName, file}, &said);
    return status == 0 ? kPrintNoErr : kPrintDeliveryError;
  }
  if (isPostScript) return MakePDFFromPostScript(file, destination.path, {jobName});
  return std::rename(file.c_str(), destination.path.c_str()) == 0 ? kPrintNoErr : kPrintIOError;
}

}  // namespace Platform
