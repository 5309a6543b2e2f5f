// Card types of a scanning mainframe and where each station channel lies.
#include "devices/MultimeterChannels.h"

#include <gtest/gtest.h>

namespace {

using multimeter::CardChannels;
using multimeter::SlotChannel;

// Each identity answer maps to a channel count: 20, 16, or 0 for an unknown card, a slot answering
// zeros, or an empty answer.
TEST(MultimeterChannels, CardTypeAnswers) {
    const struct {
        const char* answer;
        int channels;
    } cases[] = {
        {"HEWLETT-PACKARD,34901A,0,1.0\n", 20},
        {"HEWLETT-PACKARD,34902A,0,1.0\n", 16},
        {"0,0,0,0\n", 0},
        {"HEWLETT-PACKARD,34907A,0,1.0\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(multimeter::cardChannels(c.answer), c.channels) << c.answer;
    }
}

// Channels are numbered on through the slots in order, and a slot with 0 channels takes no
// numbers. With cards {16, 0, 20}, channel 17 is slot 3 channel 1. A channel at 0, below 0 or past
// the total gives nullopt.
TEST(MultimeterChannels, ChannelsRunThroughTheCardsInSlotOrder) {
    const struct {
        CardChannels cards;
        int channel;
        std::optional<SlotChannel> place;
    } cases[] = {
        {{20, 16, 0}, 1, SlotChannel{1, 1}},    {{20, 16, 0}, 20, SlotChannel{1, 20}},
        {{20, 16, 0}, 21, SlotChannel{2, 1}},   {{20, 16, 0}, 25, SlotChannel{2, 5}},
        {{20, 16, 0}, 36, SlotChannel{2, 16}},  {{20, 16, 0}, 37, std::nullopt},
        {{16, 0, 20}, 16, SlotChannel{1, 16}},  {{16, 0, 20}, 17, SlotChannel{3, 1}},
        {{16, 0, 20}, 36, SlotChannel{3, 20}},  {{0, 0, 16}, 1, SlotChannel{3, 1}},
        {{20, 20, 20}, 60, SlotChannel{3, 20}}, {{20, 20, 20}, 61, std::nullopt},
        {{20, 16, 0}, 0, std::nullopt},         {{20, 16, 0}, -3, std::nullopt},
        {{0, 0, 0}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(multimeter::slotChannel(c.cards, c.channel), c.place)
            << "cards " << c.cards[0] << "/" << c.cards[1] << "/" << c.cards[2] << ", channel " << c.channel;
    }
}

} // namespace
