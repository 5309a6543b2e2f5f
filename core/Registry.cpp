/*
 * Reads and writes the station's configuration in a hive file through one open key per Registry
 * object. openKey records a HeldKey: the key's full path and a snapshot of the file taken at open
 * time. Reads query that snapshot and turn misses into defaults, with a report unless silent.
 * Writes go through HiveStore::update, then re-read the file so that later reads see the new
 * value. Without a successful openKey, reads give their defaults and writes give 0. List values
 * are ';'-separated strings cut up by splitList.
 */
#include "core/Registry.h"

#include "core/DoubleArray.h"
#include "core/HiveStore.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <utility>

namespace {

// System error codes the reports carry, as the original store gave them.
constexpr int fileNotFound = 2;
constexpr int invalidHandle = 6;
// Returned when a value's bytes exceed the buffer size the caller passes to query.
constexpr int moreData = 234;

constexpr std::uint32_t typeDword = 4;
constexpr std::uint32_t typeBinary = 3;
// Size limit for string and binary reads; a longer value does not fit and counts as a failed read.
constexpr std::size_t valueBuffer = 260;

// Joined before the root path so that full paths match how the hive file spells keys.
const char* const hiveRoot = "HKEY_CURRENT_USER\\";

// For example, "Component3\\" and "Component3" name the same key, and an empty relative path gives
// the root without its final backslash.
std::string withoutTrailingBackslashes(std::string path) {
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    return path;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

struct Registry::HeldKey {
    std::string hivePath;
    std::string fullPath; // below HKEY_CURRENT_USER, as the hive file spells keys
    std::shared_ptr<const HiveSnapshot> snapshot;
    const HiveKey* key = nullptr; // null when the key exists only through keys below it
    bool writable = false;

    // Registry-style query: 0 on success, else a system error code. `type` is
    // set whenever the value exists, also when it does not fit.
    int query(const std::string& name, std::size_t bufferSize, std::uint32_t& type, std::string& data) const {
        // A key that exists only through keys below it has no values, so every lookup in it fails
        // with fileNotFound.
        const HiveValue* value = key == nullptr ? nullptr : key->findValue(name);
        if (value == nullptr) {
            return fileNotFound;
        }
        type = value->registryType();
        data = value->queryBytes();
        // The type and the bytes are filled even when they do not fit, which lets callers tell a
        // wrong type from a missing value.
        return data.size() > bufferSize ? moreData : 0;
    }

    // Sets one value in the file and moves on to the contents just written.
    int write(HiveValue value) {
        // A line break cannot be written inside a name or a string of the file.
        if (!writable || hasLineBreak(value.name) ||
            (value.kind == HiveValueKind::String && hasLineBreak(value.text))) {
            // A refused write returns 0 without any report.
            return 0;
        }
        std::string error;
        HiveStore::WriteResult result = HiveStore::update(
            hivePath,
            [&](HiveTree& tree, std::string& why) {
                HiveKey* target = tree.materialiseKey(fullPath);
                if (target == nullptr) {
                    why = "the key no longer exists";
                    return false;
                }
                target->setValue(std::move(value));
                return true;
            },
            error);
        // Only damaged or failed updates are reported; any other result that is not Written
        // returns 0 silently.
        if (result == HiveStore::WriteResult::Damaged || result == HiveStore::WriteResult::Failed) {
            platform::report(error);
        }
        if (result != HiveStore::WriteResult::Written) {
            return 0;
        }
        // Re-reading replaces the snapshot taken at open time, so the next query on this object
        // sees the written value.
        snapshot = HiveStore::read(hivePath);
        key = snapshot->tree->findKey(fullPath);
        return 1;
    }
};

Registry::Registry() : root_(rootPath()) {}

Registry::~Registry() {
    closeKey();
}

const char* Registry::rootPath() {
    return "Software\\OSTREL RAZEZAV\\OSTREL Test\\";
}

int Registry::openKey(const std::string& relativePath, int silent, int writeAccess) {
    std::string hivePath = HiveStore::location();
    std::shared_ptr<const HiveSnapshot> snapshot = HiveStore::read(hivePath);
    // For example, "Component3" becomes "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL
    // Test\\Component3".
    std::string fullPath = withoutTrailingBackslashes(hiveRoot + root_ + relativePath);
    if (!snapshot->tree->keyExists(fullPath)) {
        // A failed open also drops any key held before, so later reads give defaults with error 6
        // instead of reading the old key.
        held_.reset();
        if (silent == 0) {
            platform::report(platform::formatC("Error opening registry key '%s'. Error = %d",
                                               (root_ + relativePath).c_str(), fileNotFound));
        }
        return 0;
    }
    auto held = std::make_unique<HeldKey>();
    held->hivePath = std::move(hivePath);
    // The lookup must come before fullPath is moved out below.
    held->key = snapshot->tree->findKey(fullPath);
    held->fullPath = std::move(fullPath);
    held->snapshot = std::move(snapshot);
    held->writable = writeAccess == 1;
    held_ = std::move(held);
    return 1;
}

int Registry::openComponentKey(int slot, int writeAccess) {
    return openKey(platform::formatC("Component%d", slot), 0, writeAccess);
}

int Registry::openTestProfileKey(int profile, int silent) {
    return openKey(platform::formatC("TestProfiles\\TestProfile%d", profile), silent, 0);
}

int Registry::openMonitorKey(int profile, int monitor, int silent) {
    return openKey(platform::formatC("TestProfiles\\TestProfile%d\\Monitors\\Monitor%d", profile, monitor),
                   silent, 0);
}

int Registry::openResultKey(int profile, int dut, int result, int silent) {
    return openKey(
        platform::formatC("TestProfiles\\TestProfile%d\\Results\\DUT%d\\Result%d", profile, dut, result),
        silent, 0);
}

void Registry::closeKey() {
    held_.reset();
}

int Registry::getValueInt(const std::string& valueName, int defaultValue, int silent) {
    std::uint32_t type = 0;
    std::string data;
    // A buffer size of 4 makes any value longer than four bytes fail with moreData.
    int error = held_ ? held_->query(valueName, 4, type, data) : invalidHandle;
    if (error == 0 && type == typeDword) {
        std::uint32_t value = 0;
        // Bytes are assembled little-endian: bytes 0x2C 0x01 give 300. A shorter value is
        // zero-extended.
        for (std::size_t i = 0; i < data.size(); ++i) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
        }
        return static_cast<int>(value);
    }
    // The reported error is 2 for a missing value, 6 with no open key, 234 for an oversized DWORD
    // and 0 for a value of another type.
    if (error != fileNotFound && error != invalidHandle && type != typeDword) {
        error = 0; // exists, but is not a DWORD
    }
    if (silent == 0) {
        platform::report(platform::formatC("Error getting DWORD value for registry key '%s'. Error = %d",
                                           valueName.c_str(), error));
    }
    return defaultValue;
}

void Registry::getValueString(const std::string& valueName, std::string& out, const std::string& defaultValue,
                              int silent) {
    std::uint32_t type = 0;
    std::string data;
    int error = held_ ? held_->query(valueName, valueBuffer, type, data) : invalidHandle;
    // Values longer than 260 bytes fail with 234 and give the default.
    if (error == 0) {
        // Whatever the stored type, the caller gets the buffer up to its first zero.
        out = data.substr(0, data.find('\0'));
        return;
    }
    out = defaultValue;
    if (silent == 0) {
        platform::report(platform::formatC("Error getting string value for registry key '%s'. Error = %d",
                                           valueName.c_str(), error));
    }
}

double Registry::getValueDouble(const std::string& valueName, double defaultValue, int silent) {
    std::string text;
    // The inner read is silent, so a missing value and an empty string both end here with at most
    // this one report.
    getValueString(valueName, text, "", 1);
    if (!text.empty()) {
        return platform::parseLeadingDouble(text);
    }
    if (silent == 0) {
        platform::report(
            platform::formatC("Error getting double value for registry key '%s'.", valueName.c_str()));
    }
    return defaultValue;
}

namespace {

// The elements of a ";"-separated list; a missing final separator is implied
// and empty elements count.
std::vector<std::string> splitList(std::string text) {
    std::vector<std::string> items;
    // Empty text gives no items, so a missing value yields an empty list and a 0 result.
    if (text.empty()) {
        return items;
    }
    // For example, "1;;2" becomes "1;;2;", which gives "1", "" and "2"; "a;" gives only "a".
    if (text.back() != ';') {
        text += ';';
    }
    std::size_t start = 0;
    for (std::size_t sep = text.find(';'); sep != std::string::npos; sep = text.find(';', start)) {
        items.push_back(text.substr(start, sep - start));
        start = sep + 1;
    }
    return items;
}

} // namespace

int Registry::readIntList(const std::string& valueName, CDWordArray* out, int silent) {
    out->clear();
    std::string text;
    getValueString(valueName, text, "", silent);
    for (const std::string& item : splitList(text)) {
        // Each element, empty ones included, adds one entry, so the result is 1 whenever the text
        // was not empty.
        out->push_back(static_cast<std::uint32_t>(platform::parseLeadingInt(item)));
    }
    out->shrink_to_fit();
    return out->empty() ? 0 : 1;
}

int Registry::readDoubleList(const std::string& valueName, DoubleArray* out, int silent) {
    out->clear();
    std::string text;
    getValueString(valueName, text, "", silent);
    for (const std::string& item : splitList(text)) {
        out->add(platform::parseLeadingDouble(item));
    }
    out->cleanUp();
    return out->getCount() > 0 ? 1 : 0;
}

int Registry::readStringList(const std::string& valueName, CStringArray* out, int silent) {
    out->clear();
    std::string text;
    getValueString(valueName, text, "", silent);
    *out = splitList(text);
    out->shrink_to_fit();
    return out->empty() ? 0 : 1;
}

// Never reports, whatever the third argument is, and accepts only binary values of at most 260
// bytes.
int Registry::readByteArray(const std::string& valueName, CByteArray* out, int /*unused*/) {
    out->clear();
    std::uint32_t type = 0;
    std::string data;
    if (!held_ || held_->query(valueName, valueBuffer, type, data) != 0 || type != typeBinary) {
        return 0;
    }
    out->assign(data.begin(), data.end());
    out->shrink_to_fit();
    return 1;
}

// Succeeds only on a key opened with writeAccess 1.
int Registry::setValueInt(const std::string& valueName, std::uint32_t value) {
    return held_ ? held_->write(HiveValue::makeDword(valueName, value)) : 0;
}

int Registry::setValueString(const std::string& valueName, const char* value) {
    if (value == nullptr) {
        return 0;
    }
    return held_ ? held_->write(HiveValue::makeString(valueName, value)) : 0;
}

void Registry::enumUsers(CStringArray* out) {
    out->clear();
    // This replaces whatever key was held before, so afterwards the object holds Users, or nothing
    // if that open failed.
    if (openKey("Users", 0, 0) == 0) {
        return;
    }
    // A fixed scan of User0 to User49; missing or empty names are skipped without a report, so
    // gaps in the numbering are allowed.
    for (int i = 0; i < 50; ++i) {
        std::string name;
        getValueString(platform::formatC("User%d", i), name, "", 1);
        if (!name.empty()) {
            out->push_back(name);
        }
    }
}
