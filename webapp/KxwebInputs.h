// The files a document would have tth read: a file in a hidden place
// outside the document's folder (~/.ssh/id_rsa and its like) is refused
// before tth runs, as the typesetter refuses it to \input.
#pragma once
#include <string>
#include <vector>

namespace KxwebInputs {

// The first file that the document, or a file of the document's folder
// that it names in turn, names to be read (after \input and its like, or
// in a definition such a command may be given) and that lies in a hidden
// place outside the document's folder; empty when there is none. A name is
// looked for as it is written (an absolute path), from the document's
// folder, from each of `folders` (tth's input folders) and from tth's own
// working folder `workFolder`, with and without ".tex".
std::string HiddenInput(const std::string& document, const std::vector<std::string>& folders,
                        const std::string& workFolder);

}  // namespace KxwebInputs
