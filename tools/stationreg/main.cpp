// stationreg: sets up and inspects a station's configuration hive.
#include "core/HiveStore.h"
#include "core/Registry.h"
#include "platform/Report.h"
#include "platform/ToolOutput.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The three exit codes: 0 for success, 1 for a failed operation whose cause was already printed,
// and 2 for a bad command line, where the usage text follows the message.
constexpr int exitCodeOk = 0;
constexpr int exitCodeFailed = 1;
constexpr int exitCodeUsage = 2;

const char* const usageText =
    "usage: stationreg import [--dry-run] FILE.reg\n"
    "       stationreg export [KEY]\n"
    "       stationreg list [KEY]\n"
    "       stationreg get KEY VALUE\n"
    "       stationreg set KEY VALUE dword:N|sz:TEXT\n"
    "KEY is relative to the station root (\"\" for the root itself); VALUE \"@\" is the default value.\n"
    "The hive is $OSTREL_REGISTRY, else ~/.config/ostrel/registry.reg. An import that deletes\n"
    "keys or values first saves the hive as it was to <hive>.bak; --dry-run only says what an\n"
    "import would change.\n";

// Prints one prefixed line to stderr and returns the failure code, so callers can end with `return
// fail(...)`.
int fail(const std::string& message) {
    std::fprintf(stderr, "stationreg: %s\n", message.c_str());
    return exitCodeFailed;
}

// Also appends the full usage text, and returns 2 so scripts can tell a bad command line from a
// failed operation.
int usage(const std::string& message) {
    std::fprintf(stderr, "stationreg: %s\n%s", message.c_str(), usageText);
    return exitCodeUsage;
}

// Relies on Registry::rootPath() ending in a backslash, which is dropped here: a root path of
// "A\B\" gives "HKEY_CURRENT_USER\A\B".
std::string stationRoot() {
    std::string root = std::string("HKEY_CURRENT_USER\\") + Registry::rootPath();
    root.pop_back(); // the trailing backslash
    return root;
}

// A key path as typed, without leading or trailing separators.
std::string trimmedKey(std::string relative) {
    // Separators are stripped one at a time from each end, so "\\Net\\" becomes "Net", and input
    // made only of backslashes becomes empty, which means the root.
    while (!relative.empty() && relative.front() == '\\') {
        relative.erase(0, 1);
    }
    while (!relative.empty() && relative.back() == '\\') {
        relative.pop_back();
    }
    return relative;
}

std::string fullKeyPath(const std::string& typed) {
    const std::string relative = trimmedKey(typed);
    // An empty key maps to the root itself rather than the root plus a separator, so "" and "\"
    // both address the root, while "Net" gives the root followed by "\Net".
    return relative.empty() ? stationRoot() : stationRoot() + "\\" + relative;
}

// Accepts the root itself, or a longer path whose character at the root's length is a backslash
// and whose prefix matches by hiveNamesEqual. With root R, "R\X" passes, "RX" fails on the
// separator, and "R\" fails the length test.
bool insideStationRoot(const std::string& path) {
    std::string root = stationRoot();
    return hiveNamesEqual(path, root) || (path.size() > root.size() + 1 && path[root.size()] == '\\' &&
                                          hiveNamesEqual(path.substr(0, root.size()), root));
}

std::string valueName(const std::string& arg) {
    // "@" selects the default value, which is kept under the empty name.
    return arg == "@" ? std::string() : arg;
}

// Removes every carriage return, not only those before a line feed.
std::string unixLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// The hive as it stands; a damaged file has already been reported by the load.
std::shared_ptr<const HiveSnapshot> loadHive(const std::string& hive) {
    return HiveStore::read(hive);
}

std::string noKey(const std::string& key, const std::string& hive) {
    return "no key '" + key + "' below the station root in '" + hive + "'";
}

// For example, counts of 2, 0, 5 and 1 read "2 key(s) created, 0 deleted, 5 value(s) set, 1
// deleted".
std::string mergeCounts(const HiveMergeSummary& s) {
    return std::to_string(s.keysCreated) + " key(s) created, " + std::to_string(s.keysDeleted) +
           " deleted, " + std::to_string(s.valuesSet) + " value(s) set, " + std::to_string(s.valuesDeleted) +
           " deleted";
}

// Returns at the first section or value marked for removal. The answer only decides whether the
// hive text before the merge must be captured for a possible backup.
bool deletesSomething(const HiveDocument& doc) {
    for (const HiveKey& section : doc.sections) {
        if (section.remove) {
            return true;
        }
        for (const HiveValue& value : section.values) {
            if (value.remove) {
                return true;
            }
        }
    }
    return false;
}

// Every section is checked against the station root before the hive is loaded or changed, so one
// key outside it rejects the whole file.
int importFile(const std::string& file, const std::string& hive, bool dryRun) {
    std::string bytes;
    std::string readError;
    if (!HiveStore::readFile(file, bytes, readError)) {
        return fail("cannot read the import file: " + readError);
    }
    HiveDocument doc;
    HiveParseError error;
    if (!parseHiveText(bytes, doc, error)) {
        return fail(file + ": line " + std::to_string(error.line) + ": " + error.message);
    }
    // The raw file text is not needed once parsed into the document, so it is dropped here.
    bytes = std::string();
    for (const HiveKey& section : doc.sections) {
        if (!insideStationRoot(section.path)) {
            return fail(file + ": line " + std::to_string(section.line) + ": key '" + section.path +
                        "' is outside the station root '" + stationRoot() + "'; nothing imported");
        }
    }
    // The document is merged into a copy of the loaded tree, so nothing is written, and the counts
    // are those the merge reports for that tree.
    if (dryRun) {
        auto snapshot = loadHive(hive);
        if (snapshot->damaged) {
            return exitCodeFailed;
        }
        HiveTree copy(*snapshot->tree);
        HiveMergeSummary summary = copy.merge(std::move(doc));
        std::printf("would import from %s into %s: %s; nothing written\n", file.c_str(), hive.c_str(),
                    mergeCounts(summary).c_str());
        return exitCodeOk;
    }
    // What deletes keys or values can be undone only from a copy of the hive as it was.
    const bool mayDelete = deletesSomething(doc);
    const std::string backup = hive + ".bak";
    const std::size_t sections = doc.sections.size();
    bool backedUp = false;
    std::string why;
    auto result = HiveStore::update(
        hive,
        [&](HiveTree& tree, std::string& reason) {
            // The text must be taken before merge changes the tree. It is skipped when the
            // document removes nothing, since no backup can then be needed.
            std::string before = mayDelete ? tree.serialise() : std::string();
            HiveMergeSummary summary = tree.merge(std::move(doc));
            // The backup is written only when the merge counts an actual deletion, so a document
            // whose removals match nothing leaves no .bak file.
            if (summary.keysDeleted + summary.valuesDeleted != 0) {
                if (!HiveStore::saveFile(backup, before, reason)) {
                    // The callback returns false with this reason, and the caller reports it with
                    // "nothing imported" whenever update does not return Written.
                    reason = "cannot save the backup of the hive: " + reason;
                    return false;
                }
                backedUp = true;
            }
            return true;
        },
        why, true);
    if (result != HiveStore::WriteResult::Written) {
        return fail(why + "; nothing imported");
    }
    // The count is the number of sections in the file, not the number of keys the merge created.
    std::printf("imported %zu key(s) from %s into %s\n", sections, file.c_str(), hive.c_str());
    if (backedUp) {
        std::printf("the hive as it was before the import: %s\n", backup.c_str());
    }
    return exitCodeOk;
}

// Without a key the whole hive is serialised. With one, its existence is checked first, so a
// missing key is an error rather than empty output. The text is written to stdout unchanged.
int exportKeys(const std::vector<std::string>& args, const std::string& hive) {
    auto snapshot = loadHive(hive);
    if (snapshot->damaged) {
        return exitCodeFailed;
    }
    std::string text;
    if (args.empty()) {
        text = snapshot->tree->serialise();
    } else {
        std::string path = fullKeyPath(args[0]);
        if (!snapshot->tree->keyExists(path)) {
            return fail(noKey(args[0], hive));
        }
        text = snapshot->tree->exportSubtree(path);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return exitCodeOk;
}

int listKey(const std::string& relative, const std::string& hive) {
    auto snapshot = loadHive(hive);
    if (snapshot->damaged) {
        return exitCodeFailed;
    }
    std::string path = fullKeyPath(relative);
    if (!snapshot->tree->keyExists(path)) {
        return fail(noKey(relative, hive));
    }
    // Subkey names are printed in brackets first, then each value in its serialised form with
    // carriage returns removed.
    for (const std::string& name : snapshot->tree->subkeyNames(path)) {
        std::printf("[%s]\n", name.c_str());
    }
    if (const HiveKey* key = snapshot->tree->findKey(path)) {
        for (const HiveValue& value : key->values) {
            std::printf("%s\n", unixLines(serialiseHiveValue(value)).c_str());
        }
    }
    return exitCodeOk;
}

int getValue(const std::string& relative, const std::string& name, const std::string& hive) {
    auto snapshot = loadHive(hive);
    if (snapshot->damaged) {
        return exitCodeFailed;
    }
    // The key must both exist and be found before a value is looked up; a missing value gets its
    // own message naming the key as typed.
    const HiveKey* key = snapshot->tree->findKey(fullKeyPath(relative));
    if (!snapshot->tree->keyExists(fullKeyPath(relative))) {
        return fail(noKey(relative, hive));
    }
    const HiveValue* value = key == nullptr ? nullptr : key->findValue(valueName(name));
    if (value == nullptr) {
        return fail("no value '" + name + "' in key '" + relative + "'");
    }
    std::string data = value->queryBytes();
    switch (value->registryType()) {
    // Up to four bytes are read least significant first, and missing bytes stay zero. The result
    // prints as signed, so bytes 10 00 00 00 print 16 and ff ff ff ff print -1.
    case 4: {
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < data.size() && i < 4; ++i) {
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
        }
        std::printf("%d\n", static_cast<int>(n));
        return exitCodeOk;
    }
    case 1:
    case 2:
    case 7:
        break;
    // Each byte prints as two lowercase hex digits separated by blanks: bytes 0x01 and 0xab print
    // "01 ab", and empty data prints an empty line.
    default: {
        // Binary kinds (REG_BINARY and the kinds kept as hex) print as bytes.
        std::string line;
        for (unsigned char byte : data) {
            char piece[4];
            std::snprintf(piece, sizeof piece, "%02x", byte);
            line += (line.empty() ? "" : " ") + std::string(piece);
        }
        std::printf("%s\n", line.c_str());
        return exitCodeOk;
    }
    }
    if (data.size() > 260) {
        // The note goes to stderr so that stdout still holds only the value.
        std::fprintf(stderr,
                     "stationreg: note: '%s' is longer than 259 characters; the framework reads its "
                     "default instead\n",
                     name.c_str());
    }
    // The text is cut at the first NUL; without one, find returns npos and the whole text prints.
    std::printf("%s\n", data.substr(0, data.find('\0')).c_str());
    return exitCodeOk;
}

bool parseDword(const std::string& text, std::uint32_t& out) {
    // Decimal with an optional minus, or hexadecimal after 0x; nothing else
    // (no blanks, no plus, no sign after 0x, no trailing text). A leading 0 is
    // not octal, so the zero-padded form the hive file uses ("00000010") means ten.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // A minus is only allowed in decimal. "-" alone and "0x" fail: "0x" is not long enough to
    // count as hex and then fails the decimal digit check.
    const std::size_t first = !hex && !digits.empty() && digits[0] == '-' ? 1 : 0;
    if (digits.size() <= first) {
        return false;
    }
    for (std::size_t i = first; i < digits.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(digits[i]);
        if (hex ? std::isxdigit(c) == 0 : std::isdigit(c) == 0) {
            return false;
        }
    }
    // errno is cleared so that an out-of-range result from strtoll can be told apart.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
    // The accepted range is -2147483648 to 4294967295. Negative numbers wrap in the cast below, so
    // "-1" stores 4294967295.
    if (errno != 0 || *end != '\0' || n < -2147483648LL || n > 4294967295LL) {
        return false;
    }
    out = static_cast<std::uint32_t>(n);
    return true;
}

int setValue(const std::string& relative, const std::string& name, const std::string& typedValue,
             const std::string& hive) {
    bool isDword = typedValue.rfind("dword:", 0) == 0;
    bool isString = typedValue.rfind("sz:", 0) == 0;
    std::uint32_t number = 0;
    // A bad number is reported before the prefix check, so any text lacking both prefixes is
    // rejected at the next test instead.
    if (isDword && !parseDword(typedValue.substr(6), number)) {
        return usage("bad number in '" + typedValue + "'");
    }
    if (!isDword && !isString) {
        return usage("the new value must be dword:N or sz:TEXT");
    }
    std::string text = isString ? typedValue.substr(3) : std::string();
    // The name is checked for both kinds, and the text only for sz values, since a dword leaves it
    // empty.
    if (text.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n") != std::string::npos) {
        return usage("names and texts cannot contain line breaks");
    }
    // Loading first stops a damaged hive, already reported by the load, before Registry writes
    // anything.
    if (loadHive(hive)->damaged) {
        return exitCodeFailed;
    }
    Registry registry;
    // A zero from openKey means the key is absent; set never creates keys.
    if (registry.openKey(trimmedKey(relative), 1, 1) == 0) {
        return fail(noKey(relative, hive) + "; keys are created by 'stationreg import'");
    }
    int ok = isDword ? registry.setValueInt(valueName(name), number)
                     : registry.setValueString(valueName(name), text.c_str());
    if (ok == 0) {
        return fail("could not set '" + name + "' in key '" + relative + "'");
    }
    return exitCodeOk;
}

int run(int argc, char** argv) {
    // Library reports go to stderr with the same prefix, which is how a damaged hive gets reported
    // before a command returns 1.
    platform::setReportSink(
        [](const std::string& text) { std::fprintf(stderr, "stationreg: %s\n", text.c_str()); });
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage("no command given");
    }
    std::string command = args[0];
    args.erase(args.begin());
    std::string hive = HiveStore::location();
    // Argument counts must match exactly. "--dry-run" must come before the file, and "import
    // --dry-run" with no file falls through to the usage error.
    if (command == "import" && args.size() == 1) {
        return importFile(args[0], hive, false);
    }
    if (command == "import" && args.size() == 2 && args[0] == "--dry-run") {
        return importFile(args[1], hive, true);
    }
    if (command == "export" && args.size() <= 1) {
        return exportKeys(args, hive);
    }
    if (command == "list" && args.size() <= 1) {
        return listKey(args.empty() ? std::string() : args[0], hive);
    }
    if (command == "get" && args.size() == 2) {
        return getValue(args[0], args[1], hive);
    }
    if (command == "set" && args.size() == 3) {
        return setValue(args[0], args[1], args[2], hive);
    }
    // Help is checked after the commands, so "help" followed by any arguments still prints the
    // usage text with exit code 0.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(usageText, stdout);
        return exitCodeOk;
    }
    return usage("unknown command or wrong number of arguments: " + command);
}

} // namespace

int main(int argc, char** argv) {
    platform::prepareToolOutput();
    // The code returned by run is passed through finishToolOutput, and what that returns becomes
    // the process exit status.
    return platform::finishToolOutput("stationreg", run(argc, argv));
}
