#pragma once

namespace sevrin {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// Dialog units: a quarter of the dialog font's average character width
// across, an eighth of its height down. Laying the windows out in them keeps
// their proportions whatever font and screen density the desktop uses.
class DialogUnits {
public:
    // Average character width and the line height of the font, in pixels.
    // Values below 1 count as 1.
    DialogUnits(int averageCharWidth, int charHeight);

    // Rounded to the nearest pixel, halves away from zero.
    int X(int units) const;
    int Y(int units) const;
    PixelRect Rect(int x, int y, int width, int height) const;

    // The average width of the 52 Latin letters, rounded, from their total width.
    static int AverageCharWidth(int widthOfAlphabet);

private:
    static int Scale(int units, int base, int divisor);

    int m_baseX;
    int m_baseY;
};

}  // namespace sevrin
