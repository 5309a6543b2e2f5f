// The three code tables: what each code does to the bound TestCode.
#include "core/HostStrings.h"
#include "profiles/TestCodeInterpreters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives each of the three code interpreters through a list of codes and checks what each leaves
// in the TestCode it is bound to: the code, the pass mark and the text ID. setCode builds a fresh
// interpreter for every call, binds it with init and only then sets the code, because an
// interpreter writes nothing until a TestCode is bound. The second test walks every entry that
// each table() exposes. It checks that the entry's ID has a host string, and that the string
// begins with "Pass" exactly when the entry marks a pass.
enum class Table { sensor, ky, trim };

void setCode(Table table, TestCode* target, int code) {
    switch (table) {
    case Table::sensor: {
        SensorTestCode interpreter;
        interpreter.init(target);
        interpreter.setCode(code);
        break;
    }
    case Table::ky: {
        KYTestCode interpreter;
        interpreter.init(target);
        interpreter.setCode(code);
        break;
    }
    case Table::trim: {
        TrimTestCode interpreter;
        interpreter.init(target);
        interpreter.setCode(code);
        break;
    }
    }
}

TEST(TestCodeTables, CodesSetTheirTextAndPassMarkOthersKeepTheText) {
    struct Case {
        Table table;
        int code;
        int passed;
        int stringID; // expected; 900 is the text left from before
    };
    // Codes listed in a table set both fields. Codes the table lacks (sensor 15 and -1, trim 5, ky
    // 3 and 16) still store the code and clear passed, but leave stringID at 900.
    const Case cases[] = {
        {Table::sensor, 0, 1, 117},  {Table::sensor, 5, 1, 320},   {Table::sensor, 10, 0, 118},
        {Table::sensor, 20, 0, 25},  {Table::sensor, 120, 0, 101}, {Table::sensor, 150, 0, 352},
        {Table::sensor, 15, 0, 900}, {Table::sensor, -1, 0, 900},  {Table::trim, 0, 1, 117},
        {Table::trim, 20, 0, 245},   {Table::trim, 30, 0, 114},    {Table::trim, 60, 0, 25},
        {Table::trim, 5, 0, 900},    {Table::ky, 0, 1, 117},       {Table::ky, 1, 0, 25},
        {Table::ky, 4, 0, 104},      {Table::ky, 4096, 0, 120},    {Table::ky, 131072, 0, 123},
        {Table::ky, 3, 0, 900},      {Table::ky, 16, 0, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("table " + std::to_string(static_cast<int>(c.table)) + " code " +
                     std::to_string(c.code));
        TestCode target;
        target.passed = 1; // a pass from before never survives a new code
        target.stringID = 900;
        setCode(c.table, &target, c.code);
        EXPECT_EQ(target.code, c.code);
        EXPECT_EQ(target.passed, c.passed);
        EXPECT_EQ(target.stringID, c.stringID);
    }
}

TEST(TestCodeTables, EveryTextTheTablesNameHasADefaultAndOnlyPassesReadPass) {
    for (auto table : {SensorTestCode::table(), KYTestCode::table(), TrimTestCode::table()}) {
        for (const TestCodeEntry& entry : table) {
            SCOPED_TRACE(entry.code);
            const auto text = findHostString(static_cast<unsigned>(entry.stringID));
            ASSERT_TRUE(text.has_value());
            // The report shows a device as passed when its text is exactly "Pass".
            EXPECT_EQ(text->starts_with("Pass"), entry.passed == 1) << *text;
        }
    }
}

TEST(TestCodeTables, AnUnboundInterpreterChangesNothing) {
    SensorTestCode interpreter;
    EXPECT_EQ(interpreter.testCode, nullptr);
    interpreter.setCode(0); // nothing bound: nothing to write, no crash
    TestCode target;
    interpreter.init(&target);
    interpreter.setCode(0);
    // passed reads 1 only because the bound setCode wrote it, since code 0 in the sensor table is
    // a pass.
    EXPECT_EQ(target.passed, 1);
}

} // namespace
