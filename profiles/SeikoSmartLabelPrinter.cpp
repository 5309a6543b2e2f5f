// The label printer over the vendor's label library: the library found by the
// vendor-library loader, its calls looked up in a fixed order that stops at
// the first missing one, and the library's error code after each call.
#include "profiles/SeikoSmartLabelPrinter.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/VendorLibrary.h"

namespace {

// Host message numbers.
constexpr unsigned msgLabelError = 312;
constexpr unsigned msgConnected = 313;

using Entry = SeikoSmartLabelPrinter::Entry;

// The calls as the library declares them.
using GetErrorCodeFn = int();
using DrawBarcodeFn = int(int, int, const char*);
using DrawTextFn = int(int, int, void*, const char*);
using DrawBitmapFn = int(int, int, void*);
using CreateFontFn = void*(const char*, int, int);
using DeleteFontFn = int(void*);
using NewLabelFn = int();
using PrintLabelFn = int(int);
using SetBarcodeStyleFn = int(int, int);
using SetPrinterFn = int(int, const char*);
using SetLabelTypeFn = int(int, int);

// The lookup order, which is not the order the object keeps the calls in.
struct LookUp {
    const char* name;
    Entry entry;
};
// loadDLL walks this table top to bottom and stops at the first name the library lacks, so a call
// missing early in the list leaves every later slot unresolved; the Entry value says which slot of
// entries_ the address lands in.
constexpr LookUp lookUpOrder[] = {
    {"SLPDRAWBARCODEXY", Entry::slpDrawBarcodeXY},
    {"SLPDRAWTEXTXY", Entry::slpDrawTextXY},
    {"SLPGETERRORCODE", Entry::slpGetErrorCode},
    {"SLPDRAWBITMAP", Entry::slpDrawBitmap},
    {"SLPDRAWLINE", Entry::slpDrawLine},
    {"SLPCREATEFONT", Entry::slpCreateFont},
    {"SLPDELETEFONT", Entry::slpDeleteFont},
    {"SLPNEWLABEL", Entry::slpNewLabel},
    {"SLPPRINTLABEL", Entry::slpPrintLabel},
    {"SLPDRAWRECTANGLE", Entry::slpDrawRectangle},
    {"SLPSETBARCODESTYLE", Entry::slpSetBarcodeStyle},
    {"SLPSETPRINTER", Entry::slpSetPrinter},
    {"SLPSETLABELTYPE", Entry::slpSetLabelType},
    {"SLPGETLABELHEIGHT", Entry::slpGetLabelHeight},
    {"SLPGETLABELWIDTH", Entry::slpGetLabelWidth},
    {"SLPGETTEXTWIDTH", Entry::slpGetTextWidth},
};
// One row per Entry value: adding a call to Entry without a row here, or a row without a call,
// stops the build.
static_assert(std::size(lookUpOrder) == Entry::entryCount);

// No Linux build of the library is known by name; a station names its object
// in OSTREL_SLPAPI42_LIBRARY (the simulated printer is libostrelslp.so).
const VendorLibraryName labelLibrary{"SLPAPI42.DLL", "OSTREL_SLPAPI42_LIBRARY", {{"libslpapi42.so", false}}};

} // namespace

SeikoSmartLabelPrinter::SeikoSmartLabelPrinter() = default;

SeikoSmartLabelPrinter::~SeikoSmartLabelPrinter() = default;

// Callers invoke the result at once, so each must run only once loaded_ is true; checkError has no
// test of its own and relies on its callers having made it.
template <typename Function> Function* SeikoSmartLabelPrinter::entry(Entry which) const {
    return loaded_ ? reinterpret_cast<Function*>(entries_[which]) : nullptr;
}

// Defaults equal the fields' initial values (printer type 0, label type 0, portrait 1), so a
// missing value leaves the object as constructed.
void SeikoSmartLabelPrinter::readConfig(Registry* key) {
    key->getValueString("SeikoConnection", connection_, "", 0);
    printerType_ = key->getValueInt("SeikoPrinterType", 0, 1);
    labelType_ = key->getValueInt("SeikoLabelType", 0, 1);
    portraitMode_ = key->getValueInt("SeikoPortraitMode", 1, 1);
}

int SeikoSmartLabelPrinter::loadDLL() {
    // A second call after a full load does nothing and returns 1.
    if (loaded_) {
        return 1;
    }
    // Routes the loader's reports into message_, so getMessage tells why a load or a lookup
    // failed.
    const VendorReport toMessage = [this](const std::string& text) { message_ = text; };
    std::unique_ptr<VendorLibrary> library = VendorLibrary::load(labelLibrary, toMessage);
    if (!library) {
        return 0;
    }
    // Library stays loaded (even when incomplete) until the object goes.
    library_ = std::move(library);
    // Names are resolved one at a time: on the first failure loadDLL returns 0 with loaded_ still
    // false, so entry() keeps returning null and the next call loads the library again, replacing
    // library_.
    for (const LookUp& lookUp : lookUpOrder) {
        const VendorEntry one[] = {{lookUp.name, nullptr, true}};
        void* address[1] = {nullptr};
        if (!library_->resolve(one, address, toMessage)) {
            return 0;
        }
        entries_[lookUp.entry] = address[0];
    }
    // Set only once every name resolved.
    loaded_ = true;
    return 1;
}

int SeikoSmartLabelPrinter::init() {
    if (loadDLL() == 0) {
        return 0;
    }
    // SetLabelType is tried only when SetPrinter returned 1; if SetPrinter returns 0, init returns
    // that 0 and the label type is never sent.
    int result = entry<SetPrinterFn>(Entry::slpSetPrinter)(printerType_, connection_.c_str());
    if (result == 1) {
        result = entry<SetLabelTypeFn>(Entry::slpSetLabelType)(labelType_, portraitMode_);
        if (result == 1) {
            message_ = formatHostMessage(msgConnected, connection_);
        }
    }
    // Runs whatever the result, so a non-zero library error code replaces the connected message.
    checkError();
    return result;
}

void SeikoSmartLabelPrinter::checkError() {
    const int code = entry<GetErrorCodeFn>(Entry::slpGetErrorCode)();
    // Zero leaves message_ as it was, so an earlier message stays until the next error or connect.
    if (code != 0) {
        message_ = formatHostMessage(msgLabelError, code);
    }
}

// Every call below needs the library: before a successful init they fail
// without calling anything.

int SeikoSmartLabelPrinter::newLabel() {
    // Same pattern in each wrapper below: guard, one library call, error check, and the library's
    // own result returned unchanged.
    if (!loaded_) {
        return 0;
    }
    const int result = entry<NewLabelFn>(Entry::slpNewLabel)();
    checkError();
    return result;
}

int SeikoSmartLabelPrinter::printLabel(int copies) {
    if (!loaded_) {
        return 0;
    }
    const int result = entry<PrintLabelFn>(Entry::slpPrintLabel)(copies);
    checkError();
    return result;
}

SeikoSmartLabelPrinter::FontHandle SeikoSmartLabelPrinter::createFont(const std::string& faceName, int size,
                                                                      int attributes) {
    if (!loaded_) {
        return nullptr;
    }
    // Null before a load; otherwise the library's handle, which drawText takes and deleteFont
    // gives back.
    FontHandle font = entry<CreateFontFn>(Entry::slpCreateFont)(faceName.c_str(), size, attributes);
    checkError();
    return font;
}

void SeikoSmartLabelPrinter::deleteFont(FontHandle font) {
    // No error check here: a failed delete leaves message_ unchanged.
    if (loaded_) {
        entry<DeleteFontFn>(Entry::slpDeleteFont)(font);
    }
}

int SeikoSmartLabelPrinter::drawText(int x, int y, FontHandle font, const std::string& text) {
    if (!loaded_) {
        return 0;
    }
    const int result = entry<DrawTextFn>(Entry::slpDrawTextXY)(x, y, font, text.c_str());
    checkError();
    return result;
}

int SeikoSmartLabelPrinter::drawBarcode(int x, int y, const std::string& text) {
    if (!loaded_) {
        return 0;
    }
    const int result = entry<DrawBarcodeFn>(Entry::slpDrawBarcodeXY)(x, y, text.c_str());
    checkError();
    return result;
}

int SeikoSmartLabelPrinter::drawBitmap(int x, int y, BitmapHandle bitmap) {
    if (!loaded_) {
        return 0;
    }
    const int result = entry<DrawBitmapFn>(Entry::slpDrawBitmap)(x, y, bitmap);
    checkError();
    return result;
}

int SeikoSmartLabelPrinter::setBarcodeStyle(int symbology, int ratio) {
    if (!loaded_) {
        return 0;
    }
    const int result = entry<SetBarcodeStyleFn>(Entry::slpSetBarcodeStyle)(symbology, ratio);
    checkError();
    return result;
}
