#pragma once
// The station's configuration store: one key below the station root at a time,
// typed reads with defaults, and overwriting values in keys that exist.
// Backed by a hive file in the regedit export format (see core/HiveFile.h).
#include "core/CObject.h"
#include "core/Types.h"

#include <cstdint>
#include <memory>
#include <string>

class DoubleArray;

class Registry : public CObject {
public:
    Registry();
    ~Registry() override;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    int openKey(const std::string& relativePath, int silent, int writeAccess);
    int openComponentKey(int slot, int writeAccess);
    int openTestProfileKey(int profile, int silent);
    int openMonitorKey(int profile, int monitor, int silent);
    int openResultKey(int profile, int dut, int result, int silent);
    void closeKey();

    int getValueInt(const std::string& valueName, int defaultValue, int silent);
    void getValueString(const std::string& valueName, std::string& out, const std::string& defaultValue,
                        int silent);
    double getValueDouble(const std::string& valueName, double defaultValue, int silent);
    int readIntList(const std::string& valueName, CDWordArray* out, int silent);
    int readDoubleList(const std::string& valueName, DoubleArray* out, int silent);
    int readStringList(const std::string& valueName, CStringArray* out, int silent);
    int readByteArray(const std::string& valueName, CByteArray* out, int unused);

    int setValueInt(const std::string& valueName, std::uint32_t value);
    int setValueString(const std::string& valueName, const char* value);

    void enumUsers(CStringArray* out);

    // "Software\OSTREL RAZEZAV\OSTREL Test\"
    static const char* rootPath();

private:
    struct HeldKey;
    std::string root_;
    std::unique_ptr<HeldKey> held_;
};
