#pragma once
// The HART link over the real driver kit to the transmitter simulator on a
// pseudo-terminal, with a wire tap in between, and the station configuration
// in a private hive file. Every test builds the link the way the communicator
// does: component key 17, readConfig, init through the command set's attach.
#include "core/Registry.h"
#include "core/TempHive.h"
#include "hart/HARTDLL_2013Component.h"
#include "hart/ZelmarAnalogPersonality.h"
#include "hartkit/KitFixture.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "support/SimulatorOnPty.h"
#include "support/WireTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace linktest {

// Big-endian (HART order) float at `position` of `bytes`.
inline float floatAt(const std::vector<std::uint8_t>& bytes, std::size_t position) {
    if (position + 4 > bytes.size()) {
        ADD_FAILURE() << "no float at " << position << " of " << bytes.size() << " bytes";
        return 0.0f;
    }
    const std::uint32_t bits = (std::uint32_t{bytes[position]} << 24) |
                               (std::uint32_t{bytes[position + 1]} << 16) |
                               (std::uint32_t{bytes[position + 2]} << 8) | std::uint32_t{bytes[position + 3]};
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

using Bytes = std::vector<std::uint8_t>;

class LinkOverSimulator : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        // The no-port question is answered "cancelled" unless a test says otherwise.
        previousChooser_ = HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
    }

    void TearDown() override {
        personality.reset();
        link.reset();
        tap.reset();
        simulator.reset();
        HARTDLL_2013Component::setComPortChooser(std::move(previousChooser_));
        TempHive::TearDown();
    }

    // The simulator and the tap in front of it; returns the COM number that reaches them.
    int startSimulator(SlaveOptions options = {}) {
        simulator = std::make_unique<stationtest::SimulatorOnPty>(std::move(options));
        tap = std::make_unique<WireTap>(simulator->path);
        EXPECT_TRUE(simulator->ready && tap->ready());
        return stationtest::comNumberFor(tap->kitPath());
    }

    // Component 17 with the given values (nullopt leaves a value out).
    void writeComponentKey(std::optional<int> comPort, std::optional<int> retries) {
        std::string body = "[Component17]\n\"Enabled\"=dword:00000001\n"
                           "\"ClassName\"=\"HARTDLL_2013Component\"\n\"BrickName\"=\"\"\n";
        if (comPort) {
            body += platform::formatC("\"COMPort\"=dword:%08x\n", static_cast<unsigned>(*comPort));
        }
        if (retries) {
            body += platform::formatC("\"Retries\"=dword:%08x\n", static_cast<unsigned>(*retries));
        }
        writeHive(body);
    }

    // readConfig from component key 17, then attach (which initialises the link).
    void buildLink() {
        personality.reset(); // a command set goes before its link
        link = std::make_unique<HARTDLL_2013Component>();
        personality = std::make_unique<ZelmarAnalogPersonality>();
        Registry registry;
        ASSERT_EQ(registry.openComponentKey(17, 1), 1);
        link->readConfig(&registry);
        link->setComponentID(17);
        personality->attach(link.get());
    }

    // A linked and connected transmitter, with no retries so failures stay quick.
    void connectToSimulator(SlaveOptions options = {}) {
        const int com = startSimulator(std::move(options));
        writeComponentKey(com, 0);
        buildLink();
        ASSERT_EQ(personality->connectDevice(), 1) << messagesText();
        drainMessages();
    }

    // Shortens the kit's wait for an answer on the link's channel, so silent
    // cases stay quick (the unpaced simulator answers at once).
    void answerTimeout(unsigned milliseconds) {
        kittest::setTiming(link->getChannel(), static_cast<unsigned>(link->getRetries() & 0xFF),
                           milliseconds);
    }

    CStringArray drainMessages() {
        CStringArray messages;
        link->getMessages(&messages);
        return messages;
    }

    std::string messagesText() {
        std::string text;
        for (const std::string& message : drainMessages()) {
            text += message + " | ";
        }
        return text;
    }

    HARTData& record() { return *static_cast<HARTData*>(link->getGenericPointer()); }

    // The one exchange of `command` since `from`; fails the test when there is not exactly one.
    TappedExchange onlyExchange(std::uint8_t command, std::size_t from) {
        const auto found = tap->exchangesOf(command, from);
        EXPECT_EQ(found.size(), 1U) << "exchanges of command " << int{command};
        return found.empty() ? TappedExchange{} : found.front();
    }

    std::unique_ptr<stationtest::SimulatorOnPty> simulator;
    std::unique_ptr<WireTap> tap;
    std::unique_ptr<HARTDLL_2013Component> link;
    std::unique_ptr<ZelmarAnalogPersonality> personality;

private:
    HARTDLL_2013Component::ComPortChooser previousChooser_;
};

} // namespace linktest
