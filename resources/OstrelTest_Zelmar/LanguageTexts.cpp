// English texts of the transmitter test brick OstrelTest_Zelmar (ids 3000 to
// 3099): the transmitter's serial and HART exchanges, the temperature-sensor
// cables and readings of two floats.
#include "core/LanguageLibrary.h"

namespace {

const OstrelStringEntry texts[] = {
    // Serial exchanges with the transmitter's electronics.
    {3000, "Opening the transmitter's serial port COM%d"},
    {3001, "The transmitter's serial port COM%d could not be opened. Error = %d"},
    {3002, "No answer from the transmitter on COM%d"},
    {3003, "The transmitter's answer to '%s' is too short: %d of %d bytes"},
    {3004, "The transmitter's answer has a wrong checksum: received 0x%02X, computed 0x%02X"},
    {3005, "The transmitter did not accept the command '%s'"},
    {3006, "Transmitter firmware version %s"},
    {3007, "Transmitter serial number %s written"},
    {3008, "The serial number read back (%s) differs from the one written (%s)"},
    {3009, "Writing the transmitter's settings failed at address %d"},
    {3010, "The transmitter's settings were written and verified"},
    {3011, "Resetting the transmitter"},
    {3012, "The transmitter did not start again after the reset"},
    // HART exchanges.
    {3020, "Searching for the transmitter on the HART loop"},
    {3021, "No HART device answers at polling address %d"},
    {3022, "HART device found: manufacturer %d, device type %d, device id %d"},
    {3023, "HART command %d failed: response code %d"},
    {3024, "HART command %d: the device is busy; retrying"},
    {3025, "HART command %d: no answer after %d attempts"},
    {3026, "The HART tag '%s' was written"},
    {3027, "The HART tag read back (%s) differs from the one written (%s)"},
    {3028, "Loop current fixed at %.3f mA"},
    {3029, "Loop current measured %.3f mA, expected %.3f mA"},
    {3030, "The transmitter left fixed current mode"},
    {3031, "The transmitter's primary variable is %.4f %s"},
    {3032, "The transmitter reports a configuration change; the flag was reset"},
    {3033, "The transmitter reports a device malfunction (status 0x%02X)"},
    // Temperature-sensor cables.
    {3040, "Temperature sensor cable: checking %d sensors"},
    {3041, "Temperature sensor %d does not answer"},
    {3042, "Temperature sensor %d reads %.2f deg C, outside %.2f to %.2f deg C"},
    {3043, "Temperature sensor %d reads %.2f deg C"},
    {3044, "The sensor cable holds %d sensors; the model number asks for %d"},
    {3045, "Two sensors of the cable have the same address %d"},
    {3046, "The sensor cable is open between sensor %d and sensor %d"},
    {3047, "The sensor cable is shorted"},
    {3048, "Is the temperature sensor cable connected?"},
    // Two-float readings (product and interface level).
    {3060, "Float 1 position %.3f %s, float 2 position %.3f %s"},
    {3061, "Float 1 is not detected"},
    {3062, "Float 2 is not detected"},
    {3063, "The floats are %.3f %s apart; at least %.3f %s are needed"},
    {3064, "The floats are reported in the wrong order"},
    {3065, "Move float 1 to the target position and press Yes"},
    {3066, "Move float 2 to the target position and press Yes"},
    {3067, "Float %d position error %.3f %s exceeds %.3f %s"},
    {3068, "Float %d position error %.3f %s"},
    // Run outcome.
    {3090, "The transmitter test passed"},
    {3091, "The transmitter test failed: %s"},
    {3092, "The transmitter test was aborted"},
};

} // namespace

// The table sits in an unnamed namespace, so only this translation unit can name it, which is why
// the macro that hands it to the language library is placed here. Renaming `texts` means changing
// this line as well.
OSTREL_DEFINE_STRING_TABLE(texts)
