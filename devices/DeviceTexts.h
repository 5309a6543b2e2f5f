#pragma once
// Numbers of the brick's own texts in its language libraries
// ("stationdevices_ERC.DLL", "stationdevices_GRC.DLL"), looked up with
// loadString (core/LanguageManager.h). English fallbacks sit beside each
// number for a station whose library lacks the text.
namespace stationdevices {

struct DeviceText {
    unsigned id;
    const char* english;
};

// An overlay's interface brick made no device: class, brick file.
inline constexpr DeviceText overlayDeviceNotCreatedText{4000,
                                                        "Class '%s' could not be created by library '%s'."};
// An overlay's device has no configuration key: the key's path.
inline constexpr DeviceText overlayKeyMissingText{4001,
                                                  "Cannot open registry key '%s' of the overlaid device."};

} // namespace stationdevices
