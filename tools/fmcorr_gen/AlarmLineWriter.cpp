// Writes alarms as JSON Lines; the network's names escape their own texts.
#include "AlarmLineWriter.h"

#include <charconv>

#include "NetworkNames.h"

namespace fmcorr_gen {

namespace {
// Builds each alarm's JSON object by hand in memory and passes the text to the output in blocks of
// about 1 MiB. write() sets the order of the fields, number() and text() open them, and the
// AlarmNames object appends the escaped texts. A failed output is remembered, so every later
// flush() reports it too.
constexpr std::size_t kFlushAt = 1 << 20;
}

AlarmLineWriter::AlarmLineWriter(std::FILE* out) : AlarmLineWriter(out, exampleNetworkNames()) {}

// The leading comma means this cannot write an object's first field, which is why write() puts
// "csn" in itself.
void AlarmLineWriter::number(const char* name, long long value) {
  buffer_ += ",\"";
  buffer_ += name;
  buffer_ += "\":";
  // A 64-bit value takes at most 20 characters with its sign, so to_chars has room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  buffer_.append(digits, end);
}

std::string& AlarmLineWriter::text(const char* name) {
  buffer_ += ",\"";
  buffer_ += name;
  buffer_ += "\":\"";
  return buffer_;
}

void AlarmLineWriter::write(const GeneratedAlarm& alarm, std::int32_t csn) {
  buffer_ += "{\"csn\":";
  buffer_ += std::to_string(csn);
  number("group", alarm.group);
  number("alarm", alarm.alarm);
  number("kind", alarm.kind);
  number("level", alarm.level);
  number("ne_type", names_.neType(alarm));
  names_.appendNeFdn(text("ne_fdn"), alarm);
  buffer_ += '"';
  names_.appendFdn(text("fdn"), alarm);
  buffer_ += '"';
  number("dev_csn", alarm.devCsn);
  if (names_.hasLocation(alarm)) {
    names_.appendLocation(text("location"), alarm);
    buffer_ += '"';
  }
  names_.appendAdditionalText(text("append"), alarm);
  buffer_ += '"';
  const int offset = names_.neTimeOffset(alarm);
  number("occur_utc", alarm.occurUtc);
  number("occur_ne", alarm.occurUtc + offset);
  if (alarm.kind == 2) {
    number("clear_utc", alarm.clearUtc);
    number("clear_ne", alarm.clearUtc + offset);
  }
  // Milliseconds as seconds with three decimals.
  number("at", alarm.atMillis / 1000);
  // Each digit is written apart to keep the zeros: 1500050 ms gives 1500, then 0, 5 and 0, so
  // 1500.050.
  const long long millis = alarm.atMillis % 1000;
  buffer_ += '.';
  buffer_ += static_cast<char>('0' + millis / 100);
  buffer_ += static_cast<char>('0' + millis / 10 % 10);
  buffer_ += static_cast<char>('0' + millis % 10);
  buffer_ += "}\n";
  if (buffer_.size() >= kFlushAt) flush();
}

bool AlarmLineWriter::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
    failed_ = true;
  // Emptied after a failure too, so the buffer cannot grow without end.
  buffer_.clear();
  if (std::fflush(out_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace fmcorr_gen
