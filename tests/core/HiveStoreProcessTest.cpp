/*
 * Checks that two processes writing the same hive file at once lose no values. Two forked children
 * each open Component0 with write access, set 500 integer values under their own prefix, and exit
 * with their count of failed writes. Once both children are reaped, the parent reopens the key
 * without write access. It expects every value, the untouched ClassName, Component1's Enabled
 * value and an empty report capture.
 */
#include "TempHive.h"

#include "core/Registry.h"
#include "platform/Report.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Adds nothing to TempHive; it only gives these tests their own suite name.
class HiveStoreProcesses : public TempHive {};

// Sets `count` values of its own into Component0; exits with the number of failed writes.
[[noreturn]] void writeValuesAndExit(const std::string& prefix, int count) {
    // The count is clamped to 255 because an exit status keeps only its low eight bits; 300
    // failures would otherwise read back as 44.
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        // A fresh Registry per value, so each write goes through its own open and set rather than
        // one long-held key.
        Registry reg;
        if (reg.openComponentKey(0, 1) != 1 ||
            reg.setValueInt(prefix + std::to_string(i), static_cast<std::uint32_t>(i)) != 1) {
            ++failures;
        }
    }
    ::_exit(failures > 255 ? 255 : failures);
}

TEST_F(HiveStoreProcesses, TwoWritersAtOnceLoseNothing) {
    constexpr int perProcess = 500;
    writeHive("[Component0]\n\"Enabled\"=dword:00000000\n\"ClassName\"=\"Meter\"\n\n[Component1]"
              "\n\"Enabled\"=dword:00000001\n");
    platform::ReportCapture reports;

    pid_t children[2];
    const char* prefixes[2] = {"A", "B"};
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            writeValuesAndExit(prefixes[c], perProcess);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes in one writer";
    }

    Registry reg;
    ASSERT_EQ(reg.openComponentKey(0, 0), 1);
    for (const char* prefix : prefixes) {
        for (int i = 0; i < perProcess; ++i) {
            // The default -1 can never equal a written value, since i runs from 0 to 499.
            ASSERT_EQ(reg.getValueInt(prefix + std::to_string(i), -1, 1), i) << prefix << i;
        }
    }
    std::string name;
    reg.getValueString("ClassName", name, "", 1);
    EXPECT_EQ(name, "Meter");
    ASSERT_EQ(reg.openComponentKey(1, 0), 1);
    EXPECT_EQ(reg.getValueInt("Enabled", -1, 1), 1);
    EXPECT_TRUE(reports.messages().empty());
}

} // namespace
