/*
 * Sorts the copied values and takes the first, middle and last as min, median and max.
 */
#include "benchmarks/support/Spread.h"

#include <algorithm>

namespace BenchSupport {

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count the upper middle is taken: of four values, index 2.
    return {values.front(), values.at(values.size() / 2), values.back()};
}

} // namespace BenchSupport
