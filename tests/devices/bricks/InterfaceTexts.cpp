// The language library of an interface brick for the overlays' tests.
#include "core/LanguageLibrary.h"

namespace {
const OstrelStringEntry interfaceTexts[] = {{5000, "interface brick text"}};
}

OSTREL_DEFINE_STRING_TABLE(interfaceTexts)
