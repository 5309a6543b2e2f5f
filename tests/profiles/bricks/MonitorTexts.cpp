// The monitor brick's English texts.
#include "core/LanguageLibrary.h"

namespace {

const OstrelStringEntry texts[] = {
    {3200, "Door switch opened during the test"},
};

} // namespace

OSTREL_DEFINE_STRING_TABLE(texts)
