#include "autorange.h"

#include "tdafile.h"
#include "timearith.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Tenths of the shown unit of one raw value.
double ShownTenths(int16_t raw, const TrendEnv& env) {
    return RawToDegrees(raw, env.valueScale, env.tempUnit != 0) * 10.0;
}

constexpr double kLimitTenths = 1e8; // far beyond any 16-bit reading

} // namespace

FittedRange RoundRangeToGrid(double lo, double hi, int32_t gridRows) {
    const int rows = std::max(gridRows, 1);
    lo = std::clamp(lo, -kLimitTenths, kLimitTenths);
    hi = std::clamp(hi, lo, kLimitTenths);
    // Steps of 1, 2, 5 x 10^k whole degrees, in tenths.
    for (double decade = 10;; decade *= 10) {
        for (const double m : {1.0, 2.0, 5.0}) {
            const double step = m * decade;
            const double bottom = std::floor(lo / step) * step;
            const double top = bottom + rows * step;
            // The highest value must sit below the top, so that a flat
            // curve is not drawn on the plot's upper edge.
            if (top > hi || step * rows > 4 * kLimitTenths)
                return FittedRange{int32_t(bottom), int32_t(top)};
        }
    }
}

bool FitRangeToData(const CurveParameters& para, const TrendEnv& env, const DisplayBuffer& mins,
                    const DisplayBuffer& maxs, uint32_t drawable, FittedRange& out) {
    drawable = std::min(drawable, kDisplayPoints);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    const int channels = std::clamp(para.channelCount, 0, kMaxChannels);
    for (int c = 0; c < channels; ++c) {
        if (!GetBit(para.visibleChannels, c))
            continue;
        for (uint32_t i = 0; i < drawable; ++i) {
            lo = std::min(lo, ShownTenths(mins[c][i], env));
            hi = std::max(hi, ShownTenths(maxs[c][i], env));
        }
    }
    if (!(lo <= hi))
        return false;
    out = RoundRangeToGrid(lo, hi, para.gridRows);
    return true;
}
