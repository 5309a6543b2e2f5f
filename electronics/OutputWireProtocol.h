#pragma once
// Bytes of the output-wire link that the station side and the simulated
// sensors must agree on: the wake-up patterns of the pump modes, the boot
// firmware's answers and the link-check request. Standard library only, so
// device-sim shares the very same constants.
#include <cstdint>
#include <string_view>

namespace outputwire {

// Pump mode 12: one byte per pattern.
inline constexpr std::uint8_t singleBytePattern = 0x80;
// Pump mode 15 (PWM electronics): these three bytes, 40 times over.
inline constexpr std::uint8_t pwmPatternBytes[3] = {0xFF, 0xFE, 0xFD};
inline constexpr int pwmPatternRepeats = 40;
// Pump mode 19: the wake-up text the boot firmware listens for. Its wording
// is our own choice (no document fixes it): 11 characters, none of them a
// request letter of the firmware, so a sensor already awake skips it.
inline constexpr std::string_view wakeUpText = "#PGM-ON-OWS";

inline constexpr std::uint8_t ack = 0x06;
inline constexpr std::uint8_t nak = 0x15;
// The station's reply to a PWM electronics' wake-up answer.
inline constexpr std::uint8_t pwmReply = 0x04;
// The link check: the station sends this byte, the firmware answers two bytes.
inline constexpr std::uint8_t checkRequest = '?';
// Second byte of a good answer: the boot firmware refuses "?" with a NAK, the
// PWM electronics answer 0xFF.
inline constexpr std::uint8_t checkAnswerSensor = nak;
inline constexpr std::uint8_t checkAnswerPwm = 0xFF;

} // namespace outputwire
