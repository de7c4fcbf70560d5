#include "host/util/lru_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zenko {
namespace {

using TextCache = lru11::Cache<std::string, std::shared_ptr<std::string>>;

std::shared_ptr<std::string> text(const std::string& s) { return std::make_shared<std::string>(s); }

std::vector<std::string> keys(int count, const std::string& prefix = "k") {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(LruCache, PrunesToMaxSizeWhenSizeReachesMaxPlusElasticity) {
  const struct {
    std::size_t maxSize, elasticity;
    int inserts;
    int survivors;  // the most recent `survivors` keys remain, the rest are gone
  } cases[] = {
      {3, 1, 3, 3},      // below the bound: nothing dropped
      {3, 1, 4, 3},      // a b c d -> b c d
      {3, 1, 5, 3},      // with elasticity 1 every new key past 3 prunes
      {64, 8, 75, 67},   // grows again after a prune
      {64, 8, 71, 71},   // one short of the bound
      {64, 8, 72, 64},   // the insert that reaches 72 drops back to 64
      {64, 8, 136, 64},  // 72 -> 64, then 64 + 8 more -> 64 again
      {0, 1, 500, 500},  // maxSize 0: no bound
  };
  for (const auto& c : cases) {
    TextCache cache(c.maxSize, c.elasticity);
    const auto all = keys(c.inserts);
    for (const auto& k : all) cache.insert(k, text(k));
    for (int i = 0; i < c.inserts; ++i) {
      EXPECT_EQ(cache.contains(all[i]), i >= c.inserts - c.survivors)
          << "max " << c.maxSize << " elasticity " << c.elasticity << " inserts " << c.inserts << " key " << all[i];
    }
  }
}

TEST(LruCache, GetAndUpdatingInsertRefreshRecencyButContainsDoesNot) {
  // maxSize 3, elasticity 1: a, b, c present; one more key drops the least recent.
  const struct {
    const char* name;
    void (*touchA)(TextCache&);
    bool aSurvives;
  } cases[] = {
      {"untouched", [](TextCache&) {}, false},
      {"contains", [](TextCache& c) { EXPECT_TRUE(c.contains("a")); }, false},
      {"get", [](TextCache& c) { EXPECT_EQ(*c.get("a"), "a"); }, true},
      {"insert again", [](TextCache& c) { c.insert("a", text("a2")); }, true},
  };
  for (const auto& c : cases) {
    TextCache cache(3, 1);
    for (const char* k : {"a", "b", "c"}) cache.insert(k, text(k));
    c.touchA(cache);
    cache.insert("d", text("d"));
    EXPECT_EQ(cache.contains("a"), c.aSurvives) << c.name;
    EXPECT_EQ(cache.contains("b"), !c.aSurvives) << c.name << ": b goes only when a was refreshed";
    EXPECT_TRUE(cache.contains("c")) << c.name;
    EXPECT_TRUE(cache.contains("d")) << c.name;
  }
}

TEST(LruCache, SameKeyTwiceKeepsOneEntryWithTheSecondValue) {
  TextCache cache(3, 1);
  cache.insert("a", text("first"));
  cache.insert("a", text("second"));
  EXPECT_EQ(*cache.get("a"), "second");
  // Only one entry for "a": three more keys fill the cache to 4 and the
  // prune keeps the 3 most recent, which must be x, y, z.
  for (const char* k : {"x", "y", "z"}) cache.insert(k, text(k));
  EXPECT_FALSE(cache.contains("a"));
  for (const char* k : {"x", "y", "z"}) EXPECT_TRUE(cache.contains(k)) << k;
}

TEST(LruCache, GetOfAbsentOrPrunedKeyThrowsKeyNotFound) {
  TextCache cache(3, 1);
  EXPECT_THROW(cache.get("never"), lru11::KeyNotFound);
  for (const char* k : {"a", "b", "c", "d"}) cache.insert(k, text(k));
  try {
    cache.get("a");
    FAIL() << "a pruned key was found";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "key_not_found");
    EXPECT_NE(dynamic_cast<const lru11::KeyNotFound*>(&e), nullptr);
  }
  // The failed get left the cache usable (its lock released).
  cache.insert("e", text("e"));
  EXPECT_EQ(*cache.get("e"), "e");
}

struct Counted {
  static inline std::atomic<int> alive{0};
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

TEST(LruCache, ValuesOutliveTheirEntryWhileHeldAndAreReleasedWithTheCache) {
  {
    lru11::Cache<std::string, std::shared_ptr<Counted>> cache(1, 1);
    cache.insert("a", std::make_shared<Counted>());
    const auto held = cache.get("a");
    cache.insert("b", std::make_shared<Counted>());  // reaches 2: drops "a"
    EXPECT_FALSE(cache.contains("a"));
    EXPECT_EQ(held.use_count(), 1) << "the cache no longer holds the dropped value";
    EXPECT_EQ(Counted::alive, 2);
    for (const auto& k : keys(10)) cache.insert(k, std::make_shared<Counted>());
    EXPECT_EQ(Counted::alive, 2) << "the held value and the one entry left";
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(LruCache, ManyThreadsInsertAndGetConsistently) {
  TextCache cache(64, 8);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string key = std::to_string(t) + ":" + std::to_string(i);
        cache.insert(key, text(key));
        // Other threads may have pushed the key out already; when it is
        // still there it must hold its own value.
        try {
          if (*cache.get(key) != key) ++mismatches;
        } catch (const lru11::KeyNotFound&) {
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);

  int present = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string key = std::to_string(t) + ":" + std::to_string(i);
      if (!cache.contains(key)) continue;
      ++present;
      EXPECT_EQ(*cache.get(key), key);
    }
  }
  EXPECT_GE(present, 64);
  EXPECT_LT(present, 72);
}

}  // namespace
}  // namespace zenko
