// Reading a whole configuration file into memory.
#include "FileText.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace Korvufm {

bool readWholeFile(const std::string& path, std::string& content) {
  content.clear();
  std::error_code error;
  // A directory opens like a file on this platform; it is not one to read.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  content = buffer.str();
  return true;
}

}  // namespace Korvufm
