#pragma once
// A clean station for the brick's tests: a private hive, the built brick's
// folder and the test bricks' folder on the brick path, reports captured, and
// no manager or language library left over from another test.
#include "core/BrickLoader.h"
#include "core/LanguageManager.h"
#include "core/TempHive.h"
#include "core/TestManager.h"
#include "platform/MessageTarget.h"
#include "support/ReportCapture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

class DevicesStation : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        ::setenv("OSTREL_BRICK_PATH", (std::string(STATIONDEVICES_DIR) + ":" + TEST_BRICK_DIR).c_str(), 1);
        reports = std::make_unique<platform::ReportCapture>();
    }

    void TearDown() override {
        TestManager::shutDown();
        LanguageManager::shutDown();
        platform::setMainWindow(nullptr);
        reports.reset();
        ::unsetenv("OSTREL_BRICK_PATH");
        TempHive::TearDown();
        EXPECT_EQ(BrickLoader::liveObjectCount(), 0u) << "a brick object outlived the test";
    }

    // True when the built brick is loaded in this process now.
    static bool brickLoaded() {
        const std::string path = std::string(STATIONDEVICES_DIR) + "/stationdevices.BRK";
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            return false;
        }
        ::dlclose(handle); // RTLD_NOLOAD still counted one more reference
        return true;
    }

    // A component key of slot `slot` naming a class of this brick.
    static std::string brickSlot(int slot, const std::string& className, const std::string& extra = "") {
        return "[Component" + std::to_string(slot) +
               "]\n\"Enabled\"=dword:00000001\n"
               "\"BrickName\"=\"stationdevices\"\n\"ClassName\"=\"" +
               className + "\"\n" + extra + "\n";
    }

    std::unique_ptr<platform::ReportCapture> reports;
};
