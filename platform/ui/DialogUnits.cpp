/*
 * Implements the dialog-unit arithmetic and the dialog font. mulDiv does the rounded scaling that
 * every conversion relies on, fromFont measures the base units, and dialogFont picks the family
 * and pixel size they are measured from.
 */
#include "platform/ui/DialogUnits.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace platform::ui {

int mulDiv(int a, int b, int c) {
    if (c == 0) {
        return 0;
    }
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    // Adding half the divisor before dividing the magnitudes rounds halves away from zero: 7 * 1 /
    // 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2 gives -4.
    const std::int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

DialogUnits DialogUnits::fromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogUnits{mulDiv(width, 1, 52), metrics.height()};
}

QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    const int left = toPixelsX(x);
    const int top = toPixelsY(y);
    const int right = toPixelsX(x + width);
    const int bottom = toPixelsY(y + height);
    return QRect(left, top, right - left, bottom - top);
}

std::string mapFontFamily(const std::string& templateFontName) {
    static const char* const sansFaces[] = {
        "MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Microsoft Sans Serif",
        "Arial",        "Tahoma",         "Segoe UI"};
    for (const char* face : sansFaces) {
        if (QString::fromLatin1(face).compare(QString::fromStdString(templateFontName),
                                              Qt::CaseInsensitive) == 0) {
            return "Liberation Sans";
        }
    }
    return templateFontName;
}

QFont dialogFont(const std::string& templateFontName, int pointSize) {
    QFont font(QString::fromStdString(mapFontFamily(templateFontName)));
    // 96 is used when there is no primary screen.
    int dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    }
    // At 96 dpi, 8 points gives mulDiv(8, 96, 72) = (768 + 36) / 72 = 11 pixels; the floor of 1
    // keeps the pixel size positive for tiny sizes.
    font.setPixelSize(std::max(1, mulDiv(pointSize, dpi, 72)));
    return font;
}

} // namespace platform::ui
