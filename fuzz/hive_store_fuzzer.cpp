// Any bytes as a hive file on disk: the store must load it in bounded memory,
// and whatever it loads must take a change, be written and read back equal.
// The first line of the input picks the change; the rest is the file.
#include "core/HiveStore.h"
#include "platform/Report.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const std::string& hivePath() {
    static const std::string path = [] {
        char folder[] = "/tmp/fuzz-hive-store-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::abort();
        }
        platform::setReportSink([](const std::string&) {}); // damaged inputs are the usual case
        static const std::string made = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return std::string(folder) + "/station.reg";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string_view change =
        newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    std::string_view file = newline == std::string_view::npos ? input : input.substr(newline + 1);
    if (change.size() > 64) {
        change = change.substr(0, 64);
    }
    const std::string& path = hivePath();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    HiveStore::forgetAll();

    std::shared_ptr<const HiveSnapshot> loaded = HiveStore::read(path);
    if (loaded->damaged) {
        return 0;
    }
    // One change where a station makes them: a value in the first key (or a
    // removal of the last key), then the file as written must load equal.
    std::string error;
    HiveStore::WriteResult result = HiveStore::update(
        path,
        [&](HiveTree& tree, std::string&) {
            if (tree.keys().empty()) {
                return false;
            }
            if (!change.empty() && change.front() == '-') {
                tree.removeKey(tree.keys().back().path);
                return true;
            }
            HiveKey* key = tree.materialiseKey(tree.keys().front().path);
            if (key == nullptr) {
                std::abort();
            }
            key->setValue(HiveValue::makeString(std::string(change), std::string(file.substr(0, 16))));
            return true;
        },
        error);
    if (result == HiveStore::WriteResult::Damaged) {
        std::abort(); // it loaded a moment ago
    }
    if (result != HiveStore::WriteResult::Written) {
        return 0;
    }
    std::shared_ptr<const HiveSnapshot> written = HiveStore::read(path);
    HiveStore::forgetAll();
    std::shared_ptr<const HiveSnapshot> reread = HiveStore::read(path);
    if (written->damaged || reread->damaged || reread->tree->serialise() != written->tree->serialise()) {
        std::abort();
    }
    return 0;
}
