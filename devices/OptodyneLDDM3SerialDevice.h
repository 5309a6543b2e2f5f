#pragma once
// Laser displacement meter on a serial port (9600 8N1): "AS" asks for the
// position, answered "A <inches> ..." ("A" when the beam is ready) and ended
// by a line feed, the port's event character; "AR" zeroes it. Value 0: the
// position in millimetres plus the preset offset.
#include "devices/BaseSerialComponent.h"

class OptodyneLDDM3SerialDevice : public BaseSerialComponent {
public:
    OptodyneLDDM3SerialDevice();

    // The port's values, then "EventCharTimeout" [2000 ms, silent]: how long
    // a reading waits for its answer's line feed.
    void readConfig(Registry* key) override;
    // Opens the port, "9600,N,8,1", time-out 50 ms, the event-character mask.
    void init() override;
    // 0 read, 4 ready mark as the result, 5 zero (offset 0), 6 preset to the
    // text's millimetres. 0 and nothing done while not OK.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;

    int getReadyMark() const { return readyMark; }
    double getPresetOffset() const { return presetOffset; }

private:
    int readPosition();
    int zero();

    int eventCharTimeout = 2000;
    int readyMark = 0;
    double presetOffset = 0.0;
};
