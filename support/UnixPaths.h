// The paths, text and environment handed between the programs and Unix.
//
// Inside the programs a file or folder name is a colon path ("Disk:TeX:
// Configs:", ":fonts:cmr10.tfm", "::x", or a bare name); towards Unix it
// is a slash path. A name's characters are the bytes the file system
// holds (UTF-8, or any other bytes) on both sides, never converted, so
// that every file a person has can be named. These procedures convert
// between the two forms, escape a path for a shell
// command line, test for a readable Unix file, change the process's
// working directory, and read and set environment variables.
//
// Volumes: the root of the file system is one volume whose name is set
// with SetRootVolumeName (default "Macintosh HD"); "Root:a:b" is "/a/b".
// Any other volume V is the folder "/Volumes/V", as on Mac OS X, so that
// each direction is the inverse of the other.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

namespace UnixPaths {

// Run-once start of the unit.
void Init();

void SetRootVolumeName(std::string_view name);
const std::string& RootVolumeName();

// The conversion steps: colon path to slash path and back. In a colon path a leading run of k colons goes up k - 1
// folders and an inner empty component goes up one; in a slash path "."
// components are dropped and ".." components go up one folder.
std::string ConvertToUnix(std::string_view hfs);
std::string ConvertToHFS(std::string_view posix);

// Colon path to slash path. A bare name stays a
// relative name. A name that is plainly a slash path already (it starts
// with "/", or holds a "/" and no ":") is returned as it is.
std::string HFSToUnixPath(std::string_view hfs);
// Whether a colon path can stand for a place on this system: it is
// relative (it starts with ":" or has no ":"), or its volume is the root
// volume or a folder in /Volumes. A name such as "Chapter 1: Intro.tex"
// is no colon path on any volume here; Linux allows it as a name as it
// stands.
bool OnKnownVolume(std::string_view hfs);
// Slash path to colon path, with "./", "../",
// "~/" (the home folder) and "$NAME/" (an environment variable's value)
// at its start expanded. A variable that is unset or empty, or a name
// of more than 64 characters, leaves the path as written. An empty path
// stays empty.
std::string UnixToHFSPath(std::string_view posix);

// The slash path of hfs, escaped for a shell command line: a backslash
// before every byte but "-", ".", "/", digits, ASCII letters and the
// bytes of 0x80 and more (a UTF-8 name stays readable); a line feed is put in quotes, and a
// path that starts with "-" gets "./" in front so that no command takes
// it for an option. Empty for an empty path.
std::string HFSToShellPath(std::string_view hfs);

// A file name for a program's argument list: "./" before a name that
// begins with "-", so that the program never takes it for an option.
std::string AsArgument(const std::string& name);

// True when the slash path names a file that can be opened for
// reading.
bool KnownUnixPath(std::string_view posix);

// Makes the folder of the colon path the process's working directory;
// on failure the Warning "ChangeDir failed!" and false.
bool ChangeDir(std::string_view hfs);

// An environment variable's value (bytes as in the environment), empty
// when it is not set.
std::string GetEnv(std::string_view name);
// Sets a variable, replacing an old value; on failure the Warning
// "SetEnv failed!" and false.
bool SetEnv(std::string_view name, std::string_view value);

// A name that starts with "~/" (HOME set and not empty), with "$NAME/" or
// is "$NAME" (NAME of 1 to 64 characters, set and not empty): `value` is
// the value (bytes as in the environment) and `rest` the name from the "/"
// on (empty for "$NAME" alone).
// False, leaving both alone, for any other name.
bool ExpandHead(std::string_view name, std::string& value, std::string_view& rest);

// The text of a character array: up to its first zero byte.
std::string_view CStr(std::string_view s);

// The absolute path of an existing file or folder with every link
// resolved, as std::filesystem::canonical gives it, but resolved by the
// system in one step (the path opened, the opened file's name read back)
// instead of a readlink call for each of its folders.
std::filesystem::path Canonical(const std::filesystem::path& p, std::error_code& ec);
// Whether the file at `path` (resolved) may be read by a document whose
// folder is `folder` (resolved): not when, outside the folder, it lies in
// a hidden place (a folder or file whose name begins with a dot, beyond
// the part of the path it shares with the folder: ~/.ssh/ and its like).
bool ReadableFromFolder(const std::string& path, const std::string& folder);
// The same for a path whose tail may not exist yet, as
// std::filesystem::weakly_canonical gives it.
std::filesystem::path WeaklyCanonical(const std::filesystem::path& p, std::error_code& ec);
// The working directory's path, as std::filesystem::current_path gives
// it, asked of the system into a buffer on the stack instead of a block
// of the heap; empty when there is none (it was removed).
std::string CurrentFolder();
// The resolved path of an open file or folder, as the system names it in
// /proc; empty where /proc is not there or the file is gone.
std::string OpenFileName(int fd);

// One item of a folder: its name, whether it is a folder (a link to a
// folder counts as one) and whether it is a link.
struct FolderItem {
  std::string name;
  bool folder = false;
  bool link = false;
};
// The items of a folder opened for reading (open's O_DIRECTORY), "." and
// ".." left out, in name order, read straight from the system: one call
// for every batch of names, and one status call only for a link or an
// item whose kind the listing does not give. With `first`, at most the
// first batch that holds an item. False with ec when they cannot be read.
bool ReadFolder(int fd, std::vector<FolderItem>& items, std::error_code& ec, bool first = false);

}  // namespace UnixPaths
