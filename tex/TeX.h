// The TeX engine's entry: one complete run for one document (or one
// INITEX job), owning every resource of the run.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TeX {

void Init();

// Runs TeX on `filename` with the format `formatname`; an empty file name
// means an INITEX run.
void RunTeX(std::string_view filename, std::string_view formatname);

// The history of the last run that ended (spotless 0, warning issued 1,
// error message issued 2, fatal error stop 3).
int16_t LastHistory();
// The pages the last run shipped out.
int32_t LastTotalPages();

// Tests: when set, runs in place of main control and of the opening of
// the file named on the first line (the run's arrays and first line are
// ready; the run then ends as after main control).
extern std::function<void()> testmaincontrol;

// Enters the primitives of INITEX into the hash and eqtb.
void initprim();
// Puts the one-word nodes at the top of memory into their first state
// (INITEX, and every run after loading a format, whose copies of them
// carry nothing a run needs).
void initfixedhimem();
// The command and modifier of every primitive, as initprim enters them
// (for the checks of a loaded format).
std::vector<std::pair<uint8_t, int32_t>> primitivemeanings();
// Enters one primitive (INITEX only).
void primitive(int32_t s, uint8_t c, int32_t o);

}  // namespace TeX
