// Line numbers of the nodes and attributes of an XML document parsed in
// place: pugixml keeps names and values where they stood in the buffer, so
// a pointer into the buffer is a position in the file.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace Korvufm {

class XmlSourceLines {
 public:
  // `text` is the file as read; `buffer` the copy of it parsed in place.
  XmlSourceLines(const std::string& text, const char* buffer);

  // 1-based line of a byte offset of the file.
  int lineOfOffset(std::ptrdiff_t offset) const;
  int lineOf(const pugi::xml_node& node) const;
  // An attribute whose position is unknown takes its element's line.
  int lineOf(const pugi::xml_attribute& attr, const pugi::xml_node& owner) const;

 private:
  // Offset of a pointer into the parsed buffer, or -1 when it points elsewhere
  // (pugixml converted the encoding into a buffer of its own).
  std::ptrdiff_t offsetOf(const char* p) const;

  const char* m_pBuffer;
  std::size_t m_nSize;
  std::vector<std::size_t> m_lineStarts;
};

}  // namespace Korvufm
