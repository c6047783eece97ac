// Runs a call that must come back: one that has not returned in time is taken
// for a deadlock, which ends the test process instead of hanging the suite.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace fmtest {

template <typename Call>
auto returnsWithin10s(const std::string& what, Call call) {
  std::packaged_task<decltype(call())()> task(std::move(call));
  auto done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return within 10 s";
    std::fflush(stdout);
    std::abort();
  }
  runner.join();
  return done.get();
}

}  // namespace fmtest
