// Line numbers of the nodes and attributes of an XML document parsed in place.
#include "XmlSourceLines.h"

#include <algorithm>
#include <functional>

namespace Korvufm {

// Finds the line of a pugixml node or attribute by turning its name or value pointer into an
// offset of the parsed buffer and searching a sorted list of line starts. The list comes from the
// text as read; the buffer pointer serves only for comparing and subtracting.
XmlSourceLines::XmlSourceLines(const std::string& text, const char* buffer)
    : m_pBuffer(buffer), m_nSize(text.size()) {
  m_lineStarts.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') m_lineStarts.push_back(i + 1);
}

int XmlSourceLines::lineOfOffset(std::ptrdiff_t offset) const {
  if (offset < 0) return 0;
  const auto after =
      std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), static_cast<std::size_t>(offset));
  // The number of line starts at or before the offset is the 1-based line: in "ab\ncd" the starts
  // are 0 and 3, so offset 3 gives 2.
  return static_cast<int>(after - m_lineStarts.begin());
}

std::ptrdiff_t XmlSourceLines::offsetOf(const char* p) const {
  // Compared as addresses: p may belong to another allocation.
  const std::less<const char*> before;
  if (!p || before(p, m_pBuffer) || !before(p, m_pBuffer + m_nSize)) return -1;
  return p - m_pBuffer;
}

int XmlSourceLines::lineOf(const pugi::xml_node& node) const {
  // Text, comment and similar nodes have no name, so their value gives the position.
  const char* text = node.type() == pugi::node_element ? node.name() : node.value();
  const std::ptrdiff_t offset = offsetOf(text);
  return lineOfOffset(offset >= 0 ? offset : node.offset_debug());
}

int XmlSourceLines::lineOf(const pugi::xml_attribute& attr, const pugi::xml_node& owner) const {
  const std::ptrdiff_t offset = offsetOf(attr.name());
  return offset >= 0 ? lineOfOffset(offset) : lineOf(owner);
}

}  // namespace Korvufm
