// Standard PostScript: the converter's pages go through the printing
// session as PostScript data. The prolog the converter writes into
// "PREC103.tmp" is handed to the session as the document's prolog, and
// each page reaches it as one block, sent in pieces of at most 2,048
// bytes. What the converter writes between pages after the prolog (the
// start and font downloads of the next section) is sent in front of the
// next page, so that every section keeps its fonts; what follows the last
// page (the trailer) never reaches the session.
#include <array>
#include <new>
#include <string>

#include "document/PrintSession.h"
#include "postscript/DVIPS.h"
#include "postscript/DVItoPS.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/QDPrinting.h"
#include "support/Special.h"
#include "support/TermIO.h"

namespace DVItoPS {

namespace {

constexpr size_t kBufferSize = 2048;
std::array<char, kBufferSize> pshdl;
size_t pscount = 0;
// The job the converter's pages go to (the converter calls back through
// plain function pointers).
QDPrinting::PrintJob* stdjob = nullptr;

Platform::PrintSession* Session() { return stdjob ? stdjob->Session() : nullptr; }

void Failed(const std::string& message) {
  Special::PError();
  TermIO::WriteString(message);
  TermIO::WriteLn();
}

void SendBuffer() {
  if (pscount == 0 || Session() == nullptr) return;
  int16_t err = Session()->PostScriptData(pshdl.data(), pscount);
  pscount = 0;
  if (err != Platform::kPrintNoErr) {
    LowLevel::WarnNum("PMSessionPostScriptData error: ", err, "", 0);
    LowLevel::interrupted = true;
  }
}

}  // namespace

bool SetDocumentFormat(Platform::PrintSession* session) {
  int16_t err = session ? session->SetPostScriptDocument() : Platform::kPrintInvalidState;
  if (err != Platform::kPrintNoErr) {
    TermIO::WriteString("\n*** PMSessionSetDocumentFormatGeneration error: " + std::to_string(err) + " ***\n");
    return false;
  }
  return true;
}

bool AddPrec103() {
  FileIO::FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, kPrologFile, 0, 0)) {
    Failed(std::string("Could not open file: ") + kPrologFile);
    return false;
  }
  std::string prolog;
  int32_t size = FileIO::FileSize(f);
  try {
    prolog.resize(size_t(std::max<int32_t>(size, 0)));
  } catch (const std::bad_alloc&) {
    FileIO::Close(f);
    Failed("Not enough memory to add file to prolog.");
    return false;
  }
  if (size > 0 && !FileIO::ReadBuff(f, size, prolog.data())) {
    FileIO::Close(f);
    Failed("ReadBuff failed!");
    return false;
  }
  FileIO::Close(f);
  FileIO::DeleteFile(kPrologFile, 0, 0);
  // A session that cannot take PostScript data would print nothing: the
  // run ends here instead of reporting pages it did not print.
  if (!SetDocumentFormat(Session())) {
    LowLevel::Warning("PICT-with-PS document format is not supported!");
    return false;
  }
  Session()->SetProlog(std::move(prolog));
  if (!stdjob->StartDocument()) LowLevel::interrupted = true;
  return !LowLevel::interrupted;
}

void BeginStdPage() {
  SendBuffer();  // what came between pages goes first
  if (stdjob && !stdjob->OpenPage()) LowLevel::interrupted = true;
  pscount = 0;
  if (LowLevel::interrupted || Session() == nullptr) return;
  int16_t err = Session()->PostScriptBegin();
  if (err != Platform::kPrintNoErr) {
    LowLevel::WarnNum("PMSessionPostScriptBegin error: ", err, "", 0);
    LowLevel::interrupted = true;
  }
}

void PicCommChar(char ch) {
  if (pscount == kBufferSize) SendBuffer();
  pshdl[pscount++] = ch;
}

void EndStdPage() {
  SendBuffer();
  if (Session() != nullptr) {
    int16_t err = Session()->PostScriptEnd();
    if (err != Platform::kPrintNoErr) {
      LowLevel::WarnNum("PMSessionPostScriptEnd error: ", err, "", 0);
      LowLevel::interrupted = true;
    }
  }
  if (stdjob) stdjob->ClosePage();
}

void StartStdPostScript(QDPrinting::PrintJob& job) {
  pscount = 0;
  stdjob = &job;
  DVIPS::destinations.addprec103 = AddPrec103;
  DVIPS::destinations.beginstdpage = BeginStdPage;
  DVIPS::destinations.endstdpage = EndStdPage;
  DVIPS::destinations.piccommchar = PicCommChar;
}

void EndStdPostScript() { stdjob = nullptr; }

}  // namespace DVItoPS
