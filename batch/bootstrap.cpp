#include "batch/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

double resampledMean(const std::vector<double>& values, std::mt19937_64* random) {
  double sum = 0;
  // A modulo of a 64-bit draw: no distribution object, whose results differ between
  // standard libraries, and a bias far below the interval's own error.
  for (std::size_t i = 0; i < values.size(); ++i) sum += values[(*random)() % values.size()];
  return sum / static_cast<double>(values.size());
}

}  // namespace

ChangeInterval bootstrapRelativeChange(const std::vector<double>& base,
                                       const std::vector<double>& next, int resamples,
                                       std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<double> changes;
  changes.reserve(static_cast<std::size_t>(resamples));
  for (int i = 0; i < resamples; ++i) {
    const double baseMean = resampledMean(base, &random);
    const double nextMean = resampledMean(next, &random);
    changes.push_back(nextMean / baseMean - 1);
  }
  std::sort(changes.begin(), changes.end());
  const auto at = [&](double share) {
    const double rank = std::ceil(share * static_cast<double>(changes.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return changes[std::min(index, changes.size() - 1)];
  };
  return {at(0.025), at(0.975)};
}
