// The XML configuration reader (pugixml) and FMTrim.
#include "host/XmlConfig.h"

#include <pugixml.hpp>

#include "host/FileText.h"
#include "host/ResultCode.h"

namespace Korvufm {

// Reads the texts of all children named `key` under the first element at a path of an XML file,
// with FMTrim beside it to strip chosen characters from both ends of a string.
long getLstValuesFromXml(const std::string& file, const std::string& elementPath, const std::string& key,
                         std::list<std::string>& values) {
  values.clear();
  std::string content;
  if (!readWholeFile(file, content)) return ResultCode::kFailed;
  pugi::xml_document document;
  if (!document.load_buffer(content.data(), content.size())) return ResultCode::kFailed;
  const pugi::xml_node element = document.first_element_by_path(elementPath.c_str());
  // A missing element is no failure: the caller gets success and an empty list.
  if (!element) return ResultCode::kSuccess;
  for (const pugi::xml_node child : element.children(key.c_str())) values.emplace_back(child.text().get());
  return ResultCode::kSuccess;
}

void FMTrim(std::string& text, const std::string& chars) {
  const std::string::size_type first = text.find_first_not_of(chars);
  // Nothing but trimmed characters, or an empty text.
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  const std::string::size_type last = text.find_last_not_of(chars);
  // Both ends are inclusive, hence the + 1: for "  ab " first is 2, last is 3 and two characters
  // remain.
  text = text.substr(first, last - first + 1);
}

}  // namespace Korvufm
