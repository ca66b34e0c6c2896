// The layer shared by the PostScript page tools: messages, the run's
// memory, the scan of a PostScript file by its structuring comments, the
// writers of the output's sections, the paper sizes and the parsers of
// numbers and dimensions.
#pragma once

namespace PSUtil {

struct PaperSize {
  const char* name;
  int width;
  int height;
};

// The named paper sizes in PostScript points; nullptr for an unknown name
// (the comparison is exact and case-sensitive).
const PaperSize* findpaper(const char* name);

}  // namespace PSUtil
