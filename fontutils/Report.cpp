/*
 * Formats a message in two passes, one to measure it and one to fill the buffer, then sends it on
 * through Char.
 */
#include "fontutils/Report.h"

#include <cstdarg>
#include <vector>

namespace Report {

void Writer::Print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::vector<char> text(size_t(n > 0 ? n : 0) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  for (int i = 0; i < n; ++i) Char(text[size_t(i)]);
}

}  // namespace Report
