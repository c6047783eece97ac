// The files a command names, checked before any of them is opened: inputs
// readable, outputs writable, none of them a directory, and no file written
// that is also read or written under another name, so that no output can
// destroy an input or mix with another output.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace fmcorr {

// One file a command reads or writes, as its messages name it.
struct CommandFile {
  std::string option;  // "--out"; empty for an operand
  std::string path;    // "-": standard input when read, standard output when written
  std::string noun;    // "the results file"
  bool written = false;
};

// No file that is written is another of `files` or standard output, by
// identity (device and inode, through any path, link or redirection) or, for
// files not made yet, by path after resolution; files only read may be one.
// Standard output is added when it is a regular file. False with the reason,
// naming both.
bool checkDistinctFiles(const std::vector<CommandFile>& files, std::string& error);

// "-", empty or /dev/stdout: the output is standard output, written directly.
bool namesStandardOutput(const std::string& path);

// `path` can be read as a file of alarms: it exists, is readable and is no
// directory. False with the reason, naming the file.
bool checkReadableFile(const std::string& path, std::string& error);

// `path` can be written as a file: an existing file that is writable and no
// directory ("not a file for WHAT"), or a new one its directory takes. False
// with the reason, naming the file.
bool checkWritableFile(const char* what, const std::string& path, std::string& error);

}  // namespace fmcorr
