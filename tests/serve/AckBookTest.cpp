// When the acknowledgement book lets an alarm go: only once every record
// made for it is confirmed, only through a delivery of the durable
// consumer, and never feeding a redelivered alarm twice.
#include <gtest/gtest.h>

#include "serve/AckBook.h"

namespace {

using fmcorr::AckBook;
using fmcorr::WorkerStatus;

// A message as the consumer hands one over; acknowledging it outside a
// subscription fails harmlessly, and the book counts the acknowledgement.
natsMsg* delivery() {
  natsMsg* msg = nullptr;
  natsMsg_Create(&msg, "fm.part.0.NE", nullptr, "{}", 2);
  return msg;
}

std::int64_t acked(const AckBook& book) {
  WorkerStatus status;
  book.fillStatus(status);
  return status.acked;
}

TEST(AckBook, AnAlarmGoesOnlyOnceAllItsRecordsAreConfirmed) {
  AckBook book;
  EXPECT_FALSE(book.delivered(7, nullptr)) << "a new alarm is the caller's to feed";
  book.fed(7, 42, 0, delivery());
  std::uint64_t seq = 0;
  ASSERT_TRUE(book.expect(42, 2, seq));  // its own record and the clear settlement adds
  EXPECT_EQ(seq, 7u);
  book.confirmed(seq, false, false);
  EXPECT_EQ(acked(book), 0);
  EXPECT_EQ(book.held(), 1);
  book.confirmed(seq, false, false);
  EXPECT_EQ(acked(book), 1);
  EXPECT_EQ(book.held(), 0);
  // Delivered again (the acknowledgement was lost): acknowledged, not fed.
  EXPECT_TRUE(book.delivered(7, delivery()));
  EXPECT_EQ(acked(book), 2);
}

TEST(AckBook, ARebuiltAlarmIsAcknowledgedWhenTheConsumerDeliversIt) {
  AckBook book;
  book.fed(3, 1, 0, nullptr);  // read in a rebuild: no delivery to acknowledge yet
  book.fed(4, 2, 0, nullptr);
  std::uint64_t seq = 0;
  ASSERT_TRUE(book.expect(1, 1, seq));
  book.confirmed(seq, true, false);
  EXPECT_EQ(acked(book), 0);
  EXPECT_TRUE(book.delivered(3, delivery())) << "confirmed before: acknowledged at once";
  EXPECT_EQ(acked(book), 1);
  EXPECT_TRUE(book.delivered(4, delivery())) << "still held: kept, not fed again";
  EXPECT_EQ(acked(book), 1);
  ASSERT_TRUE(book.expect(2, 1, seq));
  book.confirmed(seq, false, true);
  EXPECT_EQ(acked(book), 2);
  WorkerStatus status;
  book.fillStatus(status);
  EXPECT_EQ(status.recordsOut, 2);
  EXPECT_EQ(status.masked, 1);
  EXPECT_EQ(status.discarded, 1);
}

TEST(AckBook, RecordsOfAnAlarmNotWaitedForAreNotPublished) {
  AckBook book;
  std::uint64_t seq = 0;
  EXPECT_FALSE(book.expect(9, 1, seq)) << "acknowledged before the restart: replayed only for what it held";
  book.fed(10, 9, 0, nullptr);
  ASSERT_TRUE(book.expect(9, 1, seq));
  EXPECT_FALSE(book.expect(9, 1, seq)) << "one set of records an alarm";
}

TEST(AckBook, TheFloorForgetsOnlyWhatIsAcknowledged) {
  AckBook book;
  book.fed(1, 1, 0, delivery());
  book.fed(2, 2, 0, delivery());
  std::uint64_t seq = 0;
  ASSERT_TRUE(book.expect(1, 1, seq));
  book.confirmed(seq, false, false);
  book.forgetUpTo(2);
  EXPECT_FALSE(book.delivered(1, nullptr)) << "forgotten: at or below the floor it never comes again";
  natsMsg* again = delivery();
  EXPECT_TRUE(book.delivered(2, again)) << "still held";
}

}  // namespace
