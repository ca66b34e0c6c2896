// The file layer of METAFONT and the GF and PK tools: finding files along
// the configured folder lists, creating output files with their creator
// and type (a base file's name asked in a save dialog), and turning file
// failures into a message and the run's exit (MFHost::uexit).
//
// The streams are the support library's (KxFiles::kxopen): names without
// a folder are taken in the current folder. Every stream variable below is
// nullptr when closed; the run entries close whatever is still open.
#pragma once
#include <cstdint>
#include <cstdio>

namespace MFFiles {

// The name of the file to open next, in a counted block. Character 0 is a
// placeholder; the name starts at character 1 and is `namelength` long
// (the DVI file of GFtoDVI alone is named from character 0).
extern char* nameoffile;
extern int32_t namelength;
// Makes nameoffile hold `name` from character 1.
void SetNameOfFile(const char* name);
void FreeNameOfFile();

// File variables.
extern std::FILE* logfile;
extern std::FILE* gffile;
extern std::FILE* tfmfile;
extern std::FILE* basefile;
extern std::FILE* dvifile;
extern std::FILE* poolfile;
extern std::FILE* pkfile;   // GFtoPK's output, PKtype's input
extern std::FILE* typfile;  // the report of GFtype or PKtype
// The engine's input files, one slot for each file open at once (1..15).
constexpr int kInputSlots = 16;
extern std::FILE* inputfile[kInputSlots];
// The first byte of a TFM file that open_input just opened.
extern int32_t tfmtemp;

// Closes (and forgets) the GF, TFM, DVI, PK and .typ streams when open.
void CloseToolFiles();
// Closes (and forgets) the engine's TFM, GF, log, pool and base files and
// its input files when open.
void CloseEngineFiles();

// Search types of kpse_find_file.
constexpr int kMFType = 11;    // METAFONT sources: ".mf", input_folders
constexpr int kBaseType = 3;   // base files: ".base", base_folders
constexpr int kTFMType = 21;   // TFM files: ".tfm", tfm_folders
constexpr int kPoolType = 12;  // the pool file named by pool_file

// Two or three strings joined in a new counted block.
char* concat(const char* a, const char* b);
char* concat3(const char* a, const char* b, const char* c);

// Finds a file: `name` itself when it opens as given (do not free it
// then), otherwise a new counted block the caller frees; nullptr when
// nothing was found.
char* kpse_find_file(const char* name, int type);

// Finds nameoffile (from character 1) and opens it into `f`; a negative
// type opens it as it stands. False only when the search found nothing; a
// file found that does not open ends the run.
bool open_input(std::FILE*& f, int type, const char* mode);
// Creates the file named by nameoffile with the kind that `f` stands for,
// then opens it; a creation failure ends the run. Every output, the log
// too, is a SafeOutput file that aclose puts in place.
bool open_output(std::FILE*& f, const char* mode);
// Makes nameoffile hold `path` (the name chosen in the base file's save
// dialog).
void UpdateNameOfFile(const char* path);

// Creates an empty file (replacing one) of a kind ("pk", "gf", "tfm",
// "dvi", "base"; anything else is a text file) in the current folder and
// closes it. 0 when created; 1 with a terminal message when not. A "pk"
// path gets its missing folders made first. A base file's name and folder
// are asked for in the save dialog "Save base file" (cancelling gives 1
// and no message); the chosen folder becomes current.
int32_t CreateFile(const char* path, const char* kind);
// The same steps for an output that is then written: a SafeOutput file
// (it replaces an earlier file of the name only when committed), nil
// when it could not be made.
std::FILE* CreateOutput(const char* path, const char* kind);
// The application folder's slash path, ending in "/".
const char* GetAppPath();
// Closes; a pending output is committed (replacing the earlier file).
int aclose(std::FILE*& f);
// Ends the run after a write to the output f failed: names the file and
// says why (errno of the failed write).
[[noreturn]] void WriteFailed(std::FILE* f);
bool eof(std::FILE* f);
bool eoln(std::FILE* f);

// The GF and PK tools' files.
std::FILE* xopenfile(const char* defaultname, const char* name, const char* kind);
// The report of GFtype or PKtype: the file's name cut at its first full
// stop, then "." and the suffix.
std::FILE* createtypfile(const char* name, const char* suffix);
std::FILE* createpk(const char* path);
[[noreturn]] void basenamechangesuffix(const char* name, const char* oldsuffix,
                                       const char* newsuffix);
int32_t xftell(std::FILE* f, const char* message);
int xfseek(std::FILE* f, int32_t offset, int origin, const char* message);
std::FILE* xfopen(const char* name, const char* mode);
void xfclose(std::FILE* f, const char* name);
// Nearest integer, halves away from zero, clamped to +-2147483647.
int32_t zround(double r);

}  // namespace MFFiles
