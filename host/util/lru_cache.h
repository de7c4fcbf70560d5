#pragma once
// A small thread-safe, size-bounded least-recently-used map. Values are
// meant to be shared pointers, so a value a caller got stays alive after the
// cache drops it.
#include <cstddef>
#include <list>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace lru11 {

// Thrown by `Cache::get` for a key the cache does not hold.
class KeyNotFound : public std::invalid_argument {
 public:
  KeyNotFound() : std::invalid_argument("key_not_found") {}
};

template <class Key, class Value>
struct KeyValuePair {
  Key key;
  Value value;
};

template <class Key, class Value, class Lock = std::mutex,
          class Map = std::unordered_map<Key, typename std::list<KeyValuePair<Key, Value>>::iterator>>
class Cache {
 public:
  using node_type = KeyValuePair<Key, Value>;
  using list_type = std::list<node_type>;
  using map_type = Map;
  using lock_type = Lock;
  using Guard = std::lock_guard<lock_type>;

  // Holds up to `maxSize + elasticity - 1` entries; the insert that reaches
  // `maxSize + elasticity` drops the least recent ones down to `maxSize`.
  // A `maxSize` of 0 means no bound. Pruning in batches keeps inserts cheap.
  Cache(std::size_t maxSize, std::size_t elasticity) : maxSize_(maxSize), elasticity_(elasticity) {}
  virtual ~Cache() = default;

  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // A present key gets the new value and becomes the most recent (no prune);
  // a new key is put first and may trigger a prune.
  void insert(const Key& key, const Value& value) {
    Guard guard(lock_);
    const auto found = index_.find(key);
    if (found != index_.end()) {
      found->second->value = value;
      keys_.splice(keys_.begin(), keys_, found->second);
      return;
    }
    keys_.push_front(node_type{key, value});
    index_[key] = keys_.begin();
    prune();
  }

  // The key's value, which becomes the most recent; throws KeyNotFound when
  // the key is absent.
  Value get(const Key& key) {
    Guard guard(lock_);
    const auto found = index_.find(key);
    if (found == index_.end()) throw KeyNotFound();
    keys_.splice(keys_.begin(), keys_, found->second);
    return found->second->value;
  }

  // Whether the key is held; leaves the recency order as it is.
  bool contains(const Key& key) const {
    Guard guard(lock_);
    return index_.find(key) != index_.end();
  }

 protected:
  // Called with the lock held. Returns the number of entries dropped.
  std::size_t prune() {
    if (maxSize_ == 0 || keys_.size() < maxSize_ + elasticity_) return 0;
    std::size_t count = 0;
    while (keys_.size() > maxSize_) {
      index_.erase(keys_.back().key);
      keys_.pop_back();
      ++count;
    }
    return count;
  }

 private:
  mutable Lock lock_;
  Map index_;
  list_type keys_;  // most recently used first
  std::size_t maxSize_;
  std::size_t elasticity_;
};

}  // namespace lru11
