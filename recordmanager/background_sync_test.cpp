// The background syncs of a descriptor: one at a time, waited for before
// the descriptor goes, and an error one of them met is not lost, since the
// kernel reports a failed writeback to one sync of a descriptor only.
#include "recordmanager/background_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace recordmanager {
namespace {

// What the fake sync reports, and a gate that holds it until the test opens it.
std::atomic<int> syncError{0};
std::atomic<bool> gateOpen{true};
std::atomic<int> syncsRun{0};
std::atomic<int> lastFd{-1};

int FakeSync(int fd) {
  while (!gateOpen.load()) std::this_thread::yield();
  lastFd = fd;
  ++syncsRun;
  return syncError.load();
}

class BackgroundSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    syncError = 0;
    gateOpen = true;
    syncsRun = 0;
    lastFd = -1;
  }
};

TEST_F(BackgroundSyncTest, FinishWaitsForTheSyncOfThatDescriptor) {
  BackgroundSyncs syncs(&FakeSync);
  gateOpen = false;
  ASSERT_EQ(syncs.Start(7), 0);
  EXPECT_EQ(syncs.Start(7), EBUSY);
  gateOpen = true;
  EXPECT_EQ(syncs.Finish(7), 0);
  EXPECT_EQ(syncsRun.load(), 1);
  EXPECT_EQ(lastFd.load(), 7);
  // Finished, another may start.
  ASSERT_EQ(syncs.Start(7), 0);
  EXPECT_EQ(syncs.Finish(7), 0);
  EXPECT_EQ(syncsRun.load(), 2);
}

TEST_F(BackgroundSyncTest, EachDescriptorHasItsOwn) {
  BackgroundSyncs syncs(&FakeSync);
  gateOpen = false;
  ASSERT_EQ(syncs.Start(7), 0);
  EXPECT_EQ(syncs.Start(8), 0);
  gateOpen = true;
  EXPECT_EQ(syncs.Finish(8), 0);
  EXPECT_EQ(syncs.Finish(7), 0);
  EXPECT_EQ(syncsRun.load(), 2);
}

// The error surfaces at the next Finish, once: whether Finish joins the
// failed sync itself, or a later Start already did.
TEST_F(BackgroundSyncTest, AnErrorIsReportedByTheNextFinishOnce) {
  for (bool joinedByStart : {false, true}) {
    SCOPED_TRACE(joinedByStart ? "joined by a later start" : "joined by finish");
    BackgroundSyncs syncs(&FakeSync);
    syncError = EIO;
    ASSERT_EQ(syncs.Start(5), 0);
    if (joinedByStart) {
      while (syncsRun.load() == 0) std::this_thread::yield();
      syncError = 0;
      int started;
      while ((started = syncs.Start(5)) == EBUSY) std::this_thread::yield();
      ASSERT_EQ(started, 0);
    }
    EXPECT_EQ(syncs.Finish(5), EIO);
    EXPECT_EQ(syncs.Finish(5), 0);
    syncError = 0;
    syncsRun = 0;
  }
}

TEST_F(BackgroundSyncTest, AnErrorStaysWithItsDescriptor) {
  BackgroundSyncs syncs(&FakeSync);
  syncError = ENOSPC;
  ASSERT_EQ(syncs.Start(5), 0);
  EXPECT_EQ(syncs.Finish(6), 0);
  EXPECT_EQ(syncs.Finish(5), ENOSPC);
}

TEST_F(BackgroundSyncTest, GoingAwayWaitsForWhatRuns) {
  {
    BackgroundSyncs syncs(&FakeSync);
    gateOpen = false;
    ASSERT_EQ(syncs.Start(3), 0);
    std::thread opener([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gateOpen = true;
    });
    opener.detach();
  }
  EXPECT_EQ(syncsRun.load(), 1);
}

}  // namespace
}  // namespace recordmanager
