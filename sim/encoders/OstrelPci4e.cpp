// Stand-in of the PCI quadrature card library "USD_PCI_4E.DLL": cards of four
// signed 32-bit counters with a preset register and preset.
//
// Settings (top-level members of the script): "cards": N found by
// PCI4E_Initialize [1]; "counts": {"0": n, ..} counters at power-on;
// "rom_id" [0x4E]; "slot" [3].
// Script outputs: PCI4E_Initialize {"cards"}, PCI4E_GetCount {"count"},
// PCI4E_GetROM_ID {"rom_id"}, PCI4E_GetSlotNumber {"slot"}.
#include "electronics/EncoderCardCalls.h"
#include "sim/standin/StandIn.h"

#include <array>
#include <mutex>
#include <type_traits>

namespace {

// Provides the four-counter quadrature card functions with C linkage, backed by one Card that
// every board number shares, guarded by cardMutex. Each call is recorded with its arguments and
// then asks standin::reply for a scripted outcome. The reply's result becomes the return code (0
// without a reply), and its named fields override the values returned through pointers, which
// otherwise come from the script's settings or the card. The counters load from the "counts"
// setting on the first Initialize, PresetCount or GetCount. A standin reset restores an empty
// card, so the next such call loads them again.
struct Card {
    bool counting = false;
    std::array<std::int32_t, 4> counts{};
    std::array<std::int32_t, 4> presets{};
};

std::mutex cardMutex;
Card card;

// This runs during static initialization, so the reset handler is registered before any exported
// call.
const bool resetHooked = [] {
    standin::onReset([] {
        std::lock_guard lock(cardMutex);
        card = Card{};
    });
    return true;
}();

long long settingInt(const char* name, long long fallback) {
    const auto value = standin::setting(name);
    // A missing or non-numeric setting falls back: with no "slot", the slot is 3.
    return value && value->is_number() ? value->get<long long>() : fallback;
}

void startCounting() {
    // The counters load only once; later calls keep what presets and counting left in the card.
    if (card.counting) {
        return;
    }
    card.counting = true;
    const auto counts = standin::setting("counts");
    for (int i = 0; i < 4; ++i) {
        const std::string key = std::to_string(i);
        // Only keys "0" to "3" with numeric values are used: {"1": 500} makes counter 1 read 500
        // and leaves the others as they were.
        if (counts && counts->is_object() && counts->contains(key) && (*counts)[key].is_number()) {
            card.counts[static_cast<std::size_t>(i)] =
                static_cast<std::int32_t>((*counts)[key].get<long long>());
        }
    }
}

bool validEncoder(std::int16_t encoder) {
    return encoder >= 0 && encoder < 4;
}

int result(const std::optional<standin::Reply>& reply) {
    // Without a scripted reply, every call returns 0.
    return reply ? static_cast<int>(reply->result(0)) : 0;
}

} // namespace

// C linkage and default visibility export the functions under their plain names.
#define PCI4E_EXPORT extern "C" __attribute__((visibility("default")))

PCI4E_EXPORT int PCI4E_Initialize(std::int16_t* cardCount) {
    standin::record("PCI4E_Initialize");
    std::lock_guard lock(cardMutex);
    const auto reply = standin::reply("PCI4E_Initialize");
    const long long found = settingInt("cards", 1);
    if (cardCount != nullptr) {
        *cardCount = static_cast<std::int16_t>(reply ? reply->integer("cards", found) : found);
    }
    startCounting();
    return result(reply);
}

PCI4E_EXPORT int PCI4E_Shutdown() {
    standin::record("PCI4E_Shutdown");
    return result(standin::reply("PCI4E_Shutdown"));
}

PCI4E_EXPORT int PCI4E_GetROM_ID(std::int16_t board, std::int16_t* romId) {
    standin::record("PCI4E_GetROM_ID", board);
    const auto reply = standin::reply("PCI4E_GetROM_ID");
    const long long id = settingInt("rom_id", 0x4E);
    if (romId != nullptr) {
        *romId = static_cast<std::int16_t>(reply ? reply->integer("rom_id", id) : id);
    }
    return result(reply);
}

PCI4E_EXPORT int PCI4E_GetSlotNumber(std::int16_t board, std::int16_t* slot) {
    standin::record("PCI4E_GetSlotNumber", board);
    const auto reply = standin::reply("PCI4E_GetSlotNumber");
    const long long number = settingInt("slot", 3);
    if (slot != nullptr) {
        *slot = static_cast<std::int16_t>(reply ? reply->integer("slot", number) : number);
    }
    return result(reply);
}

PCI4E_EXPORT int PCI4E_SetControlMode(std::int16_t board, std::int16_t encoder, std::int32_t mode) {
    standin::record("PCI4E_SetControlMode", board, encoder, mode);
    return result(standin::reply("PCI4E_SetControlMode"));
}

PCI4E_EXPORT int PCI4E_SetPresetValue(std::int16_t board, std::int16_t encoder, std::int32_t value) {
    standin::record("PCI4E_SetPresetValue", board, encoder, value);
    std::lock_guard lock(cardMutex);
    const auto reply = standin::reply("PCI4E_SetPresetValue");
    // A nonzero scripted result leaves the preset unchanged; an encoder outside 0 to 3 is ignored
    // but still returns the result.
    if (validEncoder(encoder) && result(reply) == 0) {
        card.presets[static_cast<std::size_t>(encoder)] = value;
    }
    return result(reply);
}

PCI4E_EXPORT int PCI4E_PresetCount(std::int16_t board, std::int16_t encoder) {
    standin::record("PCI4E_PresetCount", board, encoder);
    std::lock_guard lock(cardMutex);
    startCounting();
    const auto reply = standin::reply("PCI4E_PresetCount");
    if (validEncoder(encoder) && result(reply) == 0) {
        // Presetting copies the stored preset into the counter. Presets start at 0, so without
        // SetPresetValue this zeroes the counter.
        card.counts[static_cast<std::size_t>(encoder)] = card.presets[static_cast<std::size_t>(encoder)];
    }
    return result(reply);
}

PCI4E_EXPORT int PCI4E_GetCount(std::int16_t board, std::int16_t encoder, std::int32_t* count) {
    standin::record("PCI4E_GetCount", board, encoder);
    std::lock_guard lock(cardMutex);
    startCounting();
    const auto reply = standin::reply("PCI4E_GetCount");
    // An invalid encoder reads 0. A reply's "count" replaces the returned value without touching
    // the card.
    const std::int32_t value = validEncoder(encoder) ? card.counts[static_cast<std::size_t>(encoder)] : 0;
    if (count != nullptr) {
        *count = reply ? static_cast<std::int32_t>(reply->integer("count", value)) : value;
    }
    return result(reply);
}

// Each exported signature must match its pci4e function-pointer type, or the build fails.
static_assert(std::is_same_v<decltype(&PCI4E_Initialize), pci4e::Initialize>);
static_assert(std::is_same_v<decltype(&PCI4E_Shutdown), pci4e::Shutdown>);
static_assert(std::is_same_v<decltype(&PCI4E_GetROM_ID), pci4e::GetROM_ID>);
static_assert(std::is_same_v<decltype(&PCI4E_GetSlotNumber), pci4e::GetSlotNumber>);
static_assert(std::is_same_v<decltype(&PCI4E_SetControlMode), pci4e::SetControlMode>);
static_assert(std::is_same_v<decltype(&PCI4E_SetPresetValue), pci4e::SetPresetValue>);
static_assert(std::is_same_v<decltype(&PCI4E_PresetCount), pci4e::PresetCount>);
static_assert(std::is_same_v<decltype(&PCI4E_GetCount), pci4e::GetCount>);
