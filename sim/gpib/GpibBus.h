#pragma once
// A simulated GPIB bus: instruments described by a rules file answer what is
// written to them. Used by the stand-in driver library, by device-sim's
// "++" controller and raw-socket personalities, and by tests.
//
// Rules file (JSON):
//   {"devices":[{"board":0,"pad":5,"absent":false,
//                "rules":[{"match"|"prefix"|"regex":TEXT,
//                          "answer":TEXT|[TEXT..]|{"hex":".."},
//                          "delay_ms":N,"fail":"timeout"|"nolisten"}]}]}
// A write is compared without its trailing CR/LF; the first rule that fits
// wins; a list answers its entries in turn, the last one repeating. Each answer
// is one message ending with END; a read takes up to its count from the oldest
// message, and a tail left unread stays queued as an older instrument keeps it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace gpibsim {

enum class Outcome { Ok, NoBoard, NoListener, Timeout };

struct Address {
    int board = 0;
    int pad = 0;
};

struct Rule {
    enum class Kind { Exact, Prefix, Regex };
    Kind kind = Kind::Exact;
    std::string text;
    std::regex pattern;
    std::vector<std::string> answers; // none: the instrument stays silent
    std::size_t answered = 0;         // how many times the rule has answered
    unsigned delayMs = 0;             // the answer is ready this long after the write
    Outcome fail = Outcome::Ok;       // the write itself fails this way
};

struct Message {
    std::string bytes;
    unsigned delayMs = 0;
};

struct Device {
    int board = 0;
    int pad = 0;
    bool absent = false; // listed, but nobody answers at the address
    std::vector<Rule> rules;
    std::deque<Message> queue;
    unsigned triggers = 0;
    // What a trigger does, as "*DDT" defined it: a command taken as if written
    // (empty: nothing). "*RST" forgets it.
    std::string triggerCommand;
};

// What a read handed over.
struct ReadResult {
    Outcome outcome = Outcome::Ok;
    std::string bytes;
    bool end = false;     // the last byte of a message was taken
    unsigned delayMs = 0; // the instrument took this long to answer
};

class GpibBus {
public:
    // Replaces the instruments with those of `json`; on failure the bus is
    // left as it was and `error` says what is wrong.
    bool load(const std::string& json, std::string& error);
    bool loadFile(const std::string& path, std::string& error);
    // No instruments at all.
    void reset();

    // Movable so a rules instrument can be handed over whole; not while in use.
    GpibBus() = default;
    GpibBus(GpibBus&& other) noexcept : devices_(std::move(other.devices_)) {}

    bool hasBoard(int board) const;
    // The instruments of the rules, in their order.
    std::vector<Address> addresses() const;
    Outcome write(int board, int pad, const std::string& data);
    // Takes up to `count` bytes of the oldest message. A message whose delay is
    // longer than `timeoutMs` (0: no limit) is not ready: time-out.
    ReadResult read(int board, int pad, std::size_t count, std::uint32_t timeoutMs);
    // Device clear: the instrument forgets its queued answers.
    Outcome clear(int board, int pad);
    Outcome trigger(int board, int pad);

private:
    // The instrument listening at the address, or null.
    Device* listener(int board, int pad);

    mutable std::mutex mutex_;
    std::vector<Device> devices_;
};

// Parses the rules text into devices; false with `error` on anything unexpected.
bool parseRules(const std::string& json, std::vector<Device>& devices, std::string& error);

// Whether `rule` fits `command` (a write without its line end).
bool ruleFits(const Rule& rule, const std::string& command);

// A write without its trailing CR and LF bytes, as rules compare it.
std::string withoutLineEnd(const std::string& data);

// One JSON object on one line, for journals. Texts keep every byte: bytes
// outside printable ASCII are written as \u00XX, one escape per byte.
class JsonLine {
public:
    JsonLine& add(const char* key, const std::string& text);
    JsonLine& add(const char* key, const char* text) { return add(key, std::string(text)); }
    JsonLine& add(const char* key, long long number);
    JsonLine& add(const char* key, int number) { return add(key, static_cast<long long>(number)); }
    JsonLine& addBool(const char* key, bool value);
    // Adds the fields of `more` after these.
    JsonLine& append(const JsonLine& more);
    // The object with its closing brace, without a line end.
    std::string text() const { return body_ + "}"; }

private:
    void key(const char* name);
    std::string body_ = "{";
};

// `bytes` as lower-case hex digits.
std::string toHex(const std::string& bytes);

} // namespace gpibsim
