// A text with ${name} variables, such as "NE=${ne},Board=${board}", read
// once and expanded for each alarm into a JSON string. Any thread may expand
// a const template.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmcorr_gen {

// The numbers a template may name, for one alarm.
struct TemplateValues {
  std::int64_t ne = 0, board = 0, port = 0;
  std::int64_t rootNe = 0;  // of the pattern's root; the alarm's own NE otherwise
  std::int64_t nextNe = 0;  // the NE after the alarm's
};

// The variables, in the order of TemplateValues.
enum class TemplateVariable { kNe, kBoard, kPort, kRootNe, kNextNe };

class TextTemplate {
 public:
  TextTemplate() = default;

  // Reads `text`; on a variable that is not in `allowed`, an unclosed "${"
  // or a control character, returns false with the reason in `why`.
  bool parse(const std::string& text, const std::vector<TemplateVariable>& allowed, std::string& why);

  bool empty() const { return pieces_.empty(); }
  bool uses(TemplateVariable variable) const;
  // Appends the text with the values in place, escaped for a JSON string.
  void expand(std::string& out, const TemplateValues& values) const;

 private:
  struct Piece {
    std::string escapedText;  // before the variable
    bool hasVariable = false;
    TemplateVariable variable = TemplateVariable::kNe;
  };
  std::vector<Piece> pieces_;
};

// "ne", "board", ...: as a template writes it.
const char* variableName(TemplateVariable variable);

}  // namespace fmcorr_gen
