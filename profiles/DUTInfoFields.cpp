// The device record's fields as a table of member pointers, walked for text.
#include "profiles/DUTInfoFields.h"

#include "platform/Numbers.h"
#include "profiles/DUTInfo.h"

#include <variant>

namespace {

using Member = std::variant<std::string DUTInfo::*, int DUTInfo::*, double DUTInfo::*>;

// The alternative held by the variant decides how the field is printed. The name is a string
// literal with static storage, so the pointer copied into DUTInfoField stays valid after the
// vector is returned.
struct Entry {
    const char* name;
    Member member;
};

// The table must follow the member order of DUTInfo.h, as DUTInfoFields.h promises. A member added
// to DUTInfo is listed only once it is given an entry here.
const Entry entries[] = {
    {"salesOrder", &DUTInfo::salesOrder},
    {"serialNumber", &DUTInfo::serialNumber},
    {"modelNumber", &DUTInfo::modelNumber},
    {"model", &DUTInfo::model},
    {"style", &DUTInfo::style},
    {"connector", &DUTInfo::connector},
    {"units", &DUTInfo::units},
    {"codeAfterConnector", &DUTInfo::codeAfterConnector},
    {"outputCode", &DUTInfo::outputCode},
    {"outputOption", &DUTInfo::outputOption},
    {"customModifier", &DUTInfo::customModifier},
    {"seriesField1", &DUTInfo::seriesField1},
    {"seriesField2", &DUTInfo::seriesField2},
    {"seriesField3", &DUTInfo::seriesField3},
    {"seriesField4", &DUTInfo::seriesField4},
    {"seriesField5", &DUTInfo::seriesField5},
    {"partNumber", &DUTInfo::partNumber},
    {"digitalAddress", &DUTInfo::digitalAddress},
    {"outputType", &DUTInfo::outputType},
    {"secondaryOutputType", &DUTInfo::secondaryOutputType},
    {"busValue", &DUTInfo::busValue},
    {"customFlag", &DUTInfo::customFlag},
    {"testLengthSetting", &DUTInfo::testLengthSetting},
    {"specialFlag", &DUTInfo::specialFlag},
    {"seriesSetting", &DUTInfo::seriesSetting},
    {"packageType", &DUTInfo::packageType},
    {"numberOfOutputs", &DUTInfo::numberOfOutputs},
    {"dutNumber", &DUTInfo::dutNumber},
    {"nullDistance", &DUTInfo::nullDistance},
    {"deadZone", &DUTInfo::deadZone},
    {"zeroDistance", &DUTInfo::zeroDistance},
    {"pipeSensorDistance", &DUTInfo::pipeSensorDistance},
    {"strokeLength", &DUTInfo::strokeLength},
    {"spareValue", &DUTInfo::spareValue},
    {"secondPosition", &DUTInfo::secondPosition},
    {"testVoltage", &DUTInfo::testVoltage},
    {"seriesValue", &DUTInfo::seriesValue},
    {"startPosition", &DUTInfo::startPosition},
    {"outputStart", &DUTInfo::outputStart},
    {"endPosition", &DUTInfo::endPosition},
    {"outputEnd", &DUTInfo::outputEnd},
    {"customStartPosition", &DUTInfo::customStartPosition},
    {"customOutputStart", &DUTInfo::customOutputStart},
    {"customEndPosition", &DUTInfo::customEndPosition},
    {"customOutputEnd", &DUTInfo::customOutputEnd},
    {"spareValue1", &DUTInfo::spareValue1},
    {"spareValue2", &DUTInfo::spareValue2},
    {"spareValue3", &DUTInfo::spareValue3},
    {"spareValue4", &DUTInfo::spareValue4},
};

} // namespace

std::vector<DUTInfoField> dutInfoFields(const DUTInfo& dut) {
    std::vector<DUTInfoField> fields;
    // Exactly one field is pushed per entry.
    fields.reserve(std::size(entries));
    for (const Entry& e : entries) {
        // Text fields are copied as they stand, and their real stays 0.0.
        if (const auto* text = std::get_if<std::string DUTInfo::*>(&e.member)) {
            fields.push_back({e.name, DUTInfoField::Kind::Text, dut.**text});
        } else if (const auto* integer = std::get_if<int DUTInfo::*>(&e.member)) {
            fields.push_back({e.name, DUTInfoField::Kind::Integer, platform::formatC("%d", dut.**integer)});
        } else {
            // Only the double alternative is left at this point, so std::get cannot throw.
            double value = dut.*std::get<double DUTInfo::*>(e.member);
            // "%.10g" keeps ten significant digits and drops trailing zeros: 1234567.891234
            // becomes "1234567.891" and 0.5 becomes "0.5". The unrounded value goes into real, so
            // callers can compare records without parsing the text.
            fields.push_back({e.name, DUTInfoField::Kind::Real, platform::formatC("%.10g", value), value});
        }
    }
    return fields;
}
