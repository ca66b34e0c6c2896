// A small base for the METAFONT tests: delimiters, an internal quantity, a
// macro, a vardef and an everyjob, and the statements that show them.
#pragma once

namespace BaseFixture {

constexpr const char* kMacros =
    "delimiters (); newinternal depth; depth:=7;\n"
    "def twice(expr x) = 2*x enddef;\n"
    "vardef sq(expr x) = x*x enddef;\n"
    "everyjob hello; def hello = message \"hello\"; enddef;\n";

constexpr const char* kShowState =
    "showtoken twice; showvariable sq, depth; show twice(4), sq(3), depth;\n";

}  // namespace BaseFixture
