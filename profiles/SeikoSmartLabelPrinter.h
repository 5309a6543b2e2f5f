#pragma once
// The label printer, through the vendor's label library (SLPAPI42.DLL, loaded
// by name at run time): connection and label settings from the station
// configuration, and one call of the library per operation, each followed by
// the library's error check.
#include "core/CObject.h"

#include <array>
#include <memory>
#include <string>

class Registry;
class VendorLibrary;

class SeikoSmartLabelPrinter : public CObject {
public:
    // The library's fonts and bitmaps: opaque handles it makes and takes.
    using FontHandle = void*;
    using BitmapHandle = void*;

    SeikoSmartLabelPrinter();
    ~SeikoSmartLabelPrinter() override;
    SeikoSmartLabelPrinter(const SeikoSmartLabelPrinter&) = delete;
    SeikoSmartLabelPrinter& operator=(const SeikoSmartLabelPrinter&) = delete;

    // "SeikoConnection" (reported when missing), "SeikoPrinterType",
    // "SeikoLabelType", "SeikoPortraitMode" of the key the test opened.
    void readConfig(Registry* key);
    // Loads the library and connects the printer; the last library call's
    // result (0 when the library or one of its calls is missing).
    int init();
    int newLabel();
    int printLabel(int copies);
    FontHandle createFont(const std::string& faceName, int size, int attributes);
    void deleteFont(FontHandle font);
    int drawText(int x, int y, FontHandle font, const std::string& text);
    int drawBarcode(int x, int y, const std::string& text);
    int drawBitmap(int x, int y, BitmapHandle bitmap);
    int setBarcodeStyle(int symbology, int ratio);
    void getMessage(std::string& text) const { text = message_; }

    // The library's calls, in the order the object keeps them.
    enum Entry {
        slpGetErrorCode,
        slpDrawBarcodeXY,
        slpDrawTextXY,
        slpDrawBitmap,
        slpDrawLine,
        slpCreateFont,
        slpDeleteFont,
        slpNewLabel,
        slpPrintLabel,
        slpDrawRectangle,
        slpSetBarcodeStyle,
        slpSetPrinter,
        slpSetLabelType,
        slpGetLabelHeight,
        slpGetLabelWidth,
        slpGetTextWidth,
        entryCount
    };

private:
    int loadDLL();
    void checkError();
    // The call, typed; null until the library loaded whole.
    template <typename Function> Function* entry(Entry which) const;

    std::unique_ptr<VendorLibrary> library_;
    std::string message_;
    std::string connection_;
    int printerType_ = 0;
    int labelType_ = 0;
    int portraitMode_ = 1;
    std::array<void*, entryCount> entries_{};
    bool loaded_ = false;
};
