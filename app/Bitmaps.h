#pragma once
// The program's bitmaps, compiled in as resources and looked up by their
// resource names.
#include <QColor>
#include <QPixmap>

#include <string>

// Loads bitmap `name` (e.g. "ZMF_BMP_INFO") scaled to `size` x `size` with the
// pixels of colour `transparent` masked out. A null pixmap when there is no
// such bitmap.
QPixmap loadMaskedBitmap(const std::string& name, int size, const QColor& transparent);
// Same, with the colour of the bitmap's top-left corner as the transparent one.
QPixmap loadCornerMaskedBitmap(const std::string& name, int size);
