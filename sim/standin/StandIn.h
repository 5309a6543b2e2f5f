#pragma once
// The common test interface of our vendor-library stand-ins, and the helper a
// stand-in links to provide it: a script of replies per entry point, the
// journal of the calls a program made, and a reset hook.
//
// Every stand-in exports these five C functions (the helper defines them):
//
//   void OstrelStandIn_Reset(void);
//       Back to power-on: the stand-in's own reset hook runs, the script and
//       the journal are forgotten.
//   int OstrelStandIn_Script(const char* json);
//       Takes a script (below) in place of the one before: 1, or 0 with the
//       reason in OstrelStandIn_LastError (the old script stays).
//   const char* OstrelStandIn_LastError(void);
//   long OstrelStandIn_Journal(char* buffer, long size);
//       The calls so far, one line each, "name(arg,..)" without output
//       pointers: up to size - 1 bytes and a terminating zero; returns the
//       whole length (call with size 0 to learn it).
//   long OstrelStandIn_Unused(char* buffer, long size);
//       The script's entry names never asked for, one line each, same rules.
//
// A script is a JSON object {ENTRY: REPLY or [REPLY, ..]}: a list is answered
// in turn, its last reply repeating. A REPLY is a number (the call's return
// value) or an object {"return": N, OUTPUT: VALUE, ..} whose other members
// are what the call hands back through its output pointers, by names each
// stand-in documents. A call the script does not name does what the
// stand-in's own simulation does. Stand-ins may take more top-level members
// for their own settings (read with `setting`).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

extern "C" {
#define OSTREL_STANDIN_EXPORT __attribute__((visibility("default")))
OSTREL_STANDIN_EXPORT void OstrelStandIn_Reset(void);
OSTREL_STANDIN_EXPORT int OstrelStandIn_Script(const char* json);
OSTREL_STANDIN_EXPORT const char* OstrelStandIn_LastError(void);
OSTREL_STANDIN_EXPORT long OstrelStandIn_Journal(char* buffer, long size);
OSTREL_STANDIN_EXPORT long OstrelStandIn_Unused(char* buffer, long size);
}

namespace standin {

// One reply of the script.
class Reply {
public:
    explicit Reply(nlohmann::json value) : value_(std::move(value)) {}
    // The return value; `fallback` when the reply gives none.
    long long result(long long fallback = 0) const;
    // An output by name; `fallback` when the reply does not give it.
    double number(const char* name, double fallback = 0) const;
    long long integer(const char* name, long long fallback = 0) const;
    std::string text(const char* name, const std::string& fallback = {}) const;
    bool has(const char* name) const { return value_.is_object() && value_.contains(name); }

private:
    nlohmann::json value_;
};

// The next scripted reply to `entry`, or none when the script does not name it.
std::optional<Reply> reply(const char* entry);

// A top-level member of the script (a stand-in's own setting), or none.
std::optional<nlohmann::json> setting(const char* name);

// Called by OstrelStandIn_Reset before the script and journal are forgotten:
// the stand-in puts its simulation back to power-on. One hook per stand-in.
void onReset(std::function<void()> hook);

// One argument of a journal line: integers in decimal, floating point in the
// shortest C-locale form that reads back the same, texts in double quotes
// with C escapes, a null text as NULL.
std::string argument(long long value);
std::string argument(unsigned long long value);
std::string argument(double value);
std::string argument(const char* text);
std::string argument(const std::string& text);

// Journals a call: record("flex_load_velocity", board, axis, velocity, 0xFF)
// gives "flex_load_velocity(1,3,5000,255)".
void recordLine(const std::string& line);

template <typename T> std::string argumentOf(const T& value) {
    if constexpr (std::is_floating_point_v<T>) {
        return argument(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return argument(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return argument(static_cast<unsigned long long>(value));
    } else {
        return argument(value);
    }
}

template <typename... Args> void record(const char* entry, const Args&... args) {
    std::string line = entry;
    line += '(';
    bool first = true;
    ((line += (first ? "" : ","), line += argumentOf(args), first = false), ...);
    line += ')';
    recordLine(line);
}

} // namespace standin
