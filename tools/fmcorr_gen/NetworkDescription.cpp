// Reading a network description with yaml-cpp. Every key is known and given
// once and every value checked, so that a typo is an error and not a default;
// a bad file names its line, column and field.
#include "NetworkDescription.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>

#include "vtengine/VtText.h"

namespace fmcorr_gen {

namespace {

// One mebibyte, 1048576 bytes. readNetworkDescription() asks for one byte more than this, and
// getting that byte is how it tells that a file is too large.
constexpr std::size_t kMostFileBytes = std::size_t{1} << 20;
constexpr long kMostNes = 1000000;
constexpr long kMostObjectsPerNe = 100000;  // boards and their ports: a power failure's consequences
constexpr long kMostKinds = 10000;
constexpr long kMostPatterns = 10000;
// Bounds one list as well as the sum over the file. With 101 consequences shared by 1000 patterns,
// the 991st pattern passes the limit, however short the file is.
constexpr long kMostConsequences = 100000;  // over every pattern: yaml-cpp aliases share lists
constexpr long kMostBursts = 1000;
constexpr long kMostBurstCount = 1000000;
// A burst's alarms are all held until they arrive, within seconds of each other.
constexpr double kMostBurstAlarms = 10000000;
constexpr long kMostDelay = 86400;
constexpr double kMostPerHour = 3.6e9;  // a million a second

// Carries a rejected value from wherever it is found up to readNetworkDescription(), which adds
// the path and throws BadDescription in its place. Code here that throws it must therefore run
// inside that function's try block.
struct Failure {
  YAML::Mark mark;
  std::string field, why;
};

// A map's value or a list's item, with its path from the top of the file.
struct Field {
  // A yaml-cpp node is a handle on the parsed tree, so copying a Field copies its path but not the
  // YAML under it.
  YAML::Node node;
  std::string path;
  YAML::Mark mark;  // of the value, or of its key when it has none

  [[noreturn]] void fail(const std::string& why) const { throw Failure{mark, path, why}; }
};

std::string keyList(std::initializer_list<const char*> keys) {
  std::string list;
  for (const char* key : keys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

// The values of a map by key, each key known and given once; a missing key
// is a null node, marked where the map is.
class Keys {
 public:
  // Checks the whole map before any value is read, so an unknown key is reported even when a known
  // one also has a bad value. A key that is itself a list or a map gets the name "", which matches
  // no known key and fails as well.
  Keys(const Field& map, std::initializer_list<const char*> known) : map_(map) {
    if (!map.node.IsMap()) map.fail("is not a map of keys (" + keyList(known) + ")");
    for (auto it = map.node.begin(); it != map.node.end(); ++it) {
      const std::string name = it->first.IsScalar() ? it->first.Scalar() : "";
      const Field key{it->first, map.path.empty() ? name : map.path + "." + name, it->first.Mark()};
      // Comparing through std::string compares the characters; std::find on the const char* items
      // would compare pointers.
      if (std::find_if(known.begin(), known.end(), [&](const char* k) { return name == k; }) == known.end())
        key.fail("not a key here (" + keyList(known) + ")");
      // A key with nothing after it, as in "nes:", has a null value, so errors about it point at
      // the key.
      const YAML::Mark mark = it->second.IsNull() ? it->first.Mark() : it->second.Mark();
      // emplace() leaves the first entry in place and returns false for a second of the same name,
      // which is how a repeated key is noticed.
      if (!values_.emplace(name, Field{it->second, key.path, mark}).second) key.fail("given twice");
    }
  }

  bool has(const char* name) const { return values_.count(name) != 0; }
  // Works for a key the file leaves out too: items() takes the null node as an empty list, and a
  // check that fails on a defaulted value can still name the key, with the position of the map
  // around it.
  Field get(const char* name) const {
    const auto it = values_.find(name);
    if (it != values_.end()) return it->second;
    return Field{YAML::Node(), map_.path.empty() ? name : map_.path + "." + name, map_.mark};
  }
  // Only asks that the key is there. A key without a value passes here and is refused by whatever
  // reads it: text() and whole() want a scalar, Keys wants a map.
  Field required(const char* name) const {
    if (!has(name)) map_.fail(std::string("needs the key ") + name);
    return get(name);
  }

 private:
  // A copy, not a reference, because a Keys may be built from a temporary Field, as the Reader
  // does for the top of the file.
  Field map_;
  std::map<std::string, Field> values_;
};

// Takes any scalar as its characters, so a number serves as a name too. A null, a list or a map
// fails.
std::string text(const Field& field) {
  if (!field.node.IsScalar()) field.fail("needs a text");
  return field.node.Scalar();
}

// A value that is not a scalar becomes the empty text and fails like any bad number. Reading one
// more character catches what follows the digits, as in "12-3"; the character set refuses what the
// stream alone would let pass, such as "+5" or leading blanks. A number too large for long fails
// in the stream.
long whole(const Field& field, long low, long high) {
  const std::string value = field.node.IsScalar() ? field.node.Scalar() : "";
  std::istringstream in(value);
  long number = 0;
  char left = 0;
  if (value.empty() || !(in >> number) || in >> left ||
      value.find_first_not_of("-0123456789") != std::string::npos || number < low || number > high) {
    field.fail("must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return number;
}

// Unlike whole(), accepts a fraction or an exponent, such as "1.5e3". `range` is only the wording
// of the error, so it must be kept in step with `low` and `high`. The isfinite() test matters
// because a NaN is neither below `low` nor above `high`.
double real(const Field& field, double low, double high, const char* range) {
  const std::string value = field.node.IsScalar() ? field.node.Scalar() : "";
  std::istringstream in(value);
  double number = 0;
  char left = 0;
  if (value.empty() || !(in >> number) || in >> left || !std::isfinite(number) || number < low ||
      number > high) {
    field.fail(std::string("must be a number ") + range);
  }
  return number;
}

// Two checks: parse() refuses the text with its own reason, and then each variable of `required`
// must occur. A board_fdn of "NE=${ne}" parses but fails here, since all boards of an NE would get
// one name.
TextTemplate templateOf(const Field& field, const std::vector<TemplateVariable>& allowed,
                        const std::vector<TemplateVariable>& required) {
  TextTemplate parsed;
  std::string why;
  if (!parsed.parse(text(field), allowed, why)) field.fail(why);
  for (TemplateVariable variable : required) {
    if (!parsed.uses(variable))
      field.fail(std::string("must name ${") + variableName(variable) +
                 "}, for each object a name of its own");
  }
  return parsed;
}

// The template under `name`, or `byDefault` when the key is not given.
TextTemplate templateOr(const Keys& keys, const char* name, const std::string& byDefault,
                        const std::vector<TemplateVariable>& allowed,
                        const std::vector<TemplateVariable>& required) {
  if (keys.has(name)) return templateOf(keys.get(name), allowed, required);
  // Neither the result of parse() nor `required` is looked at for a default, so whoever changes
  // one must use only the `allowed` variables and name every required one.
  TextTemplate parsed;
  std::string why;
  parsed.parse(byDefault, allowed, why);
  return parsed;
}

// A missing list and a key without a value both give no items. The size is checked before any item
// is copied, and items are numbered from 0 in error paths, so the third pattern is "patterns[2]".
std::vector<Field> items(const Field& list, long most) {
  std::vector<Field> out;
  if (list.node.IsNull()) return out;
  if (!list.node.IsSequence()) list.fail("is not a list");
  if (static_cast<long>(list.node.size()) > most) list.fail("more than " + std::to_string(most) + " items");
  for (std::size_t i = 0; i < list.node.size(); ++i)
    out.push_back(Field{list.node[i], list.path + "[" + std::to_string(i) + "]", list.node[i].Mark()});
  return out;
}

// Builds the description in its constructor, whatever the order of the keys in the file: the
// network first, because kinds are checked against its boards and ports, then the kinds, which
// patterns name, then the patterns, which bursts name. Changing that order would break the
// lookups.
class Reader {
 public:
  Reader(const YAML::Node& root, std::int64_t seconds) : seconds_(seconds) {
    const Keys top(Field{root, "", root.Mark()}, {"network", "kinds", "patterns", "bursts"});
    readNetwork(top.required("network"));
    readKinds(top.required("kinds"));
    for (const Field& item : items(top.get("patterns"), kMostPatterns)) readPattern(item);
    for (const Field& item : items(top.get("bursts"), kMostBursts)) readBurst(item);
    // The stream writer walks the bursts once with an index that only goes forward, so they must
    // be in order of time. The stable sort keeps bursts of the same second in file order.
    std::stable_sort(
        description_.bursts.begin(), description_.bursts.end(),
        [](const BurstDescription& a, const BurstDescription& b) { return a.second < b.second; });
  }
  // Moves the description out, so it may be called once, as the last use of the reader.
  NetworkDescription take() { return std::move(description_); }

 private:
  using V = TemplateVariable;

  void readNetwork(const Field& field) {
    const Keys keys(field, {"ne_type", "nes", "boards_per_ne", "ports_per_board", "ne_fdn", "board_fdn",
                            "port_fdn", "board_location", "port_location"});
    NetworkDescription& d = description_;
    if (keys.has("ne_type")) d.neType = static_cast<int>(whole(keys.get("ne_type"), 0, 2147483647));
    d.nes = static_cast<int>(whole(keys.required("nes"), 1, kMostNes));
    if (keys.has("boards_per_ne"))
      d.boardsPerNe = static_cast<int>(whole(keys.get("boards_per_ne"), 0, kMostObjectsPerNe));
    if (keys.has("ports_per_board"))
      d.portsPerBoard = static_cast<int>(whole(keys.get("ports_per_board"), 0, kMostObjectsPerNe));
    // Without ports each board still counts as one object: 50000 boards and no ports pass, while
    // 1000 boards of 200 ports make 200000 and fail.
    if (static_cast<long>(d.boardsPerNe) * std::max(d.portsPerBoard, 1) > kMostObjectsPerNe)
      keys.get("ports_per_board").fail("more than " + std::to_string(kMostObjectsPerNe) + " ports an NE");
    if (d.portsPerBoard > 0 && d.boardsPerNe == 0)
      keys.get("ports_per_board").fail("ports need boards_per_ne");
    d.neFdn = templateOr(keys, "ne_fdn", "NE=${ne}", {V::kNe}, {V::kNe});
    d.boardFdn =
        templateOr(keys, "board_fdn", "NE=${ne},Board=${board}", {V::kNe, V::kBoard}, {V::kNe, V::kBoard});
    d.portFdn = templateOr(keys, "port_fdn", "NE=${ne},Board=${board},Port=${port}",
                           {V::kNe, V::kBoard, V::kPort}, {V::kNe, V::kBoard, V::kPort});
    // Locations have no required variables: unlike an FDN, a location may be the same for several
    // objects.
    d.boardLocation = templateOr(keys, "board_location", "slot=${board}", {V::kNe, V::kBoard}, {});
    d.portLocation =
        templateOr(keys, "port_location", "slot=${board}, port=${port}", {V::kNe, V::kBoard, V::kPort}, {});
  }

  // The keys here are names of the user's choice, so Keys with its fixed list does not fit, and
  // this loop does its own checks for empty and repeated names.
  void readKinds(const Field& field) {
    if (!field.node.IsMap() || field.node.size() == 0) field.fail("needs a map of alarm kinds by name");
    if (static_cast<long>(field.node.size()) > kMostKinds)
      field.fail("more than " + std::to_string(kMostKinds) + " kinds");
    for (auto it = field.node.begin(); it != field.node.end(); ++it) {
      const std::string name = it->first.IsScalar() ? it->first.Scalar() : "";
      const Field kindField{it->second, "kinds." + name,
                            it->second.IsNull() ? it->first.Mark() : it->second.Mark()};
      if (name.empty()) kindField.fail("a kind needs a name");
      if (kindIndex_.count(name) != 0) Field{it->first, kindField.path, it->first.Mark()}.fail("given twice");
      // Taken before the push_back, the size is the index the new kind is about to get. Patterns
      // and bursts refer to kinds by that index, so the order of `kinds` must not change
      // afterwards.
      kindIndex_.emplace(name, description_.kinds.size());
      description_.kinds.push_back(readKind(kindField, name));
    }
  }

  KindDescription readKind(const Field& field, const std::string& name) {
    const Keys keys(field, {"group", "alarm", "level", "on", "board", "port", "per_hour", "append", "cleared",
                            "clear_after", "clear_within"});
    KindDescription kind;
    kind.name = name;
    kind.group = static_cast<std::int32_t>(whole(keys.required("group"), 0, 2147483647));
    kind.alarm = static_cast<std::int32_t>(whole(keys.required("alarm"), 0, 2147483647));
    kind.level = static_cast<int>(whole(keys.required("level"), 0, 127));
    const Field on = keys.required("on");
    const std::string where = text(on);
    if (where == "ne") {
      kind.on = ObjectLevel::kNe;
    } else if (where == "board") {
      kind.on = ObjectLevel::kBoard;
    } else if (where == "port") {
      kind.on = ObjectLevel::kPort;
    } else {
      on.fail("must be ne, board or port");
    }
    const NetworkDescription& d = description_;
    if (kind.on != ObjectLevel::kNe && d.boardsPerNe == 0)
      on.fail("the network has no boards (boards_per_ne)");
    if (kind.on == ObjectLevel::kPort && d.portsPerBoard == 0)
      on.fail("the network has no ports (ports_per_board)");
    // The level checks above have made sure that a kind on a board or port has at least one to sit
    // on, so the ranges from 1 below are never empty.
    if (keys.has("board")) {
      if (kind.on == ObjectLevel::kNe) keys.get("board").fail("a kind on ne has no board");
      kind.board = static_cast<int>(whole(keys.get("board"), 1, d.boardsPerNe));
    }
    if (keys.has("port")) {
      if (kind.on != ObjectLevel::kPort) keys.get("port").fail("only a kind on port has a port");
      kind.port = static_cast<int>(whole(keys.get("port"), 1, d.portsPerBoard));
    }
    if (keys.has("per_hour")) kind.perHour = real(keys.get("per_hour"), 0, kMostPerHour, "from 0 to 3.6e9");
    // A template may name only what the alarm's object has: a kind on board may use ${board} but
    // not ${port}.
    std::vector<V> allowed{V::kNe, V::kRootNe, V::kNextNe};
    if (kind.on != ObjectLevel::kNe) allowed.push_back(V::kBoard);
    if (kind.on == ObjectLevel::kPort) allowed.push_back(V::kPort);
    if (keys.has("append")) kind.append = templateOf(keys.get("append"), allowed, {});
    if (kind.append.uses(V::kNextNe) && d.nes < 2)
      keys.get("append").fail("${next_ne} needs two NEs at least");
    if (keys.has("cleared")) kind.cleared = real(keys.get("cleared"), 0, 1, "from 0 to 1");
    if (keys.has("clear_after"))
      kind.clearAfter = static_cast<int>(whole(keys.get("clear_after"), 0, kMostDelay));
    if (keys.has("clear_within")) {
      // The lower limit is clear_after, so the window never ends before it starts. When only
      // clear_after is given and lies beyond the default end, the end moves up to it and the delay
      // is fixed.
      kind.clearWithin = static_cast<int>(whole(keys.get("clear_within"), kind.clearAfter, kMostDelay));
    } else if (kind.clearWithin < kind.clearAfter) {
      kind.clearWithin = kind.clearAfter;
    }
    return kind;
  }

  std::size_t kindNamed(const Field& field) {
    const std::string name = text(field);
    const auto it = kindIndex_.find(name);
    if (it == kindIndex_.end()) field.fail("no kind is named '" + name + "' under kinds");
    return it->second;
  }

  void readPattern(const Field& field) {
    const Keys keys(field, {"name", "root", "per_hour", "consequences"});
    PatternDescription pattern;
    pattern.name = text(keys.required("name"));
    if (patternIndex_.count(pattern.name) != 0) keys.get("name").fail("another pattern has this name");
    pattern.root = kindNamed(keys.required("root"));
    if (keys.has("per_hour"))
      pattern.perHour = real(keys.get("per_hour"), 0, kMostPerHour, "from 0 to 3.6e9");
    // This reference stays valid because no kind is added once patterns are being read.
    const KindDescription& root = description_.kinds[pattern.root];
    const std::vector<Field> list = items(keys.required("consequences"), kMostConsequences);
    if (list.empty()) keys.get("consequences").fail("needs one consequence at least");
    for (const Field& item : list) {
      if (++consequences_ > kMostConsequences)
        item.fail("more than " + std::to_string(kMostConsequences) + " consequences in the file");
      pattern.consequences.push_back(readConsequence(item, root));
    }
    patternIndex_.emplace(pattern.name, description_.patterns.size());
    description_.patterns.push_back(std::move(pattern));
  }

  // `root` is the kind of the pattern's root. Each scope is checked against the levels of both
  // kinds, and a mismatch is reported at the value of "on".
  ConsequenceDescription readConsequence(const Field& field, const KindDescription& root) {
    const Keys keys(field, {"kind", "on", "probability", "after", "within"});
    ConsequenceDescription consequence;
    const Field kindField = keys.required("kind");
    consequence.kind = kindNamed(kindField);
    const KindDescription& kind = description_.kinds[consequence.kind];
    const Field on = keys.required("on");
    const std::string where = text(on);
    auto needs = [&](bool holds, const std::string& why) {
      if (!holds) on.fail(why);
    };
    if (where == "root") {
      consequence.on = ConsequenceScope::kRoot;
      needs(kind.on == root.on, "kind " + kind.name + " is not on the same level as root " + root.name);
    } else if (where == "boards") {
      consequence.on = ConsequenceScope::kBoards;
      needs(root.on == ObjectLevel::kNe, "boards of the root's NE need a root on ne");
      needs(kind.on == ObjectLevel::kBoard, "kind " + kind.name + " is not on board");
    } else if (where == "ports") {
      consequence.on = ConsequenceScope::kPorts;
      needs(root.on != ObjectLevel::kPort, "ports under the root need a root on ne or board");
      needs(kind.on == ObjectLevel::kPort, "kind " + kind.name + " is not on port");
    } else if (where == "next_ne") {
      // Sets no condition on the levels of the two kinds, only on there being another NE.
      consequence.on = ConsequenceScope::kNextNe;
      needs(description_.nes >= 2, "next_ne needs two NEs at least");
    } else {
      on.fail("must be root, boards, ports or next_ne");
    }
    if (keys.has("probability")) consequence.probability = real(keys.get("probability"), 0, 1, "from 0 to 1");
    if (keys.has("after")) consequence.after = static_cast<int>(whole(keys.get("after"), 0, kMostDelay));
    // With "after: 10" a "within: 5" is refused, as the range then starts at 10.
    consequence.within = static_cast<int>(whole(keys.required("within"), consequence.after, kMostDelay));
    return consequence;
  }

  void readBurst(const Field& field) {
    const Keys keys(field, {"second", "count", "kind", "pattern"});
    BurstDescription burst;
    // The last second allowed is the one before the end: a run of 3600 seconds takes 0 to 3599.
    burst.second = whole(keys.required("second"), 0, static_cast<long>(seconds_ - 1));
    burst.count = whole(keys.required("count"), 1, kMostBurstCount);
    // Equal answers mean that both keys were given or neither.
    if (keys.has("kind") == keys.has("pattern")) field.fail("needs one of kind and pattern");
    if (keys.has("kind")) {
      burst.index = kindNamed(keys.get("kind"));
    } else {
      const Field pattern = keys.get("pattern");
      const std::string name = text(pattern);
      const auto it = patternIndex_.find(name);
      if (it == patternIndex_.end()) pattern.fail("no pattern is named '" + name + "' under patterns");
      burst.isPattern = true;
      burst.index = it->second;
      // Worked out in double, as the count times the objects of an NE can be large. A count of
      // 100000 with a root and 160 ports makes 16100000 alarms, over the limit of 10000000.
      const double alarms =
          static_cast<double>(burst.count) * mostAlarmsOf(description_.patterns[it->second]);
      if (alarms > kMostBurstAlarms) {
        keys.get("count").fail("the pattern makes up to " + std::to_string(static_cast<long long>(alarms)) +
                               " alarms for this count, more than a burst may hold (10000000)");
      }
    }
    description_.bursts.push_back(burst);
  }

  // A root and every consequence that may follow it.
  double mostAlarmsOf(const PatternDescription& pattern) const {
    const NetworkDescription& d = description_;
    double alarms = 1;
    // Probabilities are ignored, and ports count for the whole NE even when the root is on one
    // board, so the sum is an upper bound.
    for (const ConsequenceDescription& consequence : pattern.consequences) {
      if (consequence.on == ConsequenceScope::kBoards) {
        alarms += d.boardsPerNe;
      } else if (consequence.on == ConsequenceScope::kPorts) {
        alarms += static_cast<double>(d.boardsPerNe) * d.portsPerBoard;
      } else {
        alarms += 1;
      }
    }
    return alarms;
  }

  const std::int64_t seconds_;
  NetworkDescription description_;
  std::map<std::string, std::size_t> kindIndex_, patternIndex_;
  // Runs on from pattern to pattern and is never reset.
  long consequences_ = 0;
};

// yaml-cpp marks from 0; an empty file's node has no mark (-1).
std::string where(const std::string& path, const YAML::Mark& mark) {
  return vt::printableText(path) + ":" + std::to_string(std::max(mark.line, 0) + 1) + ":" +
         std::to_string(std::max(mark.column, 0) + 1);
}

[[noreturn]] void unreadable(const std::string& path) {
  throw BadDescription(vt::printableText(path) + ": cannot be read: " + std::strerror(errno));
}

}  // namespace

NetworkDescription readNetworkDescription(const std::string& path, std::int64_t seconds) {
  // Cleared so that the reason unreadable() gives does not come from some earlier failed call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) unreadable(path);
  std::string content(kMostFileBytes + 1, '\0');
  in.read(&content[0], static_cast<std::streamsize>(content.size()));
  // Reading a file shorter than the buffer sets the end and fail bits in the normal case, so only
  // the bad bit counts as an error; gcount() then gives the true length.
  if (in.bad()) unreadable(path);
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMostFileBytes)
    throw BadDescription(vt::printableText(path) + ": larger than " + std::to_string(kMostFileBytes) +
                         " bytes, the most a network description may hold");
  try {
    const YAML::Node root = YAML::Load(content);
    // A file with nothing but comments gives a null node too. Caught here, it gets a clearer
    // message than "is not a map of keys".
    if (root.IsNull()) throw Failure{root.Mark(), "", "is empty (it needs network and kinds)"};
    return Reader(root, seconds).take();
  } catch (const Failure& failure) {
    // Names and values quoted from the file may hold any characters, so each part passes through
    // printableText() before it reaches the message.
    throw BadDescription(where(path, failure.mark) + ": " +
                         vt::printableText(failure.field.empty() ? "the file" : failure.field) + ": " +
                         vt::printableText(failure.why));
  } catch (const YAML::Exception& error) {
    throw BadDescription(where(path, error.mark) + ": not YAML: " + vt::printableText(error.msg));
  }
}

}  // namespace fmcorr_gen
