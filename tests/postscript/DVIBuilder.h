// Writes DVI files for the converter's tests: the preamble, pages of
// commands and the postamble with its font definitions and back pointers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace DVIBuilder {

class DVI {
 public:
  // The usual units: scaled points, 1000 magnification.
  explicit DVI(int32_t mag = 1000);
  // Starts a page with the given \count0.
  void bop(int32_t count0);
  void eop();
  // A font definition (in the page and again in the postamble).
  void fontdef(int32_t number, const std::string& name, int32_t scaled = 655360,
               int32_t design = 655360, uint32_t checksum = 0);
  void font(int32_t number);  // fnt_num_k or fnt1
  void setchar(int code);     // set_char or set1
  void putchar(int code);     // put1
  void rule(int32_t height, int32_t width, bool set = true);
  void right(int32_t sp);  // right4
  void down(int32_t sp);   // down4
  void push();
  void pop();
  void special(const std::string& text);
  void byte(int b);  // any command byte
  void quad(int32_t v);
  // The finished file.
  std::string bytes();

 private:
  std::string d_;
  std::string defs_;
  int32_t lastbop_ = -1;
  int pages_ = 0;
  int32_t mag_;
};

// Scaled points per pixel at the resolution.
double SpPerPixel(int dpi);

}  // namespace DVIBuilder
