// File names that a document supplies: in \special commands (figures,
// pictures, header files) and in the configuration files a document
// brings along. Such a name may reach only the document's own folder and
// the folders the user's configuration names, wherever "~/", "$NAME/",
// "..", absolute paths or symbolic links would lead it. Every reader of
// such names (the converter, the previewer, band printing) resolves them
// here: the name is expanded as a file name is (colon and slash forms,
// "~/" and "$NAME/", relative to a folder), every symbolic link in it is
// resolved, and only then is the result compared with the folders
// allowed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DocumentFiles {

// The largest file a document may bring in as a figure, header or font:
// a larger one is refused at once, before any of it is read or handed on.
constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

// The real path (links resolved, no "." or ".." left) of the file that
// `name` names in the folder (vol, dir); empty when there is no such file.
std::string RealPath(std::string_view name, int16_t vol, int32_t dir);

// The real path of a file given as a Unix path; empty when there is no
// such file (a folder is none).
std::string RealFile(const std::string& path);

// The real path of a folder given as a Unix path; empty when there is no
// such folder.
std::string RealFolder(const std::string& folder);

// True when the real path `path` lies in the folder `root` (a real path
// too) or in one of its subfolders.
bool Within(const std::string& path, const std::string& root);

// True when the real path `path` lies within one of `roots`.
bool WithinAny(const std::string& path, const std::vector<std::string>& roots);

// Whether a file found beside a document's file without the document
// naming it (a figure's newer PDF file) may be read: the slash path
// `path`, whose folder part is a real path, is reached without a link, or
// its real path lies within one of `roots`. A link there cannot then
// bring in a file from anywhere else.
bool CompanionAllowed(const std::string& path, const std::vector<std::string>& roots);

// The folders a document may read from: the real paths of `folders`
// (Unix paths; a relative one is taken from the folder (vol, dir)), the
// ones that do not exist left out.
std::vector<std::string> Roots(const std::vector<std::string>& folders, int16_t vol, int32_t dir);

// The checked resolution: the real path of the file `name` names in the
// folder (vol, dir) when it lies within one of `roots` (real paths, as
// Roots gives them). Empty when the file does not exist (`refused`
// false) or lies outside every root (`refused` true).
std::string Resolve(std::string_view name, int16_t vol, int32_t dir,
                    const std::vector<std::string>& roots, bool& refused);

// Options of the PostScript converter that a document's configuration
// gives (for dvips_options or a drop-list task): every file they name
// (header, output, map and printer configuration options) must lie in
// the folder (vol, dir) of that configuration or one of `roots`; a name
// without a folder must not lead out of them through a link there.
// False, with the first word that breaks the rule in `refused`, when one
// does; an output may not be a pipe or a command.
bool ConverterOptionsAllowed(const std::string& options, int16_t vol, int32_t dir,
                             const std::vector<std::string>& roots, std::string& refused);

}  // namespace DocumentFiles
