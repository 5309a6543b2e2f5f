// The window test brick's English texts.
#include "core/LanguageLibrary.h"

namespace {

const OstrelStringEntry texts[] = {
    {3400, "Scripted run"},
};

} // namespace

OSTREL_DEFINE_STRING_TABLE(texts)
