// Templates of names and texts: parsed once, so that an alarm costs only
// copies and numbers.
#include "TextTemplate.h"

#include <algorithm>

namespace fmcorr_gen {

namespace {

// Turns a text with ${name} variables into a list of pieces, each some literal text and at most
// one variable after it, and later joins them with an alarm's numbers. parse does the checking and
// the escaping, so expand only appends. A new variable needs an entry in this table, without which
// parse does not know it, and a case in both valueOf and variableName.
constexpr TemplateVariable kEveryVariable[] = {TemplateVariable::kNe, TemplateVariable::kBoard,
                                               TemplateVariable::kPort, TemplateVariable::kRootNe,
                                               TemplateVariable::kNextNe};

// Quote and backslash are enough for a JSON string, because parse refuses control characters
// before they get here.
void appendEscaped(std::string& out, char c) {
  if (c == '"' || c == '\\') out += '\\';
  out += c;
}

std::int64_t valueOf(const TemplateValues& values, TemplateVariable variable) {
  switch (variable) {
    case TemplateVariable::kNe:
      return values.ne;
    case TemplateVariable::kBoard:
      return values.board;
    case TemplateVariable::kPort:
      return values.port;
    case TemplateVariable::kRootNe:
      return values.rootNe;
    case TemplateVariable::kNextNe:
      return values.nextNe;
  }
  return 0;
}

}  // namespace

const char* variableName(TemplateVariable variable) {
  switch (variable) {
    case TemplateVariable::kNe:
      return "ne";
    case TemplateVariable::kBoard:
      return "board";
    case TemplateVariable::kPort:
      return "port";
    case TemplateVariable::kRootNe:
      return "root_ne";
    case TemplateVariable::kNextNe:
      return "next_ne";
  }
  return "";
}

// "NE=${ne},Board=${board}" becomes two pieces: "NE=" with ne, and ",Board=" with board. On false,
// why is set and pieces_ may hold what came before the fault, so the template should not be
// expanded.
bool TextTemplate::parse(const std::string& text, const std::vector<TemplateVariable>& allowed,
                         std::string& why) {
  pieces_.clear();
  auto allowedList = [&] {
    std::string list;
    for (TemplateVariable variable : allowed)
      list += std::string(list.empty() ? "" : ", ") + "${" + variableName(variable) + "}";
    return list;
  };
  Piece piece;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is signed,
    // and would be refused as control characters.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7f) {
      why = "holds a control character (byte " + std::to_string(at + 1) + ")";
      return false;
    }
    // compare stops at the end of the text, so a lone "$" there is plain text.
    if (text.compare(at, 2, "${") != 0) {
      appendEscaped(piece.escapedText, text[at]);
      continue;
    }
    const std::size_t close = text.find('}', at + 2);
    if (close == std::string::npos) {
      why = "\"${\" at byte " + std::to_string(at + 1) + " is not closed by \"}\"";
      return false;
    }
    const std::string name = text.substr(at + 2, close - at - 2);
    const auto known =
        std::find_if(std::begin(kEveryVariable), std::end(kEveryVariable),
                     [&](TemplateVariable variable) { return name == variableName(variable); });
    // A variable that exists but is not allowed in this field gets the same message as an unknown
    // name, with the list of those that are.
    if (known == std::end(kEveryVariable) ||
        std::find(allowed.begin(), allowed.end(), *known) == allowed.end()) {
      why = "${" + name + "} is not a variable here (" + allowedList() + ")";
      return false;
    }
    piece.hasVariable = true;
    piece.variable = *known;
    pieces_.push_back(std::move(piece));
    // The moved-from piece is replaced, so that its hasVariable does not carry over to the text
    // that follows.
    piece = Piece();
    at = close;
  }
  // Keeps text after the last variable. An empty template ends up with no pieces and expands to
  // nothing.
  if (!piece.escapedText.empty()) pieces_.push_back(std::move(piece));
  return true;
}

bool TextTemplate::uses(TemplateVariable variable) const {
  // hasVariable is tested first because the variable field of a text-only piece carries no
  // meaning.
  return std::any_of(pieces_.begin(), pieces_.end(),
                     [&](const Piece& piece) { return piece.hasVariable && piece.variable == variable; });
}

void TextTemplate::expand(std::string& out, const TemplateValues& values) const {
  for (const Piece& piece : pieces_) {
    out += piece.escapedText;
    if (piece.hasVariable) out += std::to_string(valueOf(values, piece.variable));
  }
}

}  // namespace fmcorr_gen
