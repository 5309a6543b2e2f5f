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

// English texts of the numbers the device classes use that the framework has
// no built-in text for (the framework's own English texts stay the defaults).
constexpr Text englishTexts[] = {
    // Data acquisition boards.
    {208, "Data acquisition board %s (board %d)"},
    {209, "Data acquisition board %d: %s (status %d)"},
    {1028, "Data acquisition error %d: %s"},
    {1029, "Data acquisition board %s is ready"},
    {1033, "Digital I/O board %s (board %d)"},
    {1046, "Board %d: configuration %d, library revision %.2f, driver revision %.2f"},
    {1056, "Board %s: %d digital inputs, %d digital outputs, %d counters, %d voltage channels, %d current "
           "channels"},
};

// German texts: the operator's questions and verdicts and the run's lines;
// every other number shows its English text.
constexpr Text germanTexts[] = {
    {41, "Testdauer: %d Sekunden"},
    {43, "Testprofil '%s' (Nummer %d) ausgewaehlt"},
    {101, "Fehler: Abgebrochen"},
    {117, "Gut"},
    {137, "Fehler"},
    {142, "Alle Prueflinge eines Tests muessen dieselbe Modellnummer haben."},
    {198, "Zwei Prueflinge dieses Tests haben dieselbe Seriennummer."},
    {238, "Pruefling 1 nimmt keinen Strom auf. Verdrahtung pruefen: Ja prueft erneut."},
    {239, "Pruefling 2 nimmt keinen Strom auf. Verdrahtung pruefen: Ja prueft erneut."},
    {240, "Pruefling 3 nimmt keinen Strom auf. Verdrahtung pruefen: Ja prueft erneut."},
    {241, "Pruefling 4 nimmt keinen Strom auf. Verdrahtung pruefen: Ja prueft erneut."},
    {322, "Diese Seriennummer ist in einem frueheren Test durchgefallen."},
    {13, "Netzgeraet"},
    {29, "Bewegungssteuerung"},
    {44, "Positionsgeber"},
    {45, "Multimeter"},
};

template <std::size_t N> const char* find(const Text (&table)[N], unsigned id) {
    const auto* found = std::find_if(std::begin(table), std::end(table), [id](const Text& entry) {
        return entry.id == id && entry.text != nullptr;
    });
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
