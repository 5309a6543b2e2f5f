#pragma once
// The station host's own texts by resource number (host strings): an English
// table for every number the framework and the bricks load, and German texts
// where there are any. Installed as the host string provider.
#include <optional>
#include <string>

namespace stationhost {

// Language numbers of the station configuration.
inline constexpr int hostLanguageEnglish = 0;
inline constexpr int hostLanguageGerman = 1;

// The text of `id` in `language`: the German text when there is one, else
// the English one; nothing for a number the tables do not hold.
std::optional<std::string> hostText(unsigned id, int language);

// Installs the tables as the host string provider for `language`.
void installHostStrings(int language);

} // namespace stationhost
