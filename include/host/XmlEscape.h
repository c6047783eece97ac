// XML character escaping: undoing what rule definitions carry in their
// location and additional-information texts, and doing it.
#pragma once

#include <string>

namespace Korvufm {

// Replaces, in place, &amp; &lt; &gt; &quot; &apos; and the numeric
// references &#NN; and &#xNN; by the characters they stand for (numeric ones
// above 127 as UTF-8). Anything else that starts with '&' is kept as it is.
void unTransXmlChar(std::string& text);

// Escapes & < > " ' as XML (and HTML) text and attributes need: texts the
// generator unescapes again travel escaped, and pages show them as text.
std::string escapeXmlText(const std::string& text);

}  // namespace Korvufm
