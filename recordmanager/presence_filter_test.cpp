// The filter may only ever err towards "maybe": a hash added must always
// pass. And it must screen: a filter that let most hashes never added
// through would cost a probe of the table it stands for and save none.
#include "recordmanager/presence_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace recordmanager {
namespace {

constexpr size_t kWords = 4096;

struct Density {
  size_t hashesPerWord;
  double mostLetThrough;  // of hashes never added
};

TEST(PresenceFilterTest, PassesEveryHashAddedAndFewOthers) {
  for (const Density density : {Density{4, 0.02}, Density{8, 0.06}, Density{12, 0.13}}) {
    std::mt19937 random(static_cast<unsigned>(density.hashesPerWord));
    PresenceFilter filter;
    filter.Reset(kWords);
    std::vector<uint32_t> added(kWords * density.hashesPerWord);
    for (uint32_t& hash : added) {
      hash = random();
      filter.Add(hash);
    }
    for (uint32_t hash : added) ASSERT_TRUE(filter.MayHold(hash)) << hash;
    // Hashes one step from those added, and far from them.
    size_t through = 0;
    size_t tried = 0;
    for (uint32_t hash : added) {
      through += filter.MayHold(hash + 1) + filter.MayHold(random());
      tried += 2;
    }
    EXPECT_LE(static_cast<double>(through) / static_cast<double>(tried), density.mostLetThrough)
        << density.hashesPerWord << " hashes a word";
  }
}

TEST(PresenceFilterTest, ResetForgetsEveryHashAndNoFilterPassesAll) {
  PresenceFilter filter;
  EXPECT_TRUE(filter.MayHold(7));
  filter.Reset(64);
  filter.Add(7);
  ASSERT_TRUE(filter.MayHold(7));
  filter.Reset(64);
  EXPECT_FALSE(filter.MayHold(7));
  filter.Reset(0);
  EXPECT_FALSE(filter.active());
  EXPECT_TRUE(filter.MayHold(7));
}

}  // namespace
}  // namespace recordmanager
