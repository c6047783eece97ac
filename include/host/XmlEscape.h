// Undoing the XML character escaping that rule definitions carry in their
// location and additional-information texts.
#pragma once

#include <string>

namespace Korvufm {

// Replaces, in place, &amp; &lt; &gt; &quot; &apos; and the numeric
// references &#NN; and &#xNN; by the characters they stand for (numeric ones
// above 127 as UTF-8). Anything else that starts with '&' is kept as it is.
void unTransXmlChar(std::string& text);

}  // namespace Korvufm
