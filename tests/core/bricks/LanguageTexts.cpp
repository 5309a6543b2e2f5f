// Language libraries for the tests; LANGUAGE_VARIANT picks the texts.
#include "core/LanguageLibrary.h"

namespace {

#if LANGUAGE_VARIANT == 1 // TestBrick, English
const OstrelStringEntry brickTexts[] = {
    {3000, "Supply voltage"},           {3001, "Apply"}, {3002, "Output Setup"}, {3050, "First library"},
    {3050, "Duplicate of the same id"},
};
#elif LANGUAGE_VARIANT == 2 // TestBrick, German
const OstrelStringEntry brickTexts[] = {
    {3000, "Versorgungsspannung"},
    {3001, "Anwenden"},
    {3002, "Ausgangseinstellung"},
};
#elif LANGUAGE_VARIANT == 3 // a second brick, English
const OstrelStringEntry brickTexts[] = {
    {3050, "Second library"},
    {3100, "Only in the second library"},
    {3101, nullptr},
};
#else
#error "LANGUAGE_VARIANT must be 1, 2 or 3"
#endif

} // namespace

OSTREL_DEFINE_STRING_TABLE(brickTexts)
