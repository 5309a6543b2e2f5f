#pragma once
// Small relay board on a serial line: three relays, each switched by one
// byte; the board answers "'" with "R" when it is there.
#include "devices/BaseSerialComponent.h"

#include <cstdint>
#include <optional>
#include <string_view>

class SerialRelayDLPI0R4 : public BaseSerialComponent {
public:
    // Commands beside the serial base's port commands 0 to 11.
    static constexpr int switchRelayCommand = 12; // text "relay:state", e.g. "2:1"
    static constexpr int firstByteCommand = 13;   // 13 to 255: the byte of that value
    static constexpr int lastByteCommand = 255;

    SerialRelayDLPI0R4();

    // The serial base's values, then "SpecialInit" [0].
    void readConfig(Registry* key) override;
    // Opens the port at 9600,N,8,1 with 500 ms time-outs and checks the
    // board; SpecialInit 1 skips one init (OK at once).
    void init() override;
    // 0-11 port commands, 12 switch a relay, 13-255 send that byte, else 0.
    int executeCommand(int command, const std::string& text) override;
    BaseDialog* getControlDialog() override;

    // The byte that switches the relay of a relay text ("2:1" -> 'W'), or
    // nothing for a relay other than 1 to 3 or a state other than 0 or 1.
    static std::optional<std::uint8_t> relayByte(std::string_view text);

private:
    // One byte to the board: 1, or 0 with host message 60.
    int writeByte(std::uint8_t byte);

    int specialInit = 0;
};
