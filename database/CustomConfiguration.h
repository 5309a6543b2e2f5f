#pragma once
// A customer's configuration text for one sales-order line, read from an
// auxiliary database, and the tagged values parsed out of it.
#include "core/CObject.h"
#include "core/Types.h"

#include <string>

class DoubleArray;

class CustomConfiguration : public CObject {
public:
    // Reads "FourthShiftCustomConfigAuxDBIndex" (default -1: none).
    CustomConfiguration();

    // 1 when a configuration text was found, 0 when there was nothing to look
    // up, -1 when the order line does not have exactly one row.
    int getCustomConfiguration(const std::string& orderLine);
    void getConfigurationData(std::string& text) const { text = configuration; }
    void getMessage(std::string& text) const { text = message; }

    // The number after "NODEID:"; 0 when the tag is missing.
    int parseCANNodeID(int& nodeId) const;
    // Positions and outputs of the two custom set points ("SP1:"/"SP2:", or
    // "SP3:"/"SP4:" when `which` is 'S'); 1 only when the second was found.
    int parseCustomAnalogSetpoints(DoubleArray& values, char which, const std::string& units,
                                   int milli) const;

    int auxIndex() const { return auxDatabaseIndex; }

private:
    int auxDatabaseIndex = -1;
    std::string configuration;
    std::string message;
};
