// Numbers as decimal text for files that people and other programs read
// (PDF files, the page format kept in the preferences): at most four
// decimals, no exponent, no trailing zeros, rounded as "%.4f" rounds
// (correctly, ties to even) but without the printf machinery, which a
// page of text calls thousands of times.
#pragma once
#include <string>

namespace Platform {

// What Decimal rounds to 0, and the units of its last decimal.
constexpr double kDecimalHalfUnit = 0.00005;
constexpr double kDecimalScale = 10000;

void AppendDecimal(std::string& out, double x);
std::string Decimal(double x);

}  // namespace Platform
