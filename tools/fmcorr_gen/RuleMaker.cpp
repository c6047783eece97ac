// The "rules" command. Each rule is one of a few shapes that real rule
// files use: a root that masks its children on the same NE, under its FDN
// or in one slot; noise discarded by a constant test; a level set or raised
// when two alarms meet.
#include "RuleMaker.h"

#include <string>
#include <utility>

#include "AlarmKinds.h"
#include "Random.h"

namespace fmcorr_gen {

namespace {

// Builds a rule file in memory and writes it out in one go. For each ID the writer draws a shape
// and a pair of alarm kinds, then appends one complete rule element made by small helpers, one XML
// element each. The shapes share one random source and one output string, so each draw affects
// those after it: adding, removing or moving a draw changes the rest of the file for a given seed.
struct Kind {
  int group;
  int alarm;
};

// Root and child pairs of the example network; in the first three the
// child's FDN lies under the root's.
constexpr long kNestedPairs = 3;
// The order matters: pickKinds(true) draws only index 0 to 2. A new nested pair goes among the
// first ones, with kNestedPairs raised to match; other pairs go after them.
constexpr std::pair<Kind, Kind> kNetworkPairs[] = {
    {{kNetworkGroup, kPowerFailure}, {kNetworkGroup, kBoardUnreachable}},
    {{kNetworkGroup, kPowerFailure}, {kNetworkGroup, kPortDown}},
    {{kNetworkGroup, kBoardFault}, {kNetworkGroup, kPortDown}},
    {{kNetworkGroup, kLinkDown}, {kNetworkGroup, kLossOfSignal}},
    {{kNetworkGroup, kFanFailure}, {kNetworkGroup, kTemperatureWarning}},
};

// Holds references only, so the random source and the string must outlive it. A shape method calls
// open or pair first, then adds conditions, then actions, and ends with close; leaving out close
// would make the XML malformed.
class RuleWriter {
 public:
  RuleWriter(Random& random, std::string& out) : random_(random), out_(out) {}

  void write(long id) {
    const long shape = random_.between(0, 5);
    // Only shape 1 compares FDNs by nesting, so only it asks for pairs whose child lies under the
    // root. Kinds are drawn for shape 3 as well, which uses just the second.
    const std::pair<Kind, Kind> kinds = pickKinds(shape == 1);
    switch (shape) {
      case 0:
        maskOnSameNe(id, kinds);
        break;
      case 1:
        maskNested(id, kinds);
        break;
      case 2:
        maskInSlot(id, kinds);
        break;
      case 3:
        discardNoise(id, kinds.second);
        break;
      case 4:
        setLevelWhenMet(id, kinds);
        break;
      default:
        raiseLevelWhenMet(id, kinds);
    }
  }

 private:
  // Half of the rules use the network's kinds, half synthetic ones.
  std::pair<Kind, Kind> pickKinds(bool nested) {
    if (random_.chance(0.5)) {
      const long count =
          nested ? kNestedPairs : static_cast<long>(sizeof kNetworkPairs / sizeof kNetworkPairs[0]);
      return kNetworkPairs[random_.between(0, count - 1)];
    }
    const int root = kSyntheticFirst + static_cast<int>(random_.between(0, kSyntheticKinds - 1));
    // Draws from one kind fewer and steps over the root. With the root at offset 3, draws 0 to 2
    // stay and 3 becomes 4, so the last kind can still be reached. This needs kSyntheticKinds to
    // be at least 2.
    int child = kSyntheticFirst + static_cast<int>(random_.between(0, kSyntheticKinds - 2));
    if (child >= root) ++child;  // two different kinds
    return {{kSyntheticGroup, root}, {kSyntheticGroup, child}};
  }

  static std::string kindText(const Kind& kind) {
    return std::to_string(kind.group) + "/" + std::to_string(kind.alarm);
  }

  // Gives a period of 30 to 300 in steps of 30 and a priority of 0 to 9, and disables about one
  // rule in twenty. name goes into the attribute unescaped, so it must hold no quote, ampersand or
  // "<".
  void open(long id, const std::string& name) {
    out_ += "  <rule id=\"" + std::to_string(id) + "\" name=\"" + name + "\" period=\"" +
            std::to_string(30 * random_.between(1, 10)) + "\" priority=\"" +
            std::to_string(random_.between(0, 9)) + "\"";
    if (random_.chance(0.05)) out_ += " state=\"disable\"";
    out_ += ">\n";
  }
  void object(int id, const Kind& kind) {
    out_ += "    <object id=\"" + std::to_string(id) + "\" group=\"" + std::to_string(kind.group) +
            "\" alarm=\"" + std::to_string(kind.alarm) + "\"/>\n";
  }
  // extra follows the operator's closing quote directly, so it has to begin with a space. The same
  // holds for constant.
  void related(const char* field, const char* op, const std::string& extra = "") {
    out_ += std::string("    <condition object=\"1\" related=\"2\" field=\"") + field + "\" operator=\"" +
            op + "\"" + extra + "/>\n";
  }
  void constant(int objectId, const char* field, const char* op, const std::string& value,
                const std::string& extra = "") {
    out_ += "    <condition object=\"" + std::to_string(objectId) + "\" field=\"" + field + "\" operator=\"" +
            op + "\" value=\"" + value + "\"" + extra + "/>\n";
  }
  // An empty value leaves the attribute out, as for mask and discard, which take none here.
  void action(const char* type, int objectId, const std::string& value = "") {
    out_ += std::string("    <action type=\"") + type + "\" object=\"" + std::to_string(objectId) + "\"";
    if (!value.empty()) out_ += " value=\"" + value + "\"";
    out_ += "/>\n";
  }
  void close() { out_ += "  </rule>\n"; }
  // Fixes the numbering the shapes rely on: object 1 is the first kind of the pair (the root) and
  // object 2 the second (the child).
  void pair(long id, const std::string& name, const std::pair<Kind, Kind>& kinds) {
    open(id, name);
    object(1, kinds.first);
    object(2, kinds.second);
  }

  void maskOnSameNe(long id, const std::pair<Kind, Kind>& kinds) {
    pair(id, kindText(kinds.first) + " masks " + kindText(kinds.second) + " on its NE", kinds);
    related("nefdn", "eq");
    related("occurtime", "lt");
    if (random_.chance(0.5)) action("raise-level", 1);
    action("mask", 2);
    close();
  }

  void maskNested(long id, const std::pair<Kind, Kind>& kinds) {
    pair(id, kindText(kinds.first) + " masks " + kindText(kinds.second) + " under its FDN", kinds);
    related("fdn", "nested");
    if (random_.chance(0.5)) related("occurtime", "lt");
    action("mask", 2);
    close();
  }

  void maskInSlot(long id, const std::pair<Kind, Kind>& kinds) {
    pair(id, kindText(kinds.first) + " masks " + kindText(kinds.second) + " in its slot", kinds);
    related("nefdn", "eq");
    // Either the slots of the two alarms are compared with each other, or only object 2 is tied to
    // one slot from 1 to kBoardsPerNe. The pattern name is the key that appendLocation writes, as
    // in "slot=3".
    if (random_.chance(0.5))
      related("location", "eq", " pattern=\"slot\" related-pattern=\"slot\"");
    else
      constant(2, "location", "eq", std::to_string(random_.between(1, kBoardsPerNe)), " pattern=\"slot\"");
    action("mask", 2);
    close();
  }

  void discardNoise(long id, const Kind& kind) {
    open(id, "Discard " + kindText(kind) + " noise");
    object(1, kind);
    switch (random_.between(0, 2)) {
      case 0:
        constant(1, "netype", "eq", std::to_string(kNeType));
        break;
      case 1:
        // Has to be spelled as appendNeFdn writes it, "NE=" and the bare number, for the test to
        // equal an NE's FDN.
        constant(1, "nefdn", "eq", "NE=" + std::to_string(random_.between(1, 50)));
        break;
      default: {
        // Adding 100 and dropping the first digit pads the month to two places: 7 gives "107",
        // then "07", and the value becomes "1,20260701000000".
        const std::string month = std::to_string(100 + random_.between(1, 12)).substr(1);
        constant(1, "occurtime", "lt", "1,2026" + month + "01000000");
      }
    }
    action("discard", 1);
    close();
  }

  void setLevelWhenMet(long id, const std::pair<Kind, Kind>& kinds) {
    pair(id, kindText(kinds.first) + " with " + kindText(kinds.second) + " on one NE sets its level", kinds);
    related("nefdn", "eq");
    action("set-level", 1, std::to_string(random_.between(1, 4)));
    close();
  }

  // The rule's name puts the second kind first because object 2 is the one raised.
  void raiseLevelWhenMet(long id, const std::pair<Kind, Kind>& kinds) {
    pair(id, kindText(kinds.second) + " on the FDN of " + kindText(kinds.first) + " raises its level", kinds);
    related("fdn", "eq");
    action("raise-level", 2);
    close();
  }

  Random& random_;
  std::string& out_;
};

}  // namespace

// A count of 0 still gives a well-formed file with an empty root element. The whole text is held
// in memory until the end, so memory use grows with count.
bool writeRuleFile(long count, std::uint64_t seed, std::FILE* out) {
  Random random(seed);
  // Options are named without their "--", which an XML comment may not hold.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Generated by fmcorr_gen rules: rules " +
      std::to_string(count) + ", seed " + std::to_string(seed) + " -->\n<correlation-rules>\n";
  RuleWriter writer(random, text);
  for (long id = 1; id <= count; ++id) writer.write(id);
  text += "</correlation-rules>\n";
  // A successful fwrite may only have filled the stream's buffer; the flush brings out a failure
  // such as a full disk, which would otherwise go unreported.
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace fmcorr_gen
