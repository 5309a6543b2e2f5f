// The host's string tables and their provider.
#include "stationhost/session/HostTexts.h"

#include "core/HostStrings.h"

#include <algorithm>
#include <iterator>

namespace stationhost {

namespace {

struct Text {
    unsigned id;
    const char* text;
};

// English texts of the numbers without a built-in default of the framework.
constexpr Text englishTexts[] = {
    {0, nullptr},
};

// German texts.
constexpr Text germanTexts[] = {
    {0, nullptr},
};

template <std::size_t N> const char* find(const Text (&table)[N], unsigned id) {
    const auto* found = std::find_if(std::begin(table), std::end(table),
                                     [id](const Text& entry) { return entry.id == id && entry.text != nullptr; });
    return found != std::end(table) ? found->text : nullptr;
}

} // namespace

std::optional<std::string> hostText(unsigned id, int language) {
    if (language == hostLanguageGerman) {
        if (const char* text = find(germanTexts, id); text != nullptr) {
            return std::string(text);
        }
    }
    if (const char* text = find(englishTexts, id); text != nullptr) {
        return std::string(text);
    }
    return std::nullopt;
}

void installHostStrings(int language) {
    setHostStringProvider([language](unsigned id) { return hostText(id, language); });
}

} // namespace stationhost
