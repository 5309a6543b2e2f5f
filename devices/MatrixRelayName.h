#pragma once
// Relay names of the switch matrices as the database's relay lists hold
// them: two decimal numbers joined by "-" ("5-7").
#include <optional>
#include <string_view>
#include <utility>

namespace matrix {

// The two numbers of a relay name, or nothing when the name is not two runs
// of digits (at most six each) joined by one "-".
inline std::optional<std::pair<int, int>> parseRelayName(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    auto number = [](std::string_view digits) -> std::optional<int> {
        if (digits.empty() || digits.size() > 6) {
            return std::nullopt;
        }
        int value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto first = number(name.substr(0, dash));
    const auto second = number(name.substr(dash + 1));
    if (!first || !second) {
        return std::nullopt;
    }
    return std::pair{*first, *second};
}

} // namespace matrix
