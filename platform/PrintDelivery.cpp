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

}  // namespace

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
  if (isPostScript) {
    // Ghostscript writes a file beside the PDF file that then takes its
    // name: a link in its place is replaced, never written through, and
    // a failed run leaves the earlier file.
    std::string pdf = PrintWorkFile(destination.path, ".pdf");
    if (pdf.empty()) return kPrintIOError;
    SignalCleanupSlot pdfCleanup(RemoveFileOnSignal(pdf));
    std::string said;
    int status = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + GhostscriptName(pdf), file},
                            &said);
    if (status != 0 || std::rename(pdf.c_str(), destination.path.c_str()) != 0) {
      std::remove(pdf.c_str());
      return status != 0 ? kPrintDeliveryError : kPrintIOError;
    }
    return kPrintNoErr;
  }
  return std::rename(file.c_str(), destination.path.c_str()) == 0 ? kPrintNoErr : kPrintIOError;
}

}  // namespace Platform
