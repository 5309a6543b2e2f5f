#pragma once
// What the station's oscilloscopes share: set-up files inside `SetupPath`,
// set-up memories, the combined "file:memory" load, and waveform captures
// from definite-length binary blocks into the data block.
#include "electronics/BaseGPIBComponent.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BaseOscilloscope : public BaseGPIBComponent {
public:
    // Base values, then "SetupPath" [empty].
    void readConfig(Registry* key) override;
    // The shared oscilloscope control dialog.
    BaseDialog* getControlDialog() override;

    const std::string& getSetupPath() const { return setupPath; }

    // The set-up file a command names: a name holding "/" or "\" is taken
    // as given; any other goes inside `folder`, joined with the separator
    // the folder already uses ("/" for a folder with "/" and no "\",
    // else "\"), added only when the folder does not end with one.
    static std::string setupFile(std::string_view folder, std::string_view name);

    // The samples of a binary answer "#<n><n digits><data>" starting at
    // `offset`: the header's length capped by the bytes actually read.
    // False (with `why`) when there is no "#", the digit count is not 1 to
    // 9 or a length digit is not a digit.
    static bool blockSamples(const std::vector<std::uint8_t>& answer, std::size_t offset, std::size_t& first,
                             std::size_t& count, std::string& why);

protected:
    BaseOscilloscope() = default;

    // The shared commands 5, 6, 7, 16 and 17; 0 for any other command (the
    // caller goes on), with `handled` set when the command was one of them.
    int sharedCommand(int command, const std::string& text, bool& handled);

    // One write to the instrument (GPIB unless a scope has its own wire).
    virtual int scopeWrite(const std::string& text) { return gpibWrite(text); }
    // Send a set-up file (command 5) and fetch the current one (command 6).
    virtual int sendSetupFile(const std::string& path);
    virtual int fetchSetupFile(const std::string& path);
    // The forms of commands 7 (store) and 16 (recall) with "%s" for the memory.
    virtual const char* storeForm() const { return "*SAV %s"; }
    virtual const char* recallForm() const { return "*RCL %s"; }

    // Replaces the data block with `values` (an empty one clears it).
    void setDataBlock(const std::vector<double>& values);
    // Reads up to `capacity` bytes of a binary answer.
    int readBinary(std::vector<std::uint8_t>& answer, int capacity);
    // "Capture from GPIB address N: WHY" in the messages.
    void reportCapture(const std::string& why);

    std::string setupPath;
};
