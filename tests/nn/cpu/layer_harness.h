#pragma once
// Runs one CPU layer on given inputs, as the network would.
#include <random>
#include <vector>

#include "nn/layer.h"
#include "nn/mat.h"

namespace zenko::test {

// 0 on success; outputs get as many Mats as requested.
int run_layer(const char* type, const nn::ParamDict& pd, const std::vector<nn::Mat>& weights,
              const std::vector<nn::Mat>& inputs, std::vector<nn::Mat>& outputs, int output_count = 1);
nn::Mat run_layer1(const char* type, const nn::ParamDict& pd, const std::vector<nn::Mat>& weights, const nn::Mat& in);

nn::Mat random_mat(std::mt19937& rng, int w, int h = 0, int c = 0, float lo = -1.f, float hi = 1.f);
nn::Mat vec(const std::vector<float>& values);
// Largest absolute difference over the logical elements; infinity on a shape mismatch.
float max_diff(const nn::Mat& a, const nn::Mat& b);

}  // namespace zenko::test
