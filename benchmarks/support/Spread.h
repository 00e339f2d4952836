#pragma once

#include <vector>

namespace BenchSupport {

// The smallest, the middle and the largest of a set of figures (three runs, ten keystrokes...).
struct Spread
{
    double min = 0;
    double median = 0;
    double max = 0;
};

// The spread of values, which must not be empty.
Spread spreadOf(std::vector<double> values);

} // namespace BenchSupport
