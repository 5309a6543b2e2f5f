#pragma once
// A transmitter's settings as one document: read from the transmitter, kept as
// JSON (a backup, or the settings to clone onto a replacement), compared with
// a transmitter and written back with every value read back and verified.
// hartctl and transmittertool share it; it talks only to the communicator.
#include "hart/EepromFields.h"
#include "hart/FoundationHARTCommunicator.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TransmitterConfiguration {
    // Who the settings came from; restoring onto another device type is refused unless forced.
    struct Identity {
        std::uint8_t manufacturer = 0;
        std::uint8_t deviceType = 0;
        std::uint8_t deviceRevision = 0;
        std::uint32_t deviceId = 0; // 24 bits
    };
    // One measured variable (Level Float 1, Temperature, Level Float 2): its
    // units and range values in those units, and for the levels the offset.
    struct Variable {
        std::uint8_t code = 0;
        std::uint8_t units = 0;
        float lower = 0.0f;
        float upper = 0.0f;
        float offset = 0.0f; // levels only
    };

    std::string savedAt; // UTC, "2026-01-31T12:00:00Z"
    Identity identity;
    FoundationHARTCommunicator::SystemConfig system;
    std::array<std::uint8_t, 3> assignments{}; // PV, SV, TV variable codes
    std::array<Variable, 3> variables{};       // Level Float 1, Temperature, Level Float 2
    bool factory = false;                      // the EEPROM fields are part of it
    std::vector<EepromFieldRecord> eeprom;     // every known field, in the EEPROM tab's order
};

// One setting that differs: its name and its value on each side, as text.
struct ConfigurationChange {
    std::string setting;
    std::string transmitter; // what the transmitter holds now
    std::string file;        // what the document says

    bool operator==(const ConfigurationChange&) const = default;
};

// How a restore went, step by step (a step is one write command and its values).
struct RestoreReport {
    struct Step {
        std::string name;
        enum class State { notWritten, written, failed } state = State::notWritten;
        std::string reason; // of a failed step
    };
    std::vector<Step> steps;
    std::vector<ConfigurationChange> mismatches; // values read back that differ from the document
    bool readBack = false;                       // the transmitter was read back after the writes

    bool succeeded() const;
    // The report as lines for a person: what was written, what failed, what was not written.
    std::string text() const;
};

class TransmitterBackup {
public:
    static constexpr const char* formatName = "transmitter-configuration";
    static constexpr int formatVersion = 1;

    // Reads every setting the pages can read (and with `factory` the EEPROM
    // fields); false with `error` when a read fails.
    static bool read(FoundationHARTCommunicator& communicator, bool factory, TransmitterConfiguration& out,
                     std::string& error);

    static std::string toJson(const TransmitterConfiguration& configuration);
    // Refuses a document that is not ours, damaged, of a newer format or with
    // a value the transmitter could not hold, saying why; `out` is then untouched.
    static bool fromJson(const std::string& text, TransmitterConfiguration& out, std::string& error);
    // The same for a file; the error starts with the file's name.
    static bool load(const std::string& path, TransmitterConfiguration& out, std::string& error);
    // Writes the document to `path` through a temporary file, so a failed save leaves no half file.
    static bool save(const std::string& path, const TransmitterConfiguration& configuration,
                     std::string& error);

    // Whether a document from `from` may be written to `to` (same manufacturer and device type).
    static bool sameDeviceType(const TransmitterConfiguration::Identity& from,
                               const TransmitterConfiguration::Identity& to);

    // Settings of `file` that differ from `transmitter` (EEPROM fields only when both have them).
    static std::vector<ConfigurationChange> differences(const TransmitterConfiguration& transmitter,
                                                        const TransmitterConfiguration& file);

    // Writes every setting of `file`, stopping at the first write that fails,
    // then reads everything back and compares.
    static RestoreReport restore(FoundationHARTCommunicator& communicator,
                                 const TransmitterConfiguration& file);

    // True when `held` is what was written, within what single precision keeps.
    static bool sameHeldValue(double written, double held);
};
