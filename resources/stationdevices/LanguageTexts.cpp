// The texts of the brick stationdevices: built once as stationdevices_ERC.DLL
// (English) and once with DEVICE_TEXTS_GERMAN as stationdevices_GRC.DLL.
#include "core/LanguageLibrary.h"
#include "devices/DeviceTexts.h"

namespace {

using stationdevices::overlayDeviceNotCreatedText;
using stationdevices::overlayKeyMissingText;

const OstrelStringEntry deviceTexts[] = {
#ifdef DEVICE_TEXTS_GERMAN
    {overlayDeviceNotCreatedText.id, "Klasse '%s' konnte von der Bibliothek '%s' nicht erzeugt werden."},
    {overlayKeyMissingText.id, "Registrierungsschl\xfc"
                               "ssel '%s' des \xfc"
                               "berlagerten Ger\xe4"
                               "ts fehlt."},
#else
    {overlayDeviceNotCreatedText.id, overlayDeviceNotCreatedText.english},
    {overlayKeyMissingText.id, overlayKeyMissingText.english},
#endif
};

} // namespace

OSTREL_DEFINE_STRING_TABLE(deviceTexts)
