/*
 * Carries problems with specials to the terminal or to an alert, and frees lists of special
 * records. Error4 and Warn4 differ just in their heading and meet in Report4, which picks the way;
 * PError and PWarning write the heading alone.
 */
#include "support/SpecialRecord.h"

#include "platform/System.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace Special {

namespace {

constexpr int kBeepTicks = 1;
constexpr const char* kErrorHeading = "*** ERROR ***";
constexpr const char* kWarningHeading = "*** WARNING ***";

void Heading(const char* heading) {
  Platform::SysBeep(kBeepTicks);
  // An unfinished terminal line is ended first, so that the heading starts a line of its own.
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString(heading);
  TermIO::WriteLn();
}

void Report4(Reporting how, const char* heading, const std::string& s1, const std::string& s2,
             const std::string& s3, const std::string& s4) {
  if (how.purpose == Purpose::kPrinting) {
    Heading(heading);
    TermIO::WriteString(s1 + s2 + s3 + s4);
    TermIO::WriteLn();
  } else if (!how.ignorebad) {
    LowLevel::Warning4(s1, s2, s3, s4);
  }
}

}  // namespace

void Error4(Reporting how, const std::string& s1, const std::string& s2, const std::string& s3,
            const std::string& s4) {
  Report4(how, kErrorHeading, s1, s2, s3, s4);
}

void Warn4(Reporting how, const std::string& s1, const std::string& s2, const std::string& s3,
           const std::string& s4) {
  Report4(how, kWarningHeading, s1, s2, s3, s4);
}

void PError() { Heading(kErrorHeading); }
void PWarning() { Heading(kWarningHeading); }

void DisposeSpecials(SpecialRecord*& list) {
  while (list != nullptr) {
    // The link must be read before the delete; partner is not followed, so a linked pair is not
    // freed twice.
    SpecialRecord* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace Special
