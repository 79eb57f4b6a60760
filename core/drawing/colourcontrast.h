#pragma once
// Legibility of coloured text: the relative luminance of a colour and the
// contrast ratio of two colours (1 .. 21), by the WCAG 2 formulas.

#include "devicecontext.h"

double RelativeLuminance(DcColor colour);
double ContrastRatio(DcColor a, DcColor b);

// The lowest ratio that keeps a short coloured label legible.
constexpr double kMinLabelContrast = 3.0;
// Small text on paper, which is read from further away than a screen.
constexpr double kMinPrintedTextContrast = 4.5;
