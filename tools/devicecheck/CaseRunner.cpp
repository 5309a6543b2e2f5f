// One devicecheck case, from its hive to its last compared step.
#include "tools/devicecheck/CaseRunner.h"

#include "core/BaseComponent.h"
#include "core/BrickLoader.h"
#include "core/ComponentSlots.h"
#include "core/HiveStore.h"
#include "core/Registry.h"
#include "core/SharedLibrary.h"
#include "core/StationMessages.h"
#include "core/TestManager.h"
#include "core/VendorLibrary.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/Numbers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

// Handed to posix_spawn, so the simulator inherits this process's environment, including the
// variables set with setenv before it starts.
extern char** environ;

namespace devicecheck {
namespace {

using nlohmann::json;

// Used for the brick file that prepare loads, for the BrickName value in each case's hive, and for
// the name passed to BrickLoader::createObject.
constexpr const char* brickName = "stationdevices";
// The component slot that each case's class is written into, and the slot whose key runCase opens
// before readConfig.
constexpr int componentSlot = 1;

// Waits cost nothing: a sleep moves the clock on at once and is counted.
class CheckClock : public platform::Clock {
public:
    // The time starts at 1000 ms and moves only through sleepMs.
    std::uint64_t nowMs() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // A sleep returns at once and advances both the time and the running total. runCase reads
    // slept() before and after a phase, so a phase that sleeps 200 ms and then 50 ms is compared
    // as 250.
    void sleepMs(std::uint32_t ms) override {
        std::lock_guard lock(mutex_);
        now_ += ms;
        slept_ += ms;
    }
    std::uint64_t slept() const {
        std::lock_guard lock(mutex_);
        return slept_;
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t now_ = 1000;
    std::uint64_t slept_ = 0;
};

// One clock for the whole process. prepare installs it with platform::setClock.
CheckClock& checkClock() {
    static CheckClock clock;
    return clock;
}

// The stand-in GPIB driver's test interface.
struct GpibStandIn {
    // Set by dlopen in prepare. The four function pointers are looked up by name from this handle,
    // and prepare fails if any of them is missing.
    void* handle = nullptr;
    void (*reset)() = nullptr;
    int (*loadRules)(const char*) = nullptr;
    const char* (*lastError)() = nullptr;
    long (*journal)(char*, long) = nullptr;

    // Two calls: the first, with no buffer, returns the journal's length; the second copies it
    // into a buffer one byte longer for the terminator; the string is then cut back to that
    // length. A 12-byte journal uses a 13-byte buffer and ends as 12 characters.
    std::string journalText() const {
        const long size = journal(nullptr, 0);
        std::string text(static_cast<std::size_t>(size) + 1, '\0');
        journal(text.data(), size + 1);
        text.resize(static_cast<std::size_t>(size));
        return text;
    }
};

GpibStandIn& standIn() {
    static GpibStandIn s;
    return s;
}

// Takes the test manager's "components built" message.
class BuildWatch : public platform::MessageTarget {
public:
    // built_ stays true once the components-built message has come. Every post, whatever its
    // message, wakes the waiter, which then checks built_ again.
    bool post(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
        std::lock_guard lock(mutex_);
        built_ = built_ || message == msgComponentsBuilt;
        arrived_.notify_all();
        return true;
    }
    std::intptr_t send(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
    // Because the predicate is checked first, a message posted before wait starts is still seen.
    // The result is true only if built_ was set within ms milliseconds.
    bool wait(int ms) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return built_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool built_ = false;
};

// The test manager's component table, built once with every slot disabled,
// so that recorders can take their slots; false when it did not come.
bool componentTableReady(const std::filesystem::path& scratch) {
    // Set only after a successful build, so later cases skip the work, while a failed build is
    // tried again by the next case that has slots.
    static bool ready = false;
    if (ready) {
        return true;
    }
    // A hive with the station id and one key per component slot, each with Enabled set to zero.
    std::string hive = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\OSTREL "
                       "RAZEZAV\\OSTREL Test]\r\n\"StationID\"=\"devicecheck\"\r\n\r\n";
    for (int slot = 0; slot < componentSlotCount; ++slot) {
        hive +=
            platform::formatC("[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test\\Component%d]\r\n"
                              "\"Enabled\"=dword:00000000\r\n\r\n",
                              slot);
    }
    const std::string path = (scratch / "table.reg").string();
    std::ofstream(path, std::ios::binary) << hive;
    ::setenv("OSTREL_REGISTRY", path.c_str(), 1);
    // Cached hives are dropped so that the test manager reads the file just written.
    HiveStore::forgetAll();
    // Static because a post from the worker may still arrive after this function has returned.
    static BuildWatch watch; // outlives any late post from the worker
    // While the table is built, the test manager's messages go to the watch; the previous target
    // is put back whether or not the message came.
    platform::MessageTarget* previous = platform::setMainWindow(&watch);
    TestManager::instance()->postInitComponents();
    // Waits up to 60 seconds for the components-built message.
    ready = watch.wait(60000);
    platform::setMainWindow(previous);
    return ready;
}

// The same two-call length-then-copy pattern as journalText, for any copy function with that
// signature.
std::string textOf(long (*copy)(char*, long)) {
    const long size = copy(nullptr, 0);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    copy(text.data(), size + 1);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// A vendor-library stand-in a case names, loaded once for the run through the
// vendor-library loader (the object the class under test will load too).
struct LibraryStandIn {
    std::string windowsName;
    // The loaded library, owned here. Its entries resolved into the function pointers below stay
    // valid while it lives.
    std::unique_ptr<VendorLibrary> library;
    void (*reset)() = nullptr;
    int (*script)(const char*) = nullptr;
    const char* (*lastError)() = nullptr;
    long (*journal)(char*, long) = nullptr;
    // Yields the text of answers that were never asked for. finish reports its first line.
    long (*unused)(char*, long) = nullptr;
};

// The stand-in for `windowsName`, loaded on first use; null with `error` set
// when there is none or it lacks the test interface. The library's variable
// (OSTREL_<STEM>_LIBRARY) keeps the value devicecheck was started with, else
// it names the stand-in on the brick path.
LibraryStandIn* libraryStandIn(const std::string& windowsName, std::string& error) {
    static std::map<std::string, std::unique_ptr<LibraryStandIn>> loaded;
    if (const auto it = loaded.find(windowsName); it != loaded.end()) {
        return it->second.get();
    }
    const VendorLibraryName name = standardVendorLibrary(windowsName);
    const char* chosen = std::getenv(name.variable.c_str());
    if (chosen == nullptr || *chosen == '\0') {
        const std::string path = findOnBrickPath(vendorStandInFile(windowsName));
        if (path.empty()) {
            error = "no stand-in " + vendorStandInFile(windowsName) + " for " + windowsName +
                    " on the brick path (or set " + name.variable + ")";
            return nullptr;
        }
        ::setenv(name.variable.c_str(), path.c_str(), 1);
    }
    std::string report;
    auto standIn = std::make_unique<LibraryStandIn>();
    standIn->windowsName = windowsName;
    // Collects the loader's messages so that a failed load can explain itself in error.
    standIn->library = VendorLibrary::load(name, [&report](const std::string& m) { report += m; });
    if (standIn->library == nullptr) {
        error = "the stand-in for " + windowsName + " does not load: " + report;
        return nullptr;
    }
    // The five entries, in the order that a[0] to a[4] are cast below. Resolving fails unless all
    // of them are found.
    static const VendorEntry testInterface[] = {
        {"OstrelStandIn_Reset", nullptr, true},     {"OstrelStandIn_Script", nullptr, true},
        {"OstrelStandIn_LastError", nullptr, true}, {"OstrelStandIn_Journal", nullptr, true},
        {"OstrelStandIn_Unused", nullptr, true},
    };
    std::array<void*, 5> a{};
    if (!standIn->library->resolve(testInterface, a, {})) {
        error = standIn->library->loadedFrom() + " lacks the stand-ins' test interface (OstrelStandIn_*)";
        return nullptr;
    }
    standIn->reset = reinterpret_cast<void (*)()>(a[0]);
    standIn->script = reinterpret_cast<int (*)(const char*)>(a[1]);
    standIn->lastError = reinterpret_cast<const char* (*)()>(a[2]);
    standIn->journal = reinterpret_cast<long (*)(char*, long)>(a[3]);
    standIn->unused = reinterpret_cast<long (*)(char*, long)>(a[4]);
    return loaded.emplace(windowsName, std::move(standIn)).first->second.get();
}

// Two hex digits make one byte, so "414a" becomes "AJ". An odd trailing digit is ignored, and a
// pair that is not hex makes std::stoi throw.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Removes every trailing CR and LF, so "*IDN?\r\n" and "*IDN?" compare as equal when writes are
// matched against the commands a case answers.
std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// A recorder in a component slot: every command it is sent is an event.
class Recorder : public BaseComponent {
public:
    // okState and enabled are both set to 1 when the recorder is built.
    Recorder(int slot, std::function<void(const std::string&)> sink) : slot_(slot), sink_(std::move(sink)) {
        okState = 1;
        enabled = 1;
    }
    int executeCommand(int command, const std::string& text) override {
        // Each command becomes one event, such as "slot 2: 5 'a\\n'" for command 5 with the text
        // "a" plus a newline in slot 2. The command is always accepted with 1.
        sink_(platform::formatC("slot %d: %d '%s'", slot_, command, escaped(text).c_str()));
        return 1;
    }

private:
    int slot_;
    std::function<void(const std::string&)> sink_;
};

// Everything the device under test was sent, in order, from every source.
class Events {
public:
    // Set only for cases with a serial instrument. Its COM log is then read on every sync.
    BaseComponent* serialComponent = nullptr;
    // The case's vendor-library stand-ins, with how much of each journal is taken.
    std::vector<std::pair<LibraryStandIn*, std::size_t>> libraries;

    // Takes in what the GPIB journal and the serial log have gained.
    void sync() {
        // Sources are taken in this order: GPIB journal, vendor-library journals, serial log.
        // Within one sync, events are grouped by source, not interleaved by time.
        if (standIn().journal != nullptr) {
            const std::string text = standIn().journalText();
            // Only complete lines are taken. A line without its newline yet is left at gpibOffset_
            // for the next sync.
            while (gpibOffset_ < text.size()) {
                const std::size_t end = text.find('\n', gpibOffset_);
                if (end == std::string::npos) {
                    break;
                }
                gpibLine(text.substr(gpibOffset_, end - gpibOffset_));
                gpibOffset_ = end + 1;
            }
        }
        // The offset in each pair is bound by reference, so advancing it records how much of that
        // library's journal has been taken.
        for (auto& [library, offset] : libraries) {
            const std::string text = textOf(library->journal);
            for (std::size_t end = text.find('\n', offset); end != std::string::npos;
                 end = text.find('\n', offset)) {
                list_.push_back(text.substr(offset, end - offset));
                offset = end + 1;
            }
        }
        if (serialComponent != nullptr) {
            // Only entries past logSeen_ become events, and logSeen_ then moves to the log's
            // current size.
            const CStringArray log = serialComponent->getComLog();
            for (std::size_t i = logSeen_; i < log.size(); ++i) {
                serialLine(log[i]);
            }
            logSeen_ = log.size();
        }
    }
    void add(const std::string& event) {
        // The sync comes first, so a recorder's event lands after all device traffic produced
        // before it.
        sync();
        list_.push_back(event);
    }
    std::vector<std::string> take() {
        sync();
        // Returns everything gathered so far and leaves the list empty for the next phase.
        return std::exchange(list_, {});
    }
    // Every GPIB write of the case: (pad, text without line end).
    const std::set<std::pair<int, std::string>>& gpibWrites() const { return gpibWrites_; }

private:
    void gpibLine(const std::string& line) {
        // Parsed without exceptions. A line that is not JSON, or has no "call", is skipped.
        const json entry = json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.contains("call")) {
            return;
        }
        const std::string call = entry["call"].get<std::string>();
        const int pad = entry.value("pad", -1);
        // A write becomes the escaped bytes as an event, and is also kept with its pad and without
        // its line end for finish's check that each given answer was asked for.
        if (call == "ibwrt") {
            const std::string data = fromHex(entry.value("hex", std::string()));
            list_.push_back(escaped(data));
            gpibWrites_.emplace(pad, withoutLineEnd(data));
        } else if (call == "ibclr" && pad >= 0) {
            list_.push_back("<clear>");
        } else if (call == "ibtrg" && pad >= 0) {
            list_.push_back("<trigger>");
        } else if (call == "ibrdfA") {
            list_.push_back("<rdf " + entry.value("path", std::string()) + ">");
        } else if (call == "ibwrtfA") {
            list_.push_back("<wrtf " + entry.value("path", std::string()) + ">");
        }
    }
    // "COM3:TX->[61][05]": one event of the written bytes.
    void serialLine(const std::string& line) {
        // Only transmitted data counts; lines without "TX->" are ignored.
        const std::size_t tx = line.find("TX->");
        if (tx == std::string::npos) {
            return;
        }
        std::string bytes;
        // Each "[hh" after the marker gives one byte from its two hex digits. "COM3:TX->[61][05]"
        // becomes "a" and 0x05, which is recorded as "a\\x05". The i + 3 bound stops at a bracket
        // too close to the end of the line.
        for (std::size_t i = line.find('[', tx); i != std::string::npos && i + 3 < line.size();
             i = line.find('[', i + 1)) {
            bytes += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        }
        list_.push_back(escaped(bytes));
    }

    std::size_t gpibOffset_ = 0;
    std::size_t logSeen_ = 0;
    std::vector<std::string> list_;
    std::set<std::pair<int, std::string>> gpibWrites_;
};

// A simulator process on a pseudo-terminal.
class SimProcess {
public:
    // Stops the simulator if start left it running.
    ~SimProcess() { stop(); }
    bool start(const std::vector<std::string>& args, std::string& pty, std::string& error) {
        // The child's stdout goes into this pipe. The parent keeps only the read end, so a child
        // that dies before printing ends the read loop with end-of-file.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            error = "no pipe for device-sim";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (rc != 0) {
            ::close(pipeFds[0]);
            pid_ = -1;
            error = "cannot start " + args[0];
            return false;
        }
        out_ = pipeFds[0];
        std::string line;
        char c;
        // Reads one byte at a time up to the first newline, so nothing after the greeting line is
        // consumed.
        while (::read(out_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        // The first line must start with "PTY ". The rest is the device path, so "PTY /dev/pts/7"
        // gives "/dev/pts/7". On failure here the child is left for stop.
        if (line.rfind("PTY ", 0) != 0) {
            error = "device-sim did not start: '" + line + "'";
            return false;
        }
        pty = line.substr(4);
        return true;
    }
    void stop() {
        // Terminates and then reaps the child. Setting both members to -1 makes a second call do
        // nothing.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (out_ >= 0) {
            ::close(out_);
            out_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Wraps text in double quotes and puts a backslash before each backslash and quote, so a"b becomes
// "a\"b".
std::string regString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// "NAME"=value lines of a JSON object: integers as dwords, everything else as text.
std::string regValues(const json& values) {
    // Integers are cut to 32 bits and written as eight hex digits: 1 is dword:00000001 and -1 is
    // dword:ffffffff. Strings are quoted. Any other JSON value is quoted in its dumped form, so
    // 2.5 becomes "2.5" and true becomes "true".
    std::string out;
    for (const auto& [name, value] : values.items()) {
        out += regString(name) + "=";
        if (value.is_number_integer()) {
            out += platform::formatC("dword:%08x", static_cast<std::uint32_t>(value.get<long long>()));
        } else if (value.is_string()) {
            out += regString(value.get<std::string>());
        } else {
            out += regString(value.dump());
        }
        out += "\r\n";
    }
    return out;
}

// The root key, then the case's component key with its ClassName, BrickName and Enabled values
// followed by the case's config, then one subkey of the root for each entry in "station".
std::string hiveText(const std::string& className, const json& testCase) {
    const std::string root = "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[" + root + "]\r\n\r\n";
    json config = testCase.value("config", json::object());
    json component = {{"ClassName", className}, {"BrickName", brickName}, {"Enabled", 1}};
    text += platform::formatC("[%s\\Component%d]\r\n", root.c_str(), componentSlot) + regValues(component) +
            regValues(config) + "\r\n";
    const json station = testCase.value("station", json::object());
    for (const auto& [key, values] : station.items()) {
        text += "[" + root + "\\" + key + "]\r\n" + regValues(values) + "\r\n";
    }
    return text;
}

// A case's answers as rules: {"match":CMD,"answer":..}, {"match":CMD,"fail":..},
// or {"match":CMD} for null (taken, never answered).
json answerRules(const json& answers) {
    // nlohmann::json keeps object keys sorted, so the rules come in key order. For example
    // {"B":{"fail":5},"A":"x","C":null} becomes A with answer "x", B failing with 5, then C with
    // no answer.
    json rules = json::array();
    for (const auto& [command, answer] : answers.items()) {
        json rule = {{"match", command}};
        if (answer.is_object() && answer.contains("fail")) {
            rule["fail"] = answer["fail"];
        } else if (!answer.is_null()) {
            rule["answer"] = answer;
        }
        rules.push_back(rule);
    }
    return rules;
}

// The default answers of a class's simulated instrument, or none.
json instrumentRules(const Setup& setup, const std::string& className) {
    // Reads <instrumentsDir>/<className>.json and uses only the first device's rules. A missing
    // file, invalid JSON or an empty device list gives no rules.
    std::ifstream in(setup.instrumentsDir + "/" + className + ".json");
    if (!in) {
        return json::array();
    }
    const json file = json::parse(in, nullptr, false);
    if (file.is_discarded() || !file.contains("devices") || file["devices"].empty()) {
        return json::array();
    }
    return file["devices"][0].value("rules", json::array());
}

std::vector<std::string> strings(const json& list) {
    std::vector<std::string> out;
    for (const json& item : list) {
        // Every item must be a JSON string; get throws on any other type.
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<std::string> takeMessages(BaseComponent& component) {
    CStringArray messages;
    component.getMessages(&messages);
    return std::vector<std::string>(messages.begin(), messages.end());
}

std::string quoted(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Gives ['a', 'b'], or [] for an empty list.
        out += (i == 0 ? "'" : ", '") + list[i] + "'";
    }
    return out + "]";
}

// The first difference of two lists, or nothing.
std::optional<std::string> listDifference(const char* what, const std::vector<std::string>& expected,
                                          const std::vector<std::string>& seen) {
    // Positions are counted from 1. Expected [a, b] against seen [a] gives "event 2: expected 'b',
    // nothing more came".
    for (std::size_t i = 0; i < std::max(expected.size(), seen.size()); ++i) {
        if (i >= seen.size()) {
            return platform::formatC("%s %zu: expected '%s', nothing more came", what, i + 1,
                                     expected[i].c_str());
        }
        if (i >= expected.size()) {
            return platform::formatC("%s %zu: '%s' came, none expected", what, i + 1, seen[i].c_str());
        }
        if (expected[i] != seen[i]) {
            return platform::formatC("%s %zu: expected '%s', got '%s'", what, i + 1, expected[i].c_str(),
                                     seen[i].c_str());
        }
    }
    return std::nullopt;
}

bool closeEnough(double expected, double seen) {
    // The relative tolerance is 1e-9 of the larger magnitude: 1000 and 1000.0000005 differ by
    // 5e-7, which is within 1e-6. The equality test handles two equal infinities, and 0 against
    // 1e-20 fails.
    return expected == seen ||
           std::fabs(expected - seen) <= 1e-9 * std::max(std::fabs(expected), std::fabs(seen));
}

// Compares what a phase (init or a step) produced; the first difference or nothing.
std::optional<std::string> comparePhase(const json& expect, const std::vector<std::string>& events,
                                        const std::vector<std::string>& messages, std::uint64_t slept,
                                        BaseComponent& component) {
    // Checks run in order (events, messages, slept time, single values, data block), each only if
    // its key is present, and the first difference found is returned.
    if (expect.contains("events")) {
        if (auto d = listDifference("event", strings(expect["events"]), events)) {
            return d;
        }
    }
    if (expect.contains("messages")) {
        if (auto d = listDifference("message", strings(expect["messages"]), messages)) {
            return d;
        }
    }
    if (expect.contains("slept") && expect["slept"].get<std::uint64_t>() != slept) {
        return platform::formatC("slept %llu ms, expected %llu ms", static_cast<unsigned long long>(slept),
                                 static_cast<unsigned long long>(expect["slept"].get<std::uint64_t>()));
    }
    const json values = expect.value("values", json::object());
    for (const auto& [index, value] : values.items()) {
        // Each key of "values" is read as a leading integer and used as the index into the
        // component's data.
        const double seen = component.getDataDouble(platform::parseLeadingInt(index));
        if (!closeEnough(value.get<double>(), seen)) {
            return platform::formatC("value %s is %.12g, expected %.12g", index.c_str(), seen,
                                     value.get<double>());
        }
    }
    if (expect.contains("block")) {
        int count = 0;
        const double* samples = component.getDataDoubleArray(count);
        const json& block = expect["block"];
        // The sizes must match before any values are compared, so samples is never read past
        // count.
        if (count != static_cast<int>(block.size())) {
            return platform::formatC("the data block holds %d values, expected %zu", count, block.size());
        }
        for (int i = 0; i < count; ++i) {
            if (!closeEnough(block[static_cast<std::size_t>(i)].get<double>(), samples[i])) {
                return platform::formatC("data block value %d is %.12g, expected %.12g", i, samples[i],
                                         block[static_cast<std::size_t>(i)].get<double>());
            }
        }
    }
    return std::nullopt;
}

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "devicecheck-XXXXXX").string();
        // mkdtemp replaces the XXXXXX suffix with a unique name. On failure dir stays empty, which
        // runCase treats as an error.
        if (::mkdtemp(pattern.data()) != nullptr) {
            dir = pattern;
        }
    }
    ~Scratch() {
        std::error_code ignored;
        // Removes the whole folder, including the hive and the simulator files. Errors are
        // ignored.
        std::filesystem::remove_all(dir, ignored);
    }
};

} // namespace

std::string escaped(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Printable ASCII from 0x20 to 0x7e is kept as is, except that the backslash is doubled.
        // CR, LF and tab get their short escapes, and every other byte becomes \xhh, so 0x05
        // becomes \x05.
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b > 0x7e) {
            out += platform::formatC("\\x%02x", b);
        } else {
            out += c;
        }
    }
    return out;
}

bool prepare(const Setup& setup, std::string& error) {
    platform::setClock(&checkClock());
    ::setenv("OSTREL_BRICK_PATH", setup.brickDir.c_str(), 1);
    ::setenv("OSTREL_GPIB_LIBRARY", setup.gpibLibrary.c_str(), 1);
    ::setenv("OSTREL_GPIBCONF", "/nonexistent/devicecheck/gpib.conf", 1);
    ::setenv("OSTREL_COMPORTS", "/nonexistent/devicecheck/comports.conf", 1);
    ::unsetenv("OSTREL_GPIB_SIM");
    ::unsetenv("OSTREL_GPIB_JOURNAL");
    for (int board = 0; board < 16; ++board) {
        ::unsetenv(platform::formatC("OSTREL_GPIB%d", board).c_str());
    }
    // The brick stays loaded for the whole run, as in a station: every case
    // still makes its object through the loader and ClassFactory.
    const std::string brick = setup.brickDir + "/" + brickName + brickSuffix;
    // The handle is never closed, so the brick stays loaded for every case.
    if (::dlopen(brick.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        error = "cannot load the brick " + brick + ": " + ::dlerror();
        return false;
    }
    GpibStandIn& s = standIn();
    s.handle = ::dlopen(setup.gpibLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (s.handle == nullptr) {
        error = "cannot load the stand-in GPIB driver " + setup.gpibLibrary + ": " + ::dlerror();
        return false;
    }
    s.reset = reinterpret_cast<void (*)()>(::dlsym(s.handle, "OstrelGpibSim_Reset"));
    s.loadRules = reinterpret_cast<int (*)(const char*)>(::dlsym(s.handle, "OstrelGpibSim_LoadRules"));
    s.lastError = reinterpret_cast<const char* (*)()>(::dlsym(s.handle, "OstrelGpibSim_LastError"));
    s.journal = reinterpret_cast<long (*)(char*, long)>(::dlsym(s.handle, "OstrelGpibSim_Journal"));
    if (s.reset == nullptr || s.loadRules == nullptr || s.lastError == nullptr || s.journal == nullptr) {
        error = setup.gpibLibrary + " lacks the stand-in's test interface";
        return false;
    }
    return true;
}

CaseOutcome runCase(const Setup& setup, const json& testCase) {
    CaseOutcome outcome;
    const std::string className = testCase.value("class", std::string());
    Scratch scratch;
    if (scratch.dir.empty()) {
        outcome.difference = "no scratch folder";
        return outcome;
    }
    // The vendor-library stand-ins: back to power-on, with the case's script.
    std::vector<LibraryStandIn*> libraries;
    const json scripts = testCase.value("library", json::object());
    for (const auto& [windowsName, script] : scripts.items()) {
        std::string error;
        LibraryStandIn* library = libraryStandIn(windowsName, error);
        if (library == nullptr) {
            outcome.difference = error;
            return outcome;
        }
        library->reset();
        if (library->script(script.is_null() ? "{}" : script.dump().c_str()) != 1) {
            outcome.difference = "the script for " + windowsName + " is refused: " + library->lastError();
            return outcome;
        }
        libraries.push_back(library);
    }

    // The component table is needed only when recorders are to be placed in slots.
    if (testCase.contains("slots") && !componentTableReady(scratch.dir)) {
        outcome.difference = "the test manager built no component table for the recorders";
        return outcome;
    }

    // The GPIB instruments: the case's answers first, then the class's defaults.
    standIn().reset();
    // The (pad, command) pairs the case answers, checked in finish against what was written. For
    // each pad, the case's own rules come ahead of the class defaults.
    std::set<std::pair<int, std::string>> given;
    if (testCase.contains("gpib")) {
        json devices = json::array();
        const json defaults = instrumentRules(setup, className);
        for (const auto& [pad, answers] : testCase["gpib"].items()) {
            json rules = answerRules(answers);
            for (const auto& [command, answer] : answers.items()) {
                given.emplace(platform::parseLeadingInt(pad), command);
            }
            for (const json& rule : defaults) {
                rules.push_back(rule);
            }
            devices.push_back({{"pad", platform::parseLeadingInt(pad)}, {"rules", rules}});
        }
        // Loaded even when a device has no rules of its own, because the defaults are appended for
        // every pad.
        if (standIn().loadRules(json({{"devices", devices}}).dump().c_str()) != 1) {
            outcome.difference = std::string("the GPIB answers are refused: ") + standIn().lastError();
            return outcome;
        }
    }

    // The serial instrument on a pseudo-terminal.
    SimProcess sim;
    // Empty unless the case has a serial instrument. It replaces ${pty} in the config below.
    std::string simPty;
    std::string simJournal;
    std::set<std::string> serialGiven;
    if (testCase.contains("serial")) {
        const json& serial = testCase["serial"];
        const std::string script = (scratch.dir / "serial.json").string();
        simJournal = (scratch.dir / "serial-journal.jsonl").string();
        const json answers = serial.value("answers", json::object());
        for (const auto& [command, answer] : answers.items()) {
            serialGiven.insert(command);
        }
        std::ofstream(script)
            << json({{"devices", json::array({{{"pad", 0}, {"rules", answerRules(answers)}}})}}).dump();
        // The answers go in a script file as one device at pad 0, the simulator journals to the
        // scratch folder, and the case's extra options come last.
        std::vector<std::string> args = {setup.deviceSim, "--kind",    serial.value("kind", std::string()),
                                         "--port",        "pty",       "--script",
                                         script,          "--journal", simJournal};
        const json options = serial.value("options", json::array());
        for (const json& option : options) {
            args.push_back(option.get<std::string>());
        }
        std::string pty;
        std::string error;
        if (!sim.start(args, pty, error)) {
            outcome.difference = error;
            return outcome;
        }
        // The pseudo-terminal path is exported for the config's COMPort, which defaults to 1.
        const int port = testCase.value("config", json::object()).value("COMPort", 1);
        ::setenv(platform::formatC("OSTREL_COM%d", port).c_str(), pty.c_str(), 1);
        simPty = pty;
    }

    // The configuration: "${pty}" in a text value stands for the simulator's
    // pseudo-terminal (a device node given by path, as a USB instrument's).
    json withPty = testCase;
    // Every occurrence is replaced, so "${pty}" becomes "/dev/pts/7". Without a serial instrument,
    // simPty is empty and the placeholder is simply removed.
    if (withPty.contains("config")) {
        for (auto& [name, value] : withPty["config"].items()) {
            if (value.is_string()) {
                std::string text = value.get<std::string>();
                for (std::size_t at = text.find("${pty}"); at != std::string::npos;
                     at = text.find("${pty}")) {
                    text.replace(at, 6, simPty);
                }
                value = text;
            }
        }
    }
    const std::string hive = (scratch.dir / "station.reg").string();
    std::ofstream(hive, std::ios::binary) << hiveText(className, withPty);
    ::setenv("OSTREL_REGISTRY", hive.c_str(), 1);
    // Cached hives are dropped so that the object reads the hive just written.
    HiveStore::forgetAll();

    // The object, its configuration and its start.
    CObject* object = BrickLoader::createObject(brickName, className);
    // An object the brick makes that is not a BaseComponent is deleted through deleteBrickObject
    // before the case fails.
    auto* component = dynamic_cast<BaseComponent*>(object);
    if (component == nullptr) {
        deleteBrickObject(object);
        outcome.difference = "the brick makes no component named '" + className + "'";
        return outcome;
    }
    Events events;
    if (testCase.contains("serial")) {
        events.serialComponent = component;
    }
    for (LibraryStandIn* library : libraries) {
        events.libraries.emplace_back(library, 0);
    }
    // Each key of "slots" gives a slot number that gets a recorder in the test manager. Its
    // commands become events in the same stream as the device traffic.
    std::vector<std::unique_ptr<Recorder>> recorders;
    const json slots = testCase.value("slots", json::object());
    for (const auto& item : slots.items()) {
        const int n = platform::parseLeadingInt(item.key());
        recorders.push_back(
            std::make_unique<Recorder>(n, [&events](const std::string& e) { events.add(e); }));
        TestManager::instance()->setComponent(n, recorders.back().get());
    }

    // Shuts the component down, clears the recorder slots, deletes the component and stops the
    // simulator, in that order. Only when no difference was found so far does it check that every
    // given GPIB, serial and vendor-library answer was asked for. Each check stops at the first
    // unused answer.
    auto finish = [&](std::optional<std::string> difference) {
        component->shutDown();
        for (const auto& item : slots.items()) {
            TestManager::instance()->setComponent(platform::parseLeadingInt(item.key()), nullptr);
        }
        deleteBrickObject(component);
        sim.stop();
        if (!difference.has_value()) {
            for (const auto& [pad, command] : given) {
                // The command is matched without its line end against the writes seen at that pad.
                if (events.gpibWrites().count({pad, withoutLineEnd(command)}) == 0) {
                    difference = platform::formatC(
                        "the answer to '%s' at GPIB address %d was never asked for", command.c_str(), pad);
                    break;
                }
            }
        }
        if (!difference.has_value() && !serialGiven.empty()) {
            std::set<std::string> asked;
            std::ifstream in(simJournal);
            for (std::string line; std::getline(in, line);) {
                const json entry = json::parse(line, nullptr, false);
                // Only "request" entries of the simulator's journal count as asked.
                if (!entry.is_discarded() && entry.value("event", std::string()) == "request") {
                    asked.insert(entry.value("data", std::string()));
                }
            }
            for (const std::string& command : serialGiven) {
                if (asked.count(withoutLineEnd(command)) == 0) {
                    difference = "the serial answer to '" + command + "' was never asked for";
                    break;
                }
            }
        }
        for (const LibraryStandIn* library : libraries) {
            if (difference.has_value()) {
                break;
            }
            const std::string unused = textOf(library->unused);
            if (!unused.empty()) {
                difference = "the answer of " + library->windowsName + " to '" +
                             unused.substr(0, unused.find('\n')) + "' was never asked for";
            }
        }
        outcome.passed = !difference.has_value();
        outcome.difference = difference.value_or(std::string());
        return outcome;
    };

    Registry registry;
    // A return of 0 means the component slot's key did not open.
    if (registry.openComponentKey(componentSlot, 0) == 0) {
        return finish("the component key of the temporary hive does not open");
    }
    component->readConfig(&registry);
    registry.closeKey();

    // The clock's total is read before each phase, so only sleeps during that phase are compared.
    std::uint64_t sleptBefore = checkClock().slept();
    component->init();
    const json init = testCase.value("init", json::object());
    std::vector<std::string> seen = events.take();
    std::vector<std::string> messages = takeMessages(*component);
    // details is filled whether or not the case passes, with the OK state, the events and the
    // messages of each phase.
    outcome.details += "init: ok " + std::to_string(component->isOK()) + ", events " + quoted(seen) +
                       ", messages " + quoted(messages) + "\n";
    // The OK state is compared only when the case states one, and it is compared before the other
    // expectations.
    if (init.contains("ok") && init["ok"].get<int>() != component->isOK()) {
        return finish(
            platform::formatC("init: OK state %d, expected %d", component->isOK(), init["ok"].get<int>()));
    }
    if (auto d = comparePhase(init, seen, messages, checkClock().slept() - sleptBefore, *component)) {
        return finish("init: " + *d);
    }

    int stepNumber = 0;
    const json steps = testCase.value("steps", json::array());
    for (const json& step : steps) {
        ++stepNumber;
        // The command defaults to 0 and the text to empty. The first step that differs ends the
        // case through finish.
        const int command = step.value("command", 0);
        const std::string text = step.value("text", std::string());
        sleptBefore = checkClock().slept();
        const int result = component->executeCommand(command, text);
        seen = events.take();
        messages = takeMessages(*component);
        const std::string label =
            platform::formatC("step %d (command %d '%s')", stepNumber, command, text.c_str());
        outcome.details += label + ": result " + std::to_string(result) + ", events " + quoted(seen) +
                           ", messages " + quoted(messages) + "\n";
        if (step.contains("result") && step["result"].get<int>() != result) {
            return finish(platform::formatC("%s: result %d, expected %d", label.c_str(), result,
                                            step["result"].get<int>()));
        }
        if (auto d = comparePhase(step, seen, messages, checkClock().slept() - sleptBefore, *component)) {
            return finish(label + ": " + *d);
        }
    }
    return finish(std::nullopt);
}

} // namespace devicecheck
