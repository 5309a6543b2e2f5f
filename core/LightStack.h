#pragma once
// The station's light stack ("LightStack%d"): up to three lamps (light 0
// green, 1 amber, 2 red) on output lines of one component. An enabled light
// stack switches all its lamps off when it is destroyed.
#include "core/CObject.h"

#include <cstdint>

class BaseComponent;
class BaseTestProfile;

class LightStack : public CObject {
public:
    static constexpr int lightCount = 3;

    ~LightStack() override;

    // Reads "LightStack<number>"; a missing key leaves the stack disabled.
    void readConfig(int number);
    // Sets each fitted lamp n to bit n of `pattern`, in order, stopping at the
    // first failing command; the last result (1 when nothing was sent, 0
    // when disabled).
    int actuateLights(std::uint32_t pattern);
    // Green (light 0) when every result of DUT 0 passed, red (light 2)
    // otherwise, all off for an aborted run. Defined beside the profile base
    // (profiles/BaseTestProfile.cpp), whose status and results it reads.
    int actuateFromProfileStatus(BaseTestProfile* profile);

private:
    int enabled = 0;
    int command = 35;
    int lines[lightCount] = {-1, -1, -1}; // output line of each lamp, -1 not fitted
    BaseComponent* component = nullptr;   // not owned
};
