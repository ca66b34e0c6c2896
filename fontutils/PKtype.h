// PKtype: writes a readable listing of a PK font into a ".pktype" report and
// checks the file on the way.
#pragma once
#include <cstdint>

namespace PKtype {

// Runs PKtype with {"pktype", PK name}; result 0 on success, 1 on a fatal
// error or cancel.
void RunPKtype(int argc, char** argv, int32_t& result);
// The tool's main operation inside the host layer's run entry.
void mainpktype();

}  // namespace PKtype
