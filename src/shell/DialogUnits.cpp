/*
 * Converts dialog units to pixels with whole-number arithmetic, from a font size fixed at
 * construction.
 */
#include "shell/DialogUnits.h"

#include <cstdint>

namespace sevrin {

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : m_baseX(averageCharWidth < 1 ? 1 : averageCharWidth),
      m_baseY(charHeight < 1 ? 1 : charHeight) {}

int DialogUnits::Scale(int units, int base, int divisor) {
    // Division truncates toward zero, so half the divisor is added away from zero first: 3 units
    // at base 6 across give (18 + 2) / 4 = 5, and -3 units give -5.
    const int64_t product = static_cast<int64_t>(units) * base;
    const int64_t half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

int DialogUnits::X(int units) const {
    return Scale(units, m_baseX, 4);
}
int DialogUnits::Y(int units) const {
    return Scale(units, m_baseY, 8);
}

PixelRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return PixelRect{X(x), Y(y), X(width), Y(height)};
}

int DialogUnits::AverageCharWidth(int widthOfAlphabet) {
    return (widthOfAlphabet / 26 + 1) / 2;
}

}  // namespace sevrin
