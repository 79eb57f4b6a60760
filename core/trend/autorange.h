#pragma once
// "自动量程": the value range of the curve parameters fitted to the data a
// window shows, rounded to the grid so that every grid row is a whole
// number of degrees from the series 1, 2, 5, 10, 20, 50, ... and both ends
// are multiples of it. The range is in tenths of the shown unit, as
// yMinTenths and yMaxTenths are; "恢复缺省值" in the curve parameter dialog
// puts the default range back.

#include "curveparameters.h"
#include "trendrenderer.h"

#include <cstdint>

struct FittedRange {
    int32_t minTenths = 0;
    int32_t maxTenths = 0;
};

// The range for points 0 .. drawable - 1 of every visible channel c <
// channelCount, lowest from mins and highest from maxs (the same buffer
// twice for plain curves). False when nothing is shown (no visible channel
// or no point): the range then stays as it is.
bool FitRangeToData(const CurveParameters& para, const TrendEnv& env, const DisplayBuffer& mins,
                    const DisplayBuffer& maxs, uint32_t drawable, FittedRange& out);

// The rounding alone: the range of gridRows rows that holds lo .. hi
// (tenths), each row a whole number of degrees from the 1-2-5 series.
FittedRange RoundRangeToGrid(double lo, double hi, int32_t gridRows);
