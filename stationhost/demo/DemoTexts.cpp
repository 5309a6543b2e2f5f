// The demonstration brick's English texts.
#include "core/LanguageLibrary.h"

namespace {

// Each entry pairs a resource number with a printf-style format, and the caller supplies one
// argument for each %d or %s placeholder, in order.
const OstrelStringEntry texts[] = {
    {3950, "Is the device connected to the bench?"},
    {3951, "Switching the bench supply on"},
    {3952, "Waiting %d ms for the device to settle"},
    {3953, "Measuring %s"},
    {3954, "The operator says the device is not connected."},
    {3955, "Reading '%s' from component slot %d failed."},
};

} // namespace

OSTREL_DEFINE_STRING_TABLE(texts)
