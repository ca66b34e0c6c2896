// DVIcopy: rewrites the current DVI file so that it no longer uses
// virtual fonts. Every character of a virtual font becomes the DVI
// commands of its character packet, through virtual fonts that use other
// virtual fonts, so that the new file needs only fonts with TFM files.
#pragma once

namespace DVIcopy {

// Copies Config::DVIname of the current folder into "dvi.tmp" beside it
// and, when that succeeds, gives "dvi.tmp" the DVI file's name. Every
// message goes to the terminal; the input is never changed on a failure.
// False when the run failed (an error was reported).
bool RunDVIcopy();

}  // namespace DVIcopy
