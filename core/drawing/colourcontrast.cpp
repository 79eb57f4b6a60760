/*
 * Computes the WCAG 2 relative luminance from the red, green and blue bytes of a 0x00BBGGRR
 * colour, and the contrast ratio of two colours.
 */
#include "colourcontrast.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(uint32_t channel) {
    const double c = double(channel & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double RelativeLuminance(DcColor colour) {
    return 0.2126 * Linear(colour) + 0.7152 * Linear(colour >> 8) + 0.0722 * Linear(colour >> 16);
}

double ContrastRatio(DcColor a, DcColor b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // White on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
