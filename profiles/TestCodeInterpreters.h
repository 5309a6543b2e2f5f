#pragma once
// The three code tables a test chooses from to fill a device's TestCode: each
// interpreter is bound to one TestCode and turns an outcome code into the
// string resource that names it and the pass mark.
#include "core/CObject.h"
#include "profiles/TestCode.h"

#include <span>

// One row of a code table: the code, the string resource naming it, and 1
// when the code means the device passed.
struct TestCodeEntry {
    int code;
    int stringID;
    int passed;
};

// On `target`: passed = 0 and code = `code`; then, for a code in `table`, its
// string resource and pass mark. A code outside the table keeps the string ID.
void applyTestCode(TestCode* target, int code, std::span<const TestCodeEntry> table);

// Outcomes of a sensor test.
class SensorTestCode : public CObject {
public:
    static std::span<const TestCodeEntry> table();
    void init(TestCode* code) { testCode = code; }
    // Nothing happens while no TestCode is bound.
    void setCode(int code) { applyTestCode(testCode, code, table()); }

    TestCode* testCode = nullptr;
};

// Outcomes of a KY signal test; the codes are single bits.
class KYTestCode : public CObject {
public:
    static std::span<const TestCodeEntry> table();
    void init(TestCode* code) { testCode = code; }
    void setCode(int code) { applyTestCode(testCode, code, table()); }

    TestCode* testCode = nullptr;
};

// Outcomes of a trim (adjustment) test.
class TrimTestCode : public CObject {
public:
    static std::span<const TestCodeEntry> table();
    void init(TestCode* code) { testCode = code; }
    void setCode(int code) { applyTestCode(testCode, code, table()); }

    TestCode* testCode = nullptr;
};
