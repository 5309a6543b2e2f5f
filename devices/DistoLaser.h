#pragma once
// Hand-held laser distance meter on a Bluetooth serial port (9600 8N1) that
// measures pipe lengths. Woken with "o" (answer "?") and "p" at init; "G"
// measures, answered with 18 bytes whose number after the seventh character is
// the distance in tenths of a millimetre. Value 0: distance or pipe length (mm).
#include "devices/BaseSerialComponent.h"

#include <optional>

class DistoLaser : public BaseSerialComponent {
public:
    DistoLaser();

    // The port's values, then "LaserZeroDistance" [0 mm].
    void readConfig(Registry* key) override;
    // Opens the port and wakes the meter: up to three tries, 1 s apart.
    void init() override;
    // 0 measure into value 0; 1 pipe length from the text's fitting length.
    // Always 0: callers read value 0. A failed measurement keeps the value.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;

    static constexpr const char* notTurnedOn =
        "Disto Laser Distometer that reads the pipe length is not turned on.\r"
        "Please turn on this device and make sure the Bluetooth is enabled.";

private:
    // The distance in millimetres, or nothing (with a message) when the
    // meter's answer is not a measurement.
    std::optional<double> measure();
    // Reads up to `length` bytes; a read error puts the meter's own message.
    int readAnswer(std::uint8_t* buffer, int length);

    int laserZeroDistance = 0;
};
