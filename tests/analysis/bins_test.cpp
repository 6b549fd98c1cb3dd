// The bin of a value among equal bins: edges, far values, infinities, NaN
// and a region of zero width.
#include "analysis/bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(BinIndexTest, ClampsToTheEndBinsAndSendsNaNToTheFirst) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case_t {
        const char *what;
        double value;
        double lowerEdge;
        double inverseWidth;
        int count;
        int bin;
    };
    // 200 bins over [-200, 200): 2 units wide.
    const Case_t cases[] = {
        {"lower edge", -200.0, -200.0, 0.5, 200, 0},
        {"just inside the first bin's end", -198.000001, -200.0, 0.5, 200, 0},
        {"second bin's start", -198.0, -200.0, 0.5, 200, 1},
        {"middle", 0.0, -200.0, 0.5, 200, 100},
        {"just below the upper edge", 199.999, -200.0, 0.5, 200, 199},
        {"upper edge", 200.0, -200.0, 0.5, 200, 199},
        {"beyond the upper edge", 250.0, -200.0, 0.5, 200, 199},
        {"just below the lower edge", -200.0000001, -200.0, 0.5, 200, 0},
        {"far below", -1e6, -200.0, 0.5, 200, 0},
        {"+1e300", 1e300, -200.0, 0.5, 200, 199},
        {"-1e300", -1e300, -200.0, 0.5, 200, 0},
        {"+inf", inf, -200.0, 0.5, 200, 199},
        {"-inf", -inf, -200.0, 0.5, 200, 0},
        {"NaN", nan, -200.0, 0.5, 200, 0},
        // An index beyond int's range still counts in the last bin.
        {"index overflow", 1e12, 0.0, 1e3, 1001, 1000},
        {"a NaN inverse width", 5.0, 0.0, nan, 10, 0},
        // A region of zero width: an infinite inverse width.
        {"zero width, above", 1.0, 0.5, inf, 200, 199},
        {"zero width, at the edge", 0.5, 0.5, inf, 200, 0},
        {"zero width, below", 0.0, 0.5, inf, 200, 0},
        {"one bin", 1e9, 0.0, 1.0, 1, 0},
    };
    for (const Case_t &c : cases) {
        EXPECT_EQ(binIndex(c.value, c.lowerEdge, c.inverseWidth, c.count), c.bin) << c.what;
    }
}

} // namespace
