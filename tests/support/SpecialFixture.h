// Shared pieces of the tests of the special parser, the picture makers
// and the printing session: a private folder made current, the alerts
// shown, and specials parsed from their texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "support/KxExtras.h"
#include "support/Special.h"
#include "tests/util/TestUtil.h"

namespace SupportTestHelpers {

// A test in a private folder that is its current folder.
class FolderTest : public TestUtil::SupportTest {
 protected:
  // The go-to-page dialog of the viewer, which is no alert.
  static constexpr int kPageDialog = 229;

  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
  }
  // A clean support state between the rows of a table, in our folder.
  void Fresh() {
    TestUtil::ResetSupport();
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
  }
  // The alerts shown (the go-to-page dialog is none).
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& d : Platform::DialogHistory())
      if (d.id != kPageDialog) out.push_back(d.params[0] + d.params[1]);
    return out;
  }
  TestUtil::TempDir tmp;
};

// Parses the texts of specials and collects the alerts each shows.
class SpecialParsing : public FolderTest {
 protected:
  // Parses the text, held in `text` for as long as the record is used.
  Special::SpecialRecord Parse(const std::string& t) {
    Platform::ClearDialogHistory();
    text = t;
    Special::SpecialRecord s;
    s.text = reinterpret_cast<const uint8_t*>(text.data());
    s.length = int32_t(text.size());
    context.purpose = purpose;
    Special::ParseSpecial(s, context);
    return s;
  }
  // The alerts shown since the last Parse, each joined from its parts.
  static std::vector<std::string> Alerts() {
    std::vector<std::string> out;
    for (const auto& d : Platform::DialogHistory())
      out.push_back(d.params[0] + d.params[1] + d.params[2] + d.params[3]);
    return out;
  }
  // The alerts since the last Parse are `alert` alone, or none for "".
  static std::vector<std::string> AlertsOf(const char* alert) {
    if (*alert) return {alert};
    return {};
  }
  std::string text;
  Special::Purpose purpose = Special::Purpose::kViewing;  // what Parse parses for
  // The reading the specials belong to: pictures at 300 pixels an inch,
  // and the colour names looked up so far.
  Special::Context context{Special::Purpose::kViewing, 300, {}};
};

}  // namespace SupportTestHelpers
