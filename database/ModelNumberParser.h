#pragma once
// Turns the text an operator scans or types for a sensor (a model number, or
// a customer part number the production database translates) into the fields
// of its device record. The grammar is data (ModelNumberTables); this class
// walks it.
#include "core/CObject.h"
#include "database/ModelNumberTables.h"

#include <string>
#include <string_view>

class DUTInfo;

class ModelNumberParser : public CObject {
public:
    // Decodes the record's entered text (its model number field) into the
    // record. 1 when the record was filled; else 0 with the reason in
    // `message`.
    int parse(DUTInfo* dut, std::string& message);

    // The decoder the dispatch chooses for a text as it stands after the
    // custom-modifier scan; empty when none does.
    static std::string_view decoderFor(std::string_view text);

private:
    void scanForCustomModifiers(std::string& text);
    static int checkStringMustBeDigits(const std::string& text);
    int decodeLength(const std::string& lengthText, std::string& message, double divisor);
    void convertConnectorIfPigtail();
    void determinePackageType(const std::string& text);
    int decodeDigitalOutput(std::string& message);
    int getCustomParameters();

    int translatePartNumber(const std::string& entered, std::string& model, std::string& message,
                            bool customStrokeLength);
    int decode(std::string_view decoder, const std::string& text, std::string& message);
    int decodeAnalogOutput(std::string& message);

    DUTInfo* dut_ = nullptr;
};
