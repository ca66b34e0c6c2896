// METAFONT's run entry: RunMF takes an argument vector like a command line
// ({"mf", "--ini"}, {"mf", "&plain", "cmr10"}, ...), owns every byte and
// file of the run, and gives 0 when the run ended normally, 1 otherwise.
// Also the pieces of the host layer that belong to the engine alone: the
// options, the first input line made from the arguments, and the sizes
// read from the configuration.
#pragma once
#include <cstdint>
#include <functional>

namespace MF {

void RunMF(int32_t count, char** vector, int32_t& result);
// RunMF with another body in place of the engine's main body: the same
// sizes, arrays, exit path and leak check around it.
void RunMFWithBody(int32_t count, char** vector, int32_t& result,
                   const std::function<void()>& body);

// Reads the engine's options ("ini"); an unknown option ends the run.
void parse_options(int32_t count, char** vector);
// Puts the arguments after the options into the buffer as the first line
// of input (and shows them after "**"); they are used once.
void topenin();
// variable := the configuration's value of `key`, or `deflt` (with a
// message) when that is missing or not positive.
void setupboundvariable(int32_t& variable, const char* key, int32_t deflt);

}  // namespace MF
