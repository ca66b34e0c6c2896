// The text report that GFtype and PKtype write into the stream that
// createtypfile opened: formatted text, lines ended by line feeds.
#pragma once
#include <cstdio>

namespace Report {

class Writer {
 public:
  void Open(std::FILE* file) { file_ = file; }
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Char(char c) {
    if (!file_) return;
    std::fputc(c, file_);
    atLineStart_ = c == '\n';
  }
  void Ln() { Char('\n'); }
  // Ends the current line unless it is empty.
  void FreshLine() {
    if (!atLineStart_) Ln();
  }
  bool AtLineStart() const { return atLineStart_; }

 private:
  std::FILE* file_ = nullptr;
  bool atLineStart_ = true;
};

}  // namespace Report
