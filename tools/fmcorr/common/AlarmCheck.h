// The check of recorded alarms across the whole input, fed block by block:
// each block's lines read side by side on threads of their own, then arrival
// times in file order (an `at` never goes backwards, an alarm without one
// that came late is counted) and no CSN twice. One thread calls it; the
// threads it starts end within checkBlock().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fmcorr {

class AlarmCheck {
 public:
  // The line of the first alarm with a CSN among the lines of earlier blocks;
  // 0 when none has it.
  using FirstLineOf = std::function<long(std::int32_t csn)>;

  // Up to `threads` threads read a block's lines side by side (0: as many as
  // the machine has, 8 at most).
  AlarmCheck(unsigned threads, FirstLineOf firstLineOf);

  // How many bytes of input a block should be read in.
  std::size_t blockBytes() const;
  // Checks the whole lines of the next block. False with the first bad line,
  // counted from the input's start, and its problem ("field 'csn': ...").
  bool checkBlock(std::string_view text, long& badLine, std::string& problem);

  long lines() const { return lines_; }  // in the blocks checked, blank ones too
  long alarms() const { return alarms_; }
  // Alarms without `at` whose occur_utc is before the arrival above them.
  long late() const { return late_; }
  bool namesRoots() const { return namesRoots_; }

 private:
  struct CheckedAlarm {
    std::int64_t atMillis;
    std::int32_t csn;
    bool atGiven;
    long line;
  };
  struct Stretch;

  // The CSNs seen so far as runs of consecutive numbers: one run for the
  // usual input, whose CSNs count up.
  class CsnRuns {
   public:
    bool contains(std::int32_t csn) const;
    // `csns` sorted, none seen before.
    void add(const std::vector<std::int32_t>& csns);

   private:
    struct Run {
      std::int32_t first, last;
    };
    std::vector<Run> runs_;
  };

  static std::vector<Stretch> cutIntoStretches(std::string_view text, std::size_t most);
  void readSideBySide(std::vector<Stretch>& stretches) const;
  void gatherInFileOrder(std::vector<Stretch>& stretches, long& badLine, std::string& problem);
  void checkArrivalOrder(long& badLine, std::string& problem);
  bool findRepeatedCsn(long& badLine, std::string& problem);

  std::size_t mostStretches_;
  FirstLineOf firstLineOf_;
  long lines_ = 0;
  long alarms_ = 0;
  long late_ = 0;
  bool namesRoots_ = false;
  std::int64_t lastAt_;
  long lastAtLine_ = 0;
  CsnRuns seen_;
  // The block's, kept from block to block for their room.
  std::vector<CheckedAlarm> blockAlarms_;
  std::vector<std::pair<std::int32_t, long>> csns_;  // (CSN, line)
  std::vector<std::int32_t> fresh_;
};

}  // namespace fmcorr
