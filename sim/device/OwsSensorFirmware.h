#pragma once
// The boot firmware of a sensor's measuring electronics as seen over the
// output wire: one-letter requests for registers, the 256-byte EEPROM, the
// board version, the internal voltages and leaving programming mode, each
// answered with a fixed number of bytes. device-sim's "ows-sensor" kind puts
// it on a wire; tests use it in-process. Standard library only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class OwsSensorFirmware {
public:
    static constexpr std::size_t eepromSize = 256;
    static constexpr std::size_t voltageSlots = 6;

    // One journal entry: an event name and its fields (texts; numbers as
    // decimal text).
    using Fields = std::vector<std::pair<std::string, std::string>>;
    using JournalSink = std::function<void(const std::string& event, const Fields& fields)>;

    OwsSensorFirmware();

    // Board identity and readings a test or the command line sets.
    void setBoardVersion(int version, int revision);
    int boardVersion() const { return version_; }
    int boardRevision() const { return revision_; }
    void setVoltage(std::size_t index, std::uint16_t value) { voltages_.at(index) = value; }
    // How many readings the board sends for 'v' (0 to 6; the board's design).
    void setVoltageCount(int count);
    std::uint8_t eeprom(std::size_t address) const { return eeprom_.at(address); }
    void setEeprom(std::size_t address, std::uint8_t value) { eeprom_.at(address) = value; }
    std::uint16_t registerValue(std::uint8_t reg) const { return registers_[reg]; }
    bool inProgrammingMode() const { return programming_; }

    // Seeded faults, by request letter: "nak" answers a write with 0x15
    // instead of 0x06, "short" drops the last byte of the answer, "silent"
    // does not answer at all.
    bool setFault(const std::string& kind, const std::string& letters, std::string& error);
    // NAME=VALUE settings of the command line: version, revision, voltages
    // (comma list), voltage-count, nak, short, silent; answer-after, wake and
    // check (the wake-up phase, below). False with `error` for an unknown
    // name or a bad value.
    bool applySetting(const std::string& name, const std::string& value, std::string& error);

    void setJournal(JournalSink sink) { journal_ = std::move(sink); }

    // The wake-up phase, on when answer-after or wake is set: the board sleeps
    // until the station's pump has sent `answerAfter` wake-up patterns (the
    // byte 0x80 or the wake-up text) unanswered; the next pattern is answered
    // with ACK, NAK or nothing (`wake`). After an ACK the station's ACK comes
    // back, and the firmware then takes requests. The link check "?" is
    // answered "?" + NAK, or "?" + ACK with check=fail.
    enum class Phase { Awake, Asleep, WaitingForStation };
    Phase phase() const { return phase_; }
    int patternsSeen() const { return patterns_; }

    // Bytes as they came from the wire (requests may arrive in pieces or
    // several at once); returns one answer per complete request, in order.
    // Bytes that start no request (a wake-up pattern, noise) are skipped.
    std::vector<std::string> received(const std::string& bytes);
    // True after a write changed the EEPROM, until the state was saved.
    bool dirty() const { return dirty_; }

    // The state file: board identity, voltages and EEPROM as text lines
    // ("version=..", "eeprom=" 512 hex digits). Load keeps everything on a
    // damaged file and says why; save writes a temporary file and renames it.
    bool load(const std::string& path, std::string& error);
    bool save(const std::string& path, std::string& error);

private:
    std::string answer(const std::string& request);
    // A byte while asleep or waiting for the station's ACK; an answer or nothing.
    std::string wakeUpByte(std::uint8_t byte);
    void note(const std::string& event, const Fields& fields) const;

    std::array<std::uint8_t, eepromSize> eeprom_{};
    std::array<std::uint16_t, 256> registers_{};
    std::array<std::uint16_t, voltageSlots> voltages_{};
    int voltageCount_ = static_cast<int>(voltageSlots);
    int version_ = 1;
    int revision_ = 0;
    bool programming_ = true;
    bool dirty_ = false;
    std::string pending_;
    std::map<char, std::string> faults_; // request letter -> fault kind
    Phase phase_ = Phase::Awake;
    int answerAfter_ = 0;
    std::string wakeAnswer_ = "ack"; // ack, nak or none
    bool checkFails_ = false;
    int patterns_ = 0;
    std::size_t textMatched_ = 0; // characters of the wake-up text seen in a row
    JournalSink journal_;
};
