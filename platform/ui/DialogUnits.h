#pragma once
// Dialog units: template coordinates scale with the dialog font. One
// horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its height, so a layout keeps its proportions
// whatever font and resolution the dialog gets.
#include <QFont>
#include <QRect>

#include <string>

namespace platform::ui {

// a * b / c rounded to the nearest whole number, halves away from zero, with
// a 64-bit intermediate; 0 when c is 0.
int mulDiv(int a, int b, int c);

struct DialogUnits {
    int baseX = 0; // average character width in pixels
    int baseY = 0; // character height in pixels

    // Average width of "A..Za..z" / 52 rounded, and the font's height.
    static DialogUnits fromFont(const QFont& font);

    int toPixelsX(int units) const { return mulDiv(units, baseX, 4); }
    int toPixelsY(int units) const { return mulDiv(units, baseY, 8); }
    // Corners are mapped one by one, so adjacent controls stay adjacent.
    QRect toPixels(int x, int y, int width, int height) const;
};

// The font family that stands in for a template's font name: the usual
// dialog and sans-serif faces map to a metric-compatible family.
std::string mapFontFamily(const std::string& templateFontName);

// The dialog font of a template: mapped family, size in points turned into a
// pixel size on the primary screen's logical resolution (rounded, as the
// character height of the original platform), so metrics are whole pixels.
QFont dialogFont(const std::string& templateFontName, int pointSize);

} // namespace platform::ui
