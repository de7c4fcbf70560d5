#pragma once
// Small random values (weights, inputs) for the benchmark networks, the same
// for every run of a seed.
#include <cstddef>
#include <random>
#include <vector>

namespace zenko::bench {

inline std::vector<float> random_values(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.05f, 0.05f);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

}  // namespace zenko::bench
