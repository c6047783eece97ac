// The queue between the replay's threads: items in order with a producer
// held back by the bound, and closing it ending a producer or a consumer that waits.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/BoundedQueue.h"

namespace {

using fmcorr::BoundedQueue;

TEST(BoundedQueue, ItemsPassInOrderThroughASmallBound) {
  BoundedQueue<int> queue(2);
  std::thread producer([&queue] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.push(i));
    queue.close();
  });
  std::vector<int> taken;
  for (int item; queue.pop(item);) taken.push_back(item);
  producer.join();
  ASSERT_EQ(taken.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
}

TEST(BoundedQueue, ClosingEndsAWaitingProducerAndAWaitingConsumer) {
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.push(1));
  bool pushed = true;
  std::thread producer([&] { pushed = full.push(2); });  // waits: no room
  BoundedQueue<int> empty(1);
  bool popped = true;
  std::thread consumer([&] {
    int item;
    popped = empty.pop(item);  // waits: nothing there
  });
  full.close();
  empty.close();
  producer.join();
  consumer.join();
  EXPECT_FALSE(pushed);
  EXPECT_FALSE(popped);
  // What was queued before the close is still taken, then the end.
  int item = 0;
  EXPECT_TRUE(full.pop(item));
  EXPECT_EQ(item, 1);
  EXPECT_FALSE(full.pop(item));
}

}  // namespace
