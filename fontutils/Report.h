// The text report that GFtype and PKtype write: formatted lines with line
// feeds, into the stream that createtypfile opened.
#pragma once
#include <cstdio>

#include "support/KxFiles.h"

namespace Report {

class Writer {
 public:
  void Open(KxFiles::Stream file) { file_ = std::move(file); }
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Char(char c) {
    if (!file_) return;
    std::fputc(c, file_.get());
    atLineStart_ = c == '\n';
  }
  void Ln() { Char('\n'); }
  // Ends the current line unless it is empty.
  void FreshLine() {
    if (!atLineStart_) Ln();
  }
  bool AtLineStart() const { return atLineStart_; }

 private:
  KxFiles::Stream file_;
  bool atLineStart_ = true;
};

}  // namespace Report
