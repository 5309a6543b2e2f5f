// devicecheck: runs command/answer cases of the station device classes
// against their simulated instruments and says which pass.
#include "tools/devicecheck/CaseRunner.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const usage = "usage: devicecheck [--brick DIR] [--verbose] CASEFILE...\n";

// The folder of this program: the brick, the stand-ins and device-sim are built beside it.
std::string programFolder() {
    // read_symlink on /proc/self/exe gives the running executable's real path; when the link
    // cannot be read, the current directory "." is used as the program folder instead.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

std::string fromEnvironment(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable that is unset and one set to an empty string both give the fallback, so an
    // exported but empty variable never yields an empty path.
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    // The user's locale is taken on purpose: what is sent must not depend on it.
    std::setlocale(LC_ALL, "");
    devicecheck::Setup setup;
    const std::string folder = programFolder();
    setup.brickDir = folder;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // When --brick is the last argument it has no value, so it falls through to the dash
        // branch below, which prints usage and returns status 2.
        if (arg == "--brick" && i + 1 < argc) {
            setup.brickDir = argv[++i];
        } else if (arg == "--verbose") {
            setup.verbose = true;
        } else if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fputs(usage, stderr);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The GPIB library and device-sim paths can each be overridden from the environment; otherwise
    // they are looked for beside this program, even when --brick names another folder.
    setup.gpibLibrary = fromEnvironment("OSTREL_GPIB_LIBRARY", folder + "/libostrelgpib.so");
    setup.deviceSim = fromEnvironment("OSTREL_DEVICE_SIM", folder + "/device-sim");
    setup.instrumentsDir = fromEnvironment("OSTREL_GPIB_INSTRUMENTS", DEVICECHECK_INSTRUMENTS);

    std::string error;
    if (!devicecheck::prepare(setup, error)) {
        std::fprintf(stderr, "devicecheck: %s\n", error.c_str());
        return 2;
    }
    int passed = 0;
    int failed = 0;
    for (const std::string& file : files) {
        std::ifstream in(file);
        // With allow_exceptions set to false, parse returns a discarded value instead of throwing.
        // A file that is not JSON, or has no "cases" array, stops the whole run with status 2,
        // even after cases of earlier files have passed.
        const nlohmann::json cases = nlohmann::json::parse(in, nullptr, false);
        if (!in || cases.is_discarded() || !cases.contains("cases") || !cases["cases"].is_array()) {
            std::fprintf(stderr, "devicecheck: %s is not a case file ({\"cases\":[..]})\n", file.c_str());
            return 2;
        }
        // Cases run in file order, and a failing case does not stop the ones after it.
        for (const nlohmann::json& testCase : cases["cases"]) {
            const std::string name = testCase.value("name", std::string("(unnamed)"));
            devicecheck::CaseOutcome outcome;
            // Only json exceptions, such as a field of the wrong type, become a failed case with
            // its message. Any other exception leaves main.
            try {
                outcome = devicecheck::runCase(setup, testCase);
            } catch (const nlohmann::json::exception& e) {
                outcome.difference = std::string("the case is malformed: ") + e.what();
            }
            if (outcome.passed) {
                ++passed;
                std::printf("PASS %s\n", name.c_str());
            } else {
                ++failed;
                std::printf("FAIL %s: %s\n", name.c_str(), outcome.difference.c_str());
            }
            if (setup.verbose) {
                std::fputs(outcome.details.c_str(), stdout);
            }
            // The flush makes each PASS or FAIL line appear as soon as it is decided, even when
            // stdout is a pipe.
            std::fflush(stdout);
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // Status is 0 only when no case failed, which includes files whose "cases" array is empty.
    return failed == 0 ? 0 : 1;
}
