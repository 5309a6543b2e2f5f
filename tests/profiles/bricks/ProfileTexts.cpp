// The profile brick's English texts.
#include "core/LanguageLibrary.h"

namespace {

const OstrelStringEntry texts[] = {
    {3300, "Guard door opened during the test"},
};

} // namespace

OSTREL_DEFINE_STRING_TABLE(texts)
