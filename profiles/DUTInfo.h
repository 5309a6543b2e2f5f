#pragma once
// The record of one device under test: what the operator entered, what the
// model-number parser decodes, and the mechanical and electrical data the
// database adds. A plain record: the bricks' test code reads and writes the
// fields directly.
#include "core/CObject.h"

#include <string>

class DUTInfo : public CObject {
public:
    DUTInfo();

    // Empties every text and sets every number back to its start value, except
    // the sales order, serial number, model number and DUT number.
    void reset();
    // Every field, the kept ones included, from `other` (nothing when null).
    void copyFromOtherDUT(const DUTInfo* other);

    // 1 when the sales order or the serial number is "TEST" or empty.
    int inTestMode() const;
    // 1 when the sales order starts with 'R'.
    int isRepairUnit() const;

    // 'P' tests the primary output type, 'S' the secondary one; anything else gives 0.
    int isVoltageOutput(char which) const;
    int isCurrentOutput(char which) const;
    int hasAnalogVelocityOutput(char which) const;
    int hasAnalogVelocityWithDirectionOutput(char which) const;
    int isDigitalOutput() const;
    int isZelmarDigitalOutput() const;
    int hasSecondaryOutput() const;

    std::string salesOrder;
    std::string serialNumber;
    std::string modelNumber;
    std::string model;
    std::string style;
    std::string connector;
    std::string units;
    std::string codeAfterConnector;
    std::string outputCode;
    std::string outputOption;
    std::string customModifier;
    std::string seriesField1;
    std::string seriesField2; // the option letter
    std::string seriesField3;
    std::string seriesField4;
    std::string seriesField5;
    std::string partNumber;
    int digitalAddress = 1;
    int outputType = 55;
    int secondaryOutputType = 55;
    int busValue = 1;
    int customFlag = 0;
    int testLengthSetting = 0;
    int specialFlag = 0;
    int seriesSetting = 0;
    int packageType = 2;
    int numberOfOutputs = 1;
    int dutNumber = 0;
    double nullDistance = 0.0;
    double deadZone = 0.0;
    double zeroDistance = 0.0;
    double pipeSensorDistance = 0.0;
    double strokeLength = 0.0;
    double spareValue = 0.0;
    double secondPosition = 0.0;
    double testVoltage = 0.0;
    double seriesValue = 0.0;
    double startPosition = 0.0;
    double outputStart = 0.0;
    double endPosition = 0.0;
    double outputEnd = 0.0;
    double customStartPosition = 0.0;
    double customOutputStart = 0.0;
    double customEndPosition = 0.0;
    double customOutputEnd = 0.0;
    double spareValue1 = 0.0;
    double spareValue2 = 0.0;
    double spareValue3 = 0.0;
    double spareValue4 = 0.0;

    // Output-type code of "no output".
    static constexpr int noOutput = 55;
};
