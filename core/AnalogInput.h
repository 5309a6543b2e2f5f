#pragma once
// A named analog signal of the station ("AnalogInput%d"): a value index of
// the component that measures it, read after that component's command.
#include "core/CObject.h"

#include <string>

class BaseComponent;

class AnalogInput : public CObject {
public:
    // Reads "AnalogInput<number>"; a missing key leaves the input disabled.
    void readConfig(int number);
    // The measured value; 0.0 when disabled, without a component or when
    // the component's command fails.
    double getValue();
    void getDescription(std::string& out) const { out = description; }

private:
    int enabled = 0;
    int command = -1;
    int dataIndex = -1;
    std::string description;
    BaseComponent* component = nullptr; // not owned
};
