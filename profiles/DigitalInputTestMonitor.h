#pragma once
// The monitor the framework provides: it watches one value of a component of
// the station's table, either for an edge between 0 and 1 or for bits of an
// input word that stay set, and can stop the motion controller (slot 2) at
// once when it trips.
#include "profiles/BaseTestMonitor.h"

#include <cstdint>

class BaseComponent;

class DigitalInputTestMonitor : public BaseTestMonitor {
public:
    // The slot of the motion controller and its stop command.
    static constexpr int motionSlot = 2;
    static constexpr int motionStopCommand = 4;

    // The base values, then "ComponentIndex", "ComponentCommand", "DataIndex"
    // (reported when missing), "TransitionType", "CheckType", "SendMotionStop"
    // (silent), "LogicANDValue" for the bit check only (reported), and
    // "TimePeriodOfActiveState" (silent).
    void readConfig(Registry* key) override;
    // An edge check takes its starting value when armed.
    void activate(int on) override;
    // Fetches the watched component from the test manager's table. An index
    // that names no component is reported once; the monitor then watches nothing.
    void init() override;
    void update() override;

    // The input word of a reading: truncated toward zero to a 64-bit integer
    // with saturation (NaN gives 0), of which the low 32 bits count.
    static std::uint32_t wordOf(double value);

protected:
    // Runs the component command and reads the watched value.
    double read();

    BaseComponent* component = nullptr; // not owned
    int sendMotionStop = 0;
    int componentIndex = 0;
    int componentCommand = 0;
    int dataIndex = 0;
    int transitionType = 0;          // 0 rising (0 to 1), other falling (1 to 0)
    int checkType = 0;               // 0 edge check, other the bit check
    int timePeriodOfActiveState = 0; // ms the masked bits must stay set (0: trip at once)
    int logicANDValue = 0;
    std::uint32_t activeSinceTick = 0; // tick count when the watched word last changed
    double previousValue = 0.0;

private:
    bool missingReported = false;
};
