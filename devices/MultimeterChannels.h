#pragma once
// The scan channels of a data-acquisition mainframe with up to three
// multiplexer cards: what each card's type answer means, and where a station
// channel number lies (slot and number within the slot).
#include <array>
#include <optional>
#include <string_view>

namespace multimeter {

// Channels of the multiplexer cards in slots 1 to 3 (0: no usable card).
using CardChannels = std::array<int, 3>;

// A channel's place on the mainframe.
struct SlotChannel {
    int slot = 0;
    int number = 0;
    bool operator==(const SlotChannel&) const = default;
};

// The channels of the card a "SYST:CTYP?" answer names: 16 for a 34902,
// 20 for a 34901, 0 for anything else.
int cardChannels(std::string_view typeAnswer);

// Station channels run through the cards in slot order. Nothing for a channel
// of 0 or below, or above the cards' total: there is no such input.
std::optional<SlotChannel> slotChannel(const CardChannels& cards, int channel);

} // namespace multimeter
