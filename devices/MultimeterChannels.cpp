// Card types and channel numbers of a scanning mainframe.
#include "devices/MultimeterChannels.h"

namespace multimeter {

// Matches by substring and tests "34902" before "34901", so an answer holding both counts 16; an
// empty answer gives 0.
int cardChannels(std::string_view typeAnswer) {
    if (typeAnswer.find("34902") != std::string_view::npos) {
        return 16;
    }
    if (typeAnswer.find("34901") != std::string_view::npos) {
        return 20;
    }
    return 0;
}

// Slots are walked in order while summing their channels; with cards {20, 16, 0}, channel 25
// passes slot 1 (before 20) and lands in slot 2 as number 5.
std::optional<SlotChannel> slotChannel(const CardChannels& cards, int channel) {
    int before = 0;
    for (int slot = 1; slot <= 3; ++slot) {
        const int here = cards[static_cast<std::size_t>(slot - 1)];
        if (channel > before && channel <= before + here) {
            return SlotChannel{slot, channel - before};
        }
        before += here;
    }
    return std::nullopt;
}

} // namespace multimeter
