// The FM server's XML configuration reader and its text trimming helper.
#pragma once

#include <list>
#include <string>

namespace Korvufm {

// Fills `values` with the text of every child element named `key` of the
// element at `elementPath` ("/tesk/correlate"), in document order; the text
// is kept as written (untrimmed). Returns kSuccess, also when the element or the
// key is missing (values then empty), or kFailed when the file cannot be read
// or is not well-formed XML (values empty).
long getLstValuesFromXml(const std::string& file, const std::string& elementPath, const std::string& key,
                         std::list<std::string>& values);

// Removes every character that occurs in `chars` from both ends of `text`.
void FMTrim(std::string& text, const std::string& chars = " ");

}  // namespace Korvufm
