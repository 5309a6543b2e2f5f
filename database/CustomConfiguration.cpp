// Customer configuration texts from the auxiliary database and their tags.
#include "database/CustomConfiguration.h"

#include "core/CStringToCStringAssoc.h"
#include "core/DoubleArray.h"
#include "core/HostStrings.h"
#include "core/Registry.h"
#include "database/Database.h"
#include "platform/Numbers.h"

namespace {

constexpr unsigned msgOrderLineRows = 237;

// Position (before '/') and output (after it) following `tag`; false without the tag.
bool setPoint(const std::string& text, const char* tag, double& position, double& output) {
    // Uses the first occurrence of the tag. "SP1:12.5/4.0" gives position 12.5 and output 4.0.
    // Without a slash after the tag, the rest of the text is parsed as the position and the output
    // is 0.
    std::size_t at = text.find(tag);
    if (at == std::string::npos) {
        return false;
    }
    std::size_t start = at + std::string(tag).size();
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) {
        position = platform::parseLeadingDouble(std::string_view(text).substr(start));
        output = 0.0;
        return true;
    }
    position = platform::parseLeadingDouble(std::string_view(text).substr(start, slash - start));
    output = platform::parseLeadingDouble(std::string_view(text).substr(slash + 1));
    return true;
}

} // namespace

CustomConfiguration::CustomConfiguration() {
    Registry root;
    // The index changes only when the root key opens; otherwise it stays -1 and every lookup
    // returns 0.
    if (root.openKey("", 1, 0) == 1) {
        auxDatabaseIndex = root.getValueInt("FourthShiftCustomConfigAuxDBIndex", -1, 1);
    }
}

int CustomConfiguration::getCustomConfiguration(const std::string& orderLine) {
    configuration.clear();
    message.clear();
    if (auxDatabaseIndex < 0) {
        return 0;
    }
    // The line must be exactly 13 characters of order number followed by 3 of line number:
    // "ORD0000000123001" splits into "ORD0000000123" and "001".
    if (orderLine.size() != 16) {
        return 0; // no line number: nothing to look up
    }
    std::string order = orderLine.substr(0, 13);
    std::string line = orderLine.substr(13, 3);
    CStringToCStringAssoc fields;
    // Pre-seeding the key tells select which column to copy; after a single row it holds that
    // row's right-trimmed travelernotes.
    fields.setAt("travelernotes", "");
    int count = 0;
    Database::instance()->queryAuxDatabase(
        auxDatabaseIndex, "_colinedetails", "CO_NUMBER = ? AND CO_LN_NO = ?",
        {odbc::Value::ofText(order), odbc::Value::ofText(line)}, count, &fields);
    if (count == 1) {
        fields.lookup("travelernotes", configuration);
        return 1;
    }
    // Zero rows and several rows both give -1 and host message 237 with the order, line and count;
    // the configuration stays empty.
    message = formatHostMessage(msgOrderLineRows, order, line, count);
    return -1;
}

int CustomConfiguration::parseCANNodeID(int& nodeId) const {
    std::size_t at = configuration.find("NODEID:");
    if (at == std::string::npos) {
        return 0;
    }
    std::size_t p = at + 7;
    int value = 0;
    // Reads digits until a non-digit, or until the value reaches 100000000, which keeps value*10+9
    // inside int range. "NODEID:42x" gives 42. A tag followed by no digits gives 0 and still
    // returns 1.
    while (p < configuration.size() && configuration[p] >= '0' && configuration[p] <= '9' &&
           value < 100000000) {
        value = value * 10 + (configuration[p] - '0');
        ++p;
    }
    nodeId = value;
    return 1;
}

int CustomConfiguration::parseCustomAnalogSetpoints(DoubleArray& values, char which, const std::string& units,
                                                    int milli) const {
    values.clear();
    double entries[4] = {0.0, 0.0, 0.0, 0.0};
    // With units "U", a position of 100 tenths of an inch becomes 254 mm; with milli equal to 1,
    // an output of 4500 becomes 4.5.
    auto convert = [&](double& position, double& output) {
        if (units == "U") {
            position = position / 10.0 * 25.4; // tenths of an inch to millimetres
        }
        if (milli == 1) {
            output /= 1000.0;
        }
    };
    bool first = setPoint(configuration, which == 'S' ? "SP3:" : "SP1:", entries[0], entries[1]);
    if (first) {
        convert(entries[0], entries[1]);
    }
    bool second = setPoint(configuration, which == 'S' ? "SP4:" : "SP2:", entries[2], entries[3]);
    if (second) {
        convert(entries[2], entries[3]);
    }
    // Always adds four values, with zero where a set point was missing, so callers can index 0 to
    // 3 whatever the result.
    for (double e : entries) {
        values.add(e);
    }
    // Only the second set point decides the result, so a missing first point still gives 1.
    return second ? 1 : 0;
}
