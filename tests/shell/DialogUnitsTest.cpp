#include <gtest/gtest.h>

#include "shell/DialogUnits.h"

namespace sevrin {
namespace {

TEST(DialogUnitsTest, ScalesByAQuarterCharacterAcrossAndAnEighthDown) {
    struct Case {
        int baseX, baseY, x, y, w, h;
        PixelRect expected;
    };
    const Case cases[] = {
        // The classic 8-point base (6 x 13): the status label at 72,81 70x8.
        {6, 13, 72, 81, 70, 8, {108, 132, 105, 13}},
        // Halves round away from zero: 1 unit of a 6-wide base is 1.5 -> 2.
        {6, 13, 1, 1, 3, 4, {2, 2, 5, 7}},
        // A 7 x 16 base: the window's 231 x 135.
        {7, 16, 0, 0, 231, 135, {0, 0, 404, 270}},
        // Degenerate fonts fall back to one pixel per base.
        {0, -3, 8, 16, 4, 8, {2, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        const DialogUnits units(c.baseX, c.baseY);
        EXPECT_EQ(units.Rect(c.x, c.y, c.w, c.h), c.expected)
            << "base " << c.baseX << "x" << c.baseY << " rect " << c.x << "," << c.y;
    }
}

TEST(DialogUnitsTest, AverageCharacterWidthRoundsTheAlphabetsMean) {
    // 52 letters, averaged as (total / 26 + 1) / 2.
    EXPECT_EQ(DialogUnits::AverageCharWidth(52 * 6), 6);
    EXPECT_EQ(DialogUnits::AverageCharWidth(52 * 6 + 25), 6);  // 6.48
    EXPECT_EQ(DialogUnits::AverageCharWidth(52 * 6 + 26), 7);  // 6.5
    EXPECT_EQ(DialogUnits::AverageCharWidth(0), 0);
}

}  // namespace
}  // namespace sevrin
