// The stand-ins' common test interface: script, journal, reset.
#include "sim/standin/StandIn.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace standin {
namespace {

using nlohmann::json;

// Everything the helper shares, behind one mutex that each function below takes before touching a
// member. `script` holds the last accepted JSON object. `turns` counts the replies given per list
// entry. `asked` collects every name that `reply` or `setting` looked up, and
// `OstrelStandIn_Unused` subtracts it from the script's keys.
struct State {
    std::mutex mutex;
    json script = json::object();
    std::map<std::string, std::size_t> turns; // replies given per entry
    std::set<std::string> asked;              // script members asked for
    std::string journal;
    std::string lastError;
    std::function<void()> resetHook;
};

// A function-local static is built on first use, so it does not depend on the order of static
// initialisation across translation units, and it lives until the program exits.
State& state() {
    static State s;
    return s;
}

// With text "abcdefg" and size 5, this copies "abcd" and a zero and returns 7. A null buffer or a
// size of 0 copies nothing but still returns the length, so a caller can ask for the size first.
long copyOut(const std::string& text, char* buffer, long size) {
    if (buffer != nullptr && size > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<long>(text.size());
}

// Gives null for a value that is not an object, so a bare-number reply and an object reply without
// the member are handled alike.
const json* member(const json& value, const char* name) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

} // namespace

// A bare numeric reply is the return value itself, and a float is truncated toward zero (2.9 gives
// 2). Otherwise the numeric "return" member is used, and failing that `fallback`.
long long Reply::result(long long fallback) const {
    if (value_.is_number()) {
        return value_.is_number_float() ? static_cast<long long>(value_.get<double>())
                                        : value_.get<long long>();
    }
    const json* r = member(value_, "return");
    return r != nullptr && r->is_number() ? r->get<long long>() : fallback;
}

double Reply::number(const char* name, double fallback) const {
    const json* v = member(value_, name);
    return v != nullptr && v->is_number() ? v->get<double>() : fallback;
}

long long Reply::integer(const char* name, long long fallback) const {
    const json* v = member(value_, name);
    return v != nullptr && v->is_number() ? v->get<long long>() : fallback;
}

std::string Reply::text(const char* name, const std::string& fallback) const {
    const json* v = member(value_, name);
    return v != nullptr && v->is_string() ? v->get<std::string>() : fallback;
}

// The entry is marked as asked before the empty-list check, so an empty list counts as used even
// though it yields no reply and the simulation acts instead. With three replies, turns 0, 1 and 2
// give indexes 0, 1 and 2, and every later turn stays at index 2.
std::optional<Reply> reply(const char* entry) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const json* scripted = member(s.script, entry);
    if (scripted == nullptr) {
        return std::nullopt;
    }
    s.asked.insert(entry);
    if (!scripted->is_array()) {
        return Reply(*scripted);
    }
    if (scripted->empty()) {
        return std::nullopt;
    }
    // `turns` is cleared only by a new script or a reset, so a list keeps its place across calls.
    std::size_t& turn = s.turns[entry];
    const std::size_t index = std::min(turn, scripted->size() - 1);
    ++turn;
    return Reply((*scripted)[index]);
}

// Returns a copy, so the caller keeps no reference into a script that a later
// `OstrelStandIn_Script` replaces. Unlike `reply`, it advances no turn.
std::optional<json> setting(const char* name) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const json* value = member(s.script, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    s.asked.insert(name);
    return *value;
}

void onReset(std::function<void()> hook) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.resetHook = std::move(hook);
}

std::string argument(long long value) {
    return std::to_string(value);
}

std::string argument(unsigned long long value) {
    return std::to_string(value);
}

std::string argument(double value) {
    // The shortest form that reads back the same, whatever the locale.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// For example, a"b followed by a newline becomes "a\"b\n", and each byte above 0x7e, such as the
// bytes of UTF-8 text, appears separately as \xNN.
std::string argument(const char* text) {
    if (text == nullptr) {
        return "NULL";
    }
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += *c;
        } else if (*c == '\n') {
            out += "\\n";
        } else if (*c == '\r') {
            out += "\\r";
        } else if (*c == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b > 0x7e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

std::string argument(const std::string& text) {
    return argument(text.c_str());
}

void recordLine(const std::string& line) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.journal += line;
    s.journal += '\n';
}

} // namespace standin

using standin::state;

extern "C" {

// The hook is copied under the lock but called without it, because a hook that calls `reply`,
// `setting` or `onReset` would otherwise deadlock on the same non-recursive mutex. The old script
// is still in place while the hook runs.
void OstrelStandIn_Reset(void) {
    std::function<void()> hook;
    {
        std::lock_guard lock(state().mutex);
        hook = state().resetHook;
    }
    if (hook) {
        hook();
    }
    std::lock_guard lock(state().mutex);
    state().script = nlohmann::json::object();
    state().turns.clear();
    state().asked.clear();
    state().journal.clear();
    state().lastError.clear();
}

// Parsing with exceptions off turns malformed text into a discarded value instead of throwing
// across the C boundary, and a null text parses as the empty string, which is discarded too. A
// failure leaves the script and turns as they were. A success restarts every list and the asked
// set but keeps the journal.
int OstrelStandIn_Script(const char* text) {
    const nlohmann::json script = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
    std::lock_guard lock(state().mutex);
    if (script.is_discarded() || !script.is_object()) {
        state().lastError = "the script is not a JSON object";
        return 0;
    }
    state().script = script;
    state().turns.clear();
    state().asked.clear();
    state().lastError.clear();
    return 1;
}

const char* OstrelStandIn_LastError(void) {
    std::lock_guard lock(state().mutex);
    return state().lastError.c_str();
}

long OstrelStandIn_Journal(char* buffer, long size) {
    std::lock_guard lock(state().mutex);
    return standin::copyOut(state().journal, buffer, size);
}

// The names come out in the JSON object's key order, which is sorted for nlohmann::json. Top-level
// settings read through `setting` count as asked too.
long OstrelStandIn_Unused(char* buffer, long size) {
    std::lock_guard lock(state().mutex);
    std::string unused;
    for (const auto& item : state().script.items()) {
        if (state().asked.count(item.key()) == 0) {
            unused += item.key() + "\n";
        }
    }
    return standin::copyOut(unused, buffer, size);
}

} // extern "C"
