// The background fills: run one at a time, in the order they were started,
// on one thread kept from the first to the last, and waited for by Finish,
// by the next Start on the descriptor and when the fills go.
#include "recordmanager/background_fill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace recordmanager {
namespace {

struct FillSeen {
  int fd;
  uint64_t offset;
  uint64_t length;
  bool onCallerThread;
  std::thread::id thread;
};

// A gate that holds each fill until the test opens it.
std::atomic<bool> gateOpen{true};
std::atomic<int> fillsDone{0};
std::thread::id callerThread;
std::mutex seenLock;
std::vector<FillSeen> fillsSeen;

int FakeFill(int fd, uint64_t offset, uint64_t length) {
  while (!gateOpen.load()) std::this_thread::yield();
  std::lock_guard<std::mutex> hold(seenLock);
  fillsSeen.push_back({fd, offset, length, std::this_thread::get_id() == callerThread, std::this_thread::get_id()});
  ++fillsDone;
  return 0;
}

class BackgroundFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gateOpen = true;
    fillsDone = 0;
    callerThread = std::this_thread::get_id();
    fillsSeen.clear();
  }
};

TEST_F(BackgroundFillTest, FinishWaitsForAFillRunningOnAnotherThread) {
  BackgroundFills fills(&FakeFill);
  gateOpen = false;
  fills.Start(7, 4096, 8192);
  // Held at the gate: Start came back while the fill runs.
  EXPECT_EQ(fillsDone.load(), 0);
  gateOpen = true;
  fills.Finish(7);
  ASSERT_EQ(fillsDone.load(), 1);
  EXPECT_EQ(fillsSeen[0].fd, 7);
  EXPECT_EQ(fillsSeen[0].offset, 4096u);
  EXPECT_EQ(fillsSeen[0].length, 8192u);
  EXPECT_FALSE(fillsSeen[0].onCallerThread);
  // Nothing runs any more: a second Finish returns at once.
  fills.Finish(7);
  EXPECT_EQ(fillsDone.load(), 1);
}

TEST_F(BackgroundFillTest, TheNextStartAndTheEndWaitForTheFillBefore) {
  {
    BackgroundFills fills(&FakeFill);
    fills.Start(5, 0, 100);
    fills.Start(5, 100, 100);
    // The first was done before the second began.
    EXPECT_GE(fillsDone.load(), 1);
    fills.Start(6, 0, 50);
  }
  ASSERT_EQ(fillsDone.load(), 3);
  EXPECT_EQ(fillsSeen[0].offset, 0u);
  EXPECT_EQ(fillsSeen[1].offset, 100u);
}

TEST_F(BackgroundFillTest, FillsOfSeveralFilesRunInTurnOnOneThread) {
  {
    BackgroundFills fills(&FakeFill);
    gateOpen = false;
    fills.Start(5, 0, 10);
    fills.Start(6, 0, 20);
    fills.Start(7, 0, 30);
    EXPECT_EQ(fillsDone.load(), 0);
    gateOpen = true;
    // Queued behind the others: waiting for it waits for them.
    fills.Finish(7);
    EXPECT_EQ(fillsDone.load(), 3);
    fills.Start(5, 10, 40);
  }
  ASSERT_EQ(fillsSeen.size(), 4u);
  for (size_t i = 0; i < fillsSeen.size(); ++i) {
    EXPECT_FALSE(fillsSeen[i].onCallerThread) << "fill " << i;
    EXPECT_EQ(fillsSeen[i].thread, fillsSeen[0].thread) << "fill " << i;
  }
  EXPECT_EQ(fillsSeen[0].fd, 5);
  EXPECT_EQ(fillsSeen[1].fd, 6);
  EXPECT_EQ(fillsSeen[2].fd, 7);
  EXPECT_EQ(fillsSeen[3].length, 40u);
}

}  // namespace
}  // namespace recordmanager
