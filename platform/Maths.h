// The mathematics functions of the programs (rounding, roots, powers,
// angles), taken from the system's mathematics library when one of them
// is first called. The programs link the C++ and compiler libraries in
// and the C library dynamically; the mathematics library cannot be linked
// in beside a shared C library (its functions pick their processor's
// variant through the static C library's tables), so a program that named
// its functions would map it at every start, while a typesetting run never
// calls one. The results are the library's own, bit for bit.
#pragma once

namespace Platform::Maths {

double Sqrt(double x);
double Pow(double x, double y);
double Atan2(double y, double x);
double Tan(double x);
double Fmod(double x, double y);
double Floor(double x);
// Halves away from zero, as std::round and std::lround.
double Round(double x);
long LRound(double x);
// Both at once, as the library computes them together.
void SinCos(double x, double& sine, double& cosine);

}  // namespace Platform::Maths
