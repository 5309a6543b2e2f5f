// Any text as an operator's model-number entry, parsed the way a station
// without databases parses it (every connection configured empty, so part
// numbers fall through to the decoders): no crash, overrun or hang, a result
// of 0 or 1, and a decoded record whose fields come from the text.
#include "database/Database.h"
#include "database/ModelNumberParser.h"
#include "platform/Report.h"
#include "profiles/DUTInfo.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string scratch;

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/fuzz-model-number-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::abort();
    }
    scratch = folder;
    std::atexit(removeScratch);
    std::string hive = scratch + "/station.reg";
    std::ofstream(hive, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n"
           "; station configuration: ends with the line \"; end of station configuration\"\r\n"
           "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test]\r\n"
           "\"TesterInfoConnect\"=\"\"\r\n"
           "\"ResultsConnect\"=\"\"\r\n"
           "\"PartNumToModelNumConnect\"=\"\"\r\n"
           "\"PartNumToParameterConnect\"=\"\"\r\n"
           "\r\n"
           "; end of station configuration\r\n";
    ::setenv("OSTREL_REGISTRY", hive.c_str(), 1);
    ::unsetenv("OSTREL_DB");
    ::setenv("XDG_DATA_HOME", scratch.c_str(), 1);      // nothing may land in the user's folders
    platform::setReportSink([](const std::string&) {}); // the S-style magnet note
    if (Database::instance() == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) {
        return 0; // an entry field, not a file
    }
    DUTInfo dut;
    dut.modelNumber.assign(reinterpret_cast<const char*>(data), size);
    std::string message;
    int result = ModelNumberParser().parse(&dut, message);
    if (result != 0 && result != 1) {
        std::abort();
    }
    if (result == 1 &&
        (dut.model.size() > size || dut.outputCode.size() > size || dut.connector.size() > 5)) {
        std::abort();
    }
    if (result == 0 && message.empty()) {
        std::abort(); // a failure always says why
    }
    return 0;
}
