// Bootstrap intervals for the change between two runs.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kBootstrapResamples = 10000;
constexpr std::uint64_t kBootstrapSeed = 1;

struct ChangeInterval {
  double low = 0;
  double high = 0;
};

// The 95 % percentile interval of mean(next') / mean(base') - 1, where each resample
// draws as many values as each list holds from it, with replacement. Draws come from
// std::mt19937_64 seeded with `seed` (the same lists give the same interval on every
// machine). Both lists must hold values and base's means must not be 0.
ChangeInterval bootstrapRelativeChange(const std::vector<double>& base,
                                       const std::vector<double>& next,
                                       int resamples = kBootstrapResamples,
                                       std::uint64_t seed = kBootstrapSeed);
