/*
 * Forwards each wrapper through a table of function pointers into the system's mathematics
 * library. Loaded() fills the table on the first call and later calls only read it. A failure
 * prints a message and aborts, so callers have no error to check.
 */
#include "platform/Maths.h"

#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <cstdio>
#include <cstdlib>

namespace Platform::Maths {

namespace {

struct Library {
  double (*sqrt)(double);
  double (*pow)(double, double);
  double (*atan2)(double, double);
  double (*tan)(double);
  double (*fmod)(double, double);
  double (*floor)(double);
  double (*round)(double);
  long (*lround)(double);
  void (*sincos)(double, double*, double*);
};

template <typename F>
void Bind(void* handle, const char* name, F& to) {
  // F comes from the Library field, and nothing checks it against the symbol: each field must have
  // the exact signature of the C function.
  to = reinterpret_cast<F>(dlsym(handle, name));
  if (!to) {
    std::fprintf(stderr, "The mathematics library %s has no %s.\n", LIBM_SO, name);
    std::abort();
  }
}

// Opened once for the program's life. A system without its mathematics
// library is broken past what a program can answer, so that ends it.
const Library& Loaded() {
  // A local static is initialised once even when several threads call first. The handle is never
  // closed, because the pointers lead into the library.
  static const Library library = [] {
    // RTLD_NOW resolves the library's symbols here, so a missing one fails at the load and not in
    // a later call.
    void* handle = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      std::fprintf(stderr, "The mathematics library could not be loaded: %s.\n", why ? why : LIBM_SO);
      std::abort();
    }
    Library l{};
    Bind(handle, "sqrt", l.sqrt);
    Bind(handle, "pow", l.pow);
    Bind(handle, "atan2", l.atan2);
    Bind(handle, "tan", l.tan);
    Bind(handle, "fmod", l.fmod);
    Bind(handle, "floor", l.floor);
    Bind(handle, "round", l.round);
    Bind(handle, "lround", l.lround);
    Bind(handle, "sincos", l.sincos);
    return l;
  }();
  return library;
}

}  // namespace

double Sqrt(double x) { return Loaded().sqrt(x); }
double Pow(double x, double y) { return Loaded().pow(x, y); }
double Atan2(double y, double x) { return Loaded().atan2(y, x); }
double Tan(double x) { return Loaded().tan(x); }
double Fmod(double x, double y) { return Loaded().fmod(x, y); }
double Floor(double x) { return Loaded().floor(x); }
double Round(double x) { return Loaded().round(x); }
long LRound(double x) { return Loaded().lround(x); }
void SinCos(double x, double& sine, double& cosine) { Loaded().sincos(x, &sine, &cosine); }

}  // namespace Platform::Maths
