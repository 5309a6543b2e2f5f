#pragma once
// A clean station for one test: a private hive, the test bricks' folder on
// the brick path, reports captured, and no manager, language library or main
// window left over from another test.
#include "TempHive.h"

#include "core/BrickLoader.h"
#include "core/LanguageManager.h"
#include "core/TestManager.h"
#include "core/bricks/BrickJournal.h"
#include "platform/MessageTarget.h"
#include "platform/Report.h"
#include "support/ReportCapture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

class StationFixture : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        ::setenv("OSTREL_BRICK_PATH", TEST_BRICK_DIR, 1);
        brickJournalClear();
        reports = std::make_unique<platform::ReportCapture>();
    }

    void TearDown() override {
        TestManager::shutDown();
        LanguageManager::shutDown();
        platform::setMainWindow(nullptr);
        reports.reset();
        ::unsetenv("OSTREL_BRICK_PATH");
        TempHive::TearDown();
    }

    // True when the test folder's library `fileName` is loaded in this process.
    static bool isLoaded(const std::string& fileName) {
        const std::string path = std::string(TEST_BRICK_DIR) + "/" + fileName;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            return false;
        }
        ::dlclose(handle); // RTLD_NOLOAD still counted one more reference
        return true;
    }

    std::unique_ptr<platform::ReportCapture> reports;
};
