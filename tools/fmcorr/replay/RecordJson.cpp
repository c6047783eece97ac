// Writing result records: each line is formatted straight into a buffer in
// the field order, number forms and escaping of a JSON library's compact
// dump, so that results stay the same byte for byte.
#include "replay/RecordJson.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

namespace fmcorr {

namespace {

void appendInt(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Milliseconds as seconds: whole numbers stay whole, the others as the JSON
// library writes the double, the shortest decimal that reads back as it
// ("1767225630.388"). Below 2^52 ms, which holds every time a result can
// hold (arrivals are below 2^31 s), that decimal is the exact one and
// std::to_chars writes it. Beyond, where two last digits can be equally near
// and the two pick differently, the library is asked.
void appendSeconds(std::string& out, std::int64_t millis) {
  if (millis % 1000 == 0) {
    appendInt(out, millis / 1000);
    return;
  }
  constexpr std::int64_t kExactBelow = std::int64_t{1} << 52;
  const double seconds = static_cast<double>(millis) / 1000.0;
  if (millis <= -kExactBelow || millis >= kExactBelow) {
    out += nlohmann::json(seconds).dump();
    return;
  }
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed).ptr;
  out.append(digits, end);
}

void appendRules(std::string& out, const std::vector<long>& rules) {
  out += '[';
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += ',';
    appendInt(out, rules[i]);
  }
  out += ']';
}

// UTF-8 decoding by the DFA of Bjoern Hoehrmann, as the library decodes when
// it escapes a string: 0 accepts a code point, 1 rejects the byte.
constexpr std::uint8_t kAccept = 0;
constexpr std::uint8_t kReject = 1;

std::uint8_t decode(std::uint8_t& state, std::uint32_t& codepoint, std::uint8_t byte) {
  // clang-format off
  static constexpr std::array<std::uint8_t, 400> kTable = {{
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 00..1F
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20..3F
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40..5F
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60..7F
      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,  // 80..9F
      7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  // A0..BF
      8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // C0..DF
      0xA, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x4, 0x3, 0x3,  // E0..EF
      0xB, 0x6, 0x6, 0x6, 0x5, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8,  // F0..FF
      0x0, 0x1, 0x2, 0x3, 0x5, 0x8, 0x7, 0x1, 0x1, 0x1, 0x4, 0x6, 0x1, 0x1, 0x1, 0x1,  // s0..s0
      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1,  // s1..s2
      1, 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // s3..s4
      1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1,  // s5..s6
      1, 3, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // s7..s8
  }};
  // clang-format on
  const std::uint8_t type = kTable[byte];
  codepoint = state != kAccept ? (byte & 0x3Fu) | (codepoint << 6u) : (0xFFu >> type) & byte;
  state = kTable[256u + state * 16u + type];
  return state;
}

bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// A string as the library escapes it: \" \\ \b \f \n \r \t, other control
// characters as \u00xx, everything else passed through. The text of an alarm
// may have been cut inside a character by the product: a byte that cannot
// belong to valid UTF-8, or a sequence left incomplete, becomes U+FFFD, the
// bytes of the broken sequence are dropped and the byte that broke it is
// read again (the library's "replace" handling, which the results have used).
void appendString(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  out += '"';
  std::uint32_t codepoint = 0;
  std::uint8_t state = kAccept;
  std::size_t lastAccept = out.size();  // the buffer's size after the last whole character
  std::size_t pending = 0;              // bytes of an incomplete character copied so far
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (state == kAccept && plain(byte)) {
      std::size_t end = i + 1;
      while (end < s.size() && plain(static_cast<unsigned char>(s[end]))) ++end;
      out.append(s, i, end - i);
      i = end - 1;
      lastAccept = out.size();
      continue;
    }
    switch (decode(state, codepoint, byte)) {
      case kAccept:
        switch (codepoint) {
          case '\b':
            out += "\\b";
            break;
          case '\t':
            out += "\\t";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\f':
            out += "\\f";
            break;
          case '\r':
            out += "\\r";
            break;
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          default:
            if (codepoint <= 0x1F) {
              const char escaped[] = {'\\', 'u', '0', '0', kHex[codepoint >> 4], kHex[codepoint & 0xF]};
              out.append(escaped, sizeof escaped);
            } else {
              out += s[i];
            }
        }
        lastAccept = out.size();
        pending = 0;
        break;
      case kReject:
        if (pending > 0) --i;
        out.resize(lastAccept);
        out.append(kReplacement, 3);
        lastAccept = out.size();
        pending = 0;
        state = kAccept;
        break;
      default:
        out += s[i];
        ++pending;
    }
  }
  if (state != kAccept) {
    out.resize(lastAccept);
    out.append(kReplacement, 3);
  }
  out += '"';
}

// One "key": value pair after the first; the name's length is known at
// compile time, as the line is written for every record.
template <std::size_t N>
void key(std::string& out, const char (&name)[N]) {
  out += ",\"";
  out.append(name, N - 1);
  out += "\":";
}

}  // namespace

void appendRecordLine(std::string& out, const Korvufm::AlmRecord_t& r, std::int64_t atMillis,
                      const std::vector<long>& rules) {
  out += "{\"csn\":";
  appendInt(out, r.getLogId());
  key(out, "group");
  appendInt(out, r.getGroupId());
  key(out, "alarm");
  appendInt(out, r.getAlarmId());
  key(out, "kind");
  appendInt(out, r.cRecordType);
  key(out, "level");
  appendInt(out, r.cLevel);
  key(out, "ne_type");
  appendInt(out, r.lNeType);
  key(out, "ne_fdn");
  appendString(out, r.strNeFdn);
  key(out, "fdn");
  appendString(out, r.strFdn);
  key(out, "dev_csn");
  appendInt(out, r.lDevCsn);
  key(out, "location");
  appendString(out, r.getLocation());
  key(out, "append");
  appendString(out, r.getAddtionalText());
  key(out, "delim");
  appendInt(out, r.getIntExtParam(1, 14));
  key(out, "occur_utc");
  appendInt(out, r.getOccurUtcTime());
  key(out, "occur_ne");
  appendInt(out, r.getOccurNeTime());
  key(out, "occur_dst");
  appendInt(out, r.getOccurDst());
  key(out, "cleared");
  appendInt(out, r.cCleared);
  key(out, "clear_utc");
  appendInt(out, r.getClearUtcTime());
  key(out, "clear_ne");
  appendInt(out, r.getClearNeTime());
  key(out, "clear_dst");
  appendInt(out, r.getClearDst());
  key(out, "root_id");
  appendString(out, r.getRootId());
  key(out, "corr_id");
  appendString(out, r.getAlmCorrId());
  key(out, "marker");
  appendInt(out, r.lMark);
  key(out, "state");
  appendInt(out, r.lState);
  key(out, "persist");
  appendInt(out, r.getPersistFlag());
  key(out, "at");
  appendSeconds(out, atMillis);
  key(out, "rules");
  appendRules(out, rules);
  out += "}\n";
}

void appendDiscardedLine(std::string& out, long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  out += "{\"csn\":";
  appendInt(out, csn);
  out += ",\"discarded\":true";
  key(out, "at");
  appendSeconds(out, atMillis);
  key(out, "rules");
  appendRules(out, rules);
  out += "}\n";
}

std::string recordLine(const Korvufm::AlmRecord_t& r, std::int64_t atMillis, const std::vector<long>& rules) {
  std::string line;
  appendRecordLine(line, r, atMillis, rules);
  line.pop_back();
  return line;
}

std::string discardedLine(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  std::string line;
  appendDiscardedLine(line, csn, atMillis, rules);
  line.pop_back();
  return line;
}

ResultLines::ResultLines(std::ostream& to, std::size_t writeAt) : to_(to), writeAt_(writeAt) {
  buffer_.reserve(writeAt_ + 4096);
}

ResultLines::~ResultLines() { flush(); }

void ResultLines::record(const Korvufm::AlmRecord_t& record, std::int64_t atMillis,
                         const std::vector<long>& rules) {
  appendRecordLine(buffer_, record, atMillis, rules);
  writeIfFull();
}

void ResultLines::discarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  appendDiscardedLine(buffer_, csn, atMillis, rules);
  writeIfFull();
}

void ResultLines::flush() {
  if (!buffer_.empty()) to_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
  to_.flush();
}

void ResultLines::writeIfFull() {
  if (buffer_.size() >= writeAt_) flush();
}

}  // namespace fmcorr
