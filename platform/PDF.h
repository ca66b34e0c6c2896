// A PDF file written as it grows: image objects go out as soon as they are
// added (Flate-compressed), each page's content stream when the page is
// done, the page tree, the text font and the cross-reference table at the
// end. The file holds no date or other varying data, so the same pages
// always give the same bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Types.h"

namespace Platform {

class PDFDocument {
 public:
  // Writes into an open file (not owned); `title` goes into the document
  // information.
  PDFDocument(std::FILE* f, const std::string& title);
  // srcRect of the image as an image object; its object number.
  int AddImage(const Image& image, const Rect& srcRect);
  // A page of widthPt x heightPt points whose content stream draws the
  // given images (by object number) as /Im<number> and text in /F1,
  // Courier in the MacRoman encoding.
  void AddPage(double widthPt, double heightPt, const std::string& content,
               const std::vector<int>& images);
  // The rest of the file; false when something could not be written.
  bool Finish();

  // A PDF string literal of bytes, parentheses included.
  static std::string StringLiteral(const std::string& bytes);
  // A number with at most four decimals and no exponent.
  static std::string Num(double x);

 private:
  int NewObject();
  void BeginObject(int n);
  void WriteStream(int n, const std::string& dict, const std::string& data);
  void Put(const std::string& s);

  std::FILE* f_;
  long pos_ = 0;
  bool ok_ = true;
  std::vector<long> offsets_;  // of objects 1..
  std::vector<int> pages_;
  static constexpr int kCatalog = 1, kPages = 2, kFont = 3, kInfo = 4;
};

}  // namespace Platform
