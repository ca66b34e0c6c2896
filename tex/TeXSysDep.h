// The engine's connection to the system: the run's sizes and arrays, the
// pool file, terminal and file lines, date and time, and the end of every
// run (finalend, which leaves the run by the module's exception).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/FileIO.h"
#include "tex/TeXGlobals.h"

namespace TeXSysDep {

// The exception that ends a run; only TeX::RunTeX catches it.
struct FinalEnd {};

void Init();

// The sizes of the next run, as the configuration gives them.
TeXGlobals::Sizes ReadSizes();

// Tests: the name of an array whose allocation is made to fail ("" none).
extern std::string failalloc;

void startcounting();
// Allocates every array of the run; a failure reports and ends the run.
void allocatearrays();
// Releases every array that is allocated.
void releasearrays();
// Releases the arrays, reports the memory and time of the run and leaves
// it by FinalEnd.
[[noreturn]] void finalend();
// The same release and report at the run's normal end, which returns (so
// that a run that ends normally unwinds nothing).
void endrun();

bool getstringsstarted();
bool initterminal(std::string_view filename, std::string_view formatname);
void terminput();
bool inputln(FileIO::FileRecord f);
[[noreturn]] void stackoverflow();
void fixdateandtime();
// Packs a search folder's entry, name n and extension e into name_of_file;
// the folder in slash form, so that the name TeX shows and keeps is the
// one a Linux user reads (TeX/Inputs/x.tex).
void packpathname(TeXGlobals::strnumber n, TeXGlobals::strnumber e, std::string_view folder);
// Packs the folder text and the pool strings one after the other.
void packnames(std::string_view folder, std::initializer_list<TeXGlobals::strnumber> parts);

// Opens name_of_file for reading (\input, \openin) from the document's
// folder. A file that, all links resolved, lies outside the document's
// folder in a hidden place (a folder or file whose name begins with a
// dot, beyond the part of the path it shares with the document's folder:
// ~/.ssh/ and its like) is not read: the run says so and the answer is
// false, as for a file that is not there.
bool openindocument(FileIO::FileRecord& f);

}  // namespace TeXSysDep
