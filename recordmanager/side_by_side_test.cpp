// Work split into pieces: the pieces cover the items exactly and evenly,
// and run at the same time, each once, all done when the call returns.
#include "recordmanager/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace recordmanager {
namespace {

TEST(SideBySideTest, PiecesCoverTheItemsInOrderAndDifferByOneAtMost) {
  for (size_t items : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{1000003}}) {
    // Eight pieces can outnumber the items: with 1 item the quotient is 0, so the sizes may only
    // be 0 or 1. For 7 items in 3 pieces they may be 2 or 3.
    for (size_t pieces : {size_t{1}, size_t{3}, size_t{8}}) {
      SCOPED_TRACE(std::to_string(items) + " items in " + std::to_string(pieces) + " pieces");
      EXPECT_EQ(PieceStart(items, pieces, 0), 0u);
      EXPECT_EQ(PieceStart(items, pieces, pieces), items);
      for (size_t piece = 0; piece < pieces; ++piece) {
        const size_t size = PieceStart(items, pieces, piece + 1) - PieceStart(items, pieces, piece);
        EXPECT_TRUE(size == items / pieces || size == items / pieces + 1) << "piece " << piece << ": " << size;
      }
    }
  }
}

// The quotient rounds down, so 199 items at 100 each stay in one piece. It is then held between 1,
// even for no items, and the upper bound, which cuts 1000 pieces to 8.
TEST(SideBySideTest, PiecesOfAtLeastSoManyItemsWithinTheBounds) {
  EXPECT_EQ(PiecesOf(0, 100, 8), 1u);
  EXPECT_EQ(PiecesOf(199, 100, 8), 1u);
  EXPECT_EQ(PiecesOf(300, 100, 8), 3u);
  EXPECT_EQ(PiecesOf(100000, 100, 8), 8u);
}

// Every piece waits until all have begun: pieces run one after another
// would never get there, and give up after ten seconds.
TEST(SideBySideTest, RunsEveryPieceOnceAtTheSameTimeAndWaitsForAll) {
  constexpr size_t kPieces = 6;
  std::atomic<size_t> begun{0};
  std::vector<std::atomic<int>> runs(kPieces);
  std::vector<std::atomic<bool>> sawAllBegin(kPieces);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> onCaller{0};
  RunSideBySide(kPieces, [&](size_t piece) {
    ++begun;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (begun.load() < kPieces && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    // False if the wait ended by the deadline with some piece not yet begun, so a serial run fails
    // the test rather than hanging it.
    sawAllBegin[piece] = begun.load() == kPieces;
    if (std::this_thread::get_id() == caller) ++onCaller;
    // The last piece counts its run 50 ms late, so a call that returned without waiting for it
    // would most likely leave its count at 0 below.
    std::this_thread::sleep_for(std::chrono::milliseconds(piece == kPieces - 1 ? 50 : 0));
    ++runs[piece];
  });
  for (size_t piece = 0; piece < kPieces; ++piece) {
    EXPECT_EQ(runs[piece].load(), 1) << "piece " << piece;
    EXPECT_TRUE(sawAllBegin[piece].load()) << "piece " << piece;
  }
  // Exactly one piece belongs on the calling thread. A second one here would mean that a thread
  // failed to start and its piece fell back to the caller.
  EXPECT_EQ(onCaller.load(), 1);
}

TEST(SideBySideTest, AFillInPiecesSetsEveryItemAndNoneBeyond) {
  for (size_t count : {size_t{0}, size_t{999}, size_t{8001}, size_t{1000003}}) {
    SCOPED_TRACE(std::to_string(count) + " items");
    // One element more than is filled: it keeps its 7 unless the fill runs past the end, and it
    // gives a count of 0 a valid buffer.
    std::vector<uint64_t> items(count + 1, 7);
    FillSideBySide(items.data(), count, ~uint64_t{0}, 1000, 8);
    EXPECT_EQ(std::count(items.begin(), items.end() - 1, ~uint64_t{0}), static_cast<long>(count));
    EXPECT_EQ(items.back(), 7u);
  }
}

// Piece 0 normally runs on the caller without a thread, so a count of zero has to skip that call
// as well.
TEST(SideBySideTest, NoPiecesRunNothing) {
  bool ran = false;
  RunSideBySide(0, [&](size_t) { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace recordmanager
