#pragma once
// Base of every station instrument on a GPIB bus: opens one device connection
// per component through the board's backend (the driver library or a "++"
// controller, see GpibBoards.h) and gives derived instruments write, read,
// clear, trigger and file transfers that report every bus error in the
// component's message list. Derived classes only compose command texts.
//
// Threads: a component's operations run on one thread at a time (init,
// executeCommand and shutDown hold the component lock); the status of each
// call is taken on that thread right after it. The online counts are shared
// by all components and locked.
#include "core/BaseComponent.h"
#include "electronics/InstrumentKit.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class GpibBackend;
struct GpibStatus;

class BaseGPIBComponent : public BaseComponent, public instrument::InstrumentPort {
public:
    BaseGPIBComponent();
    ~BaseGPIBComponent() override;

    // Base values first, then "GPIBBoard", "PAD", "Timeout", "EOS", "ReadLength".
    void readConfig(Registry* key) override;
    void init() override;
    // Takes the device offline (and its board after its last device) and
    // frees the backend; a second call does nothing.
    void shutDown() override;

    // Each returns 1 on success, 0 on failure (with a message).
    int gpibWrite(const std::string& text);
    // Reads up to ReadLength bytes; `text` holds every byte received.
    int gpibRead(std::string& text);
    // Reads up to `length` bytes into `buffer`; `length` becomes the count.
    int gpibReadBuffer(std::uint8_t* buffer, int& length);
    int gpibClear();
    int gpibTrigger();
    int readFile(const std::string& path);
    int writeFile(const std::string& path);
    // Writes each line of a text file; lines starting with "//" are comments.
    int sendCommandFile(const std::string& path);

    // Exchanges of the instrument drivers (see InstrumentKit.h), each 1 on
    // success and 0 on failure with a message.
    // Write `command`, read the answer (by byte count, as gpibRead).
    int query(const std::string& command, std::string& answer);
    // The answer's number times `scale` into `value`; no number is a failed read.
    int queryNumber(const std::string& command, double& value, double scale = 1.0);
    // Writes in turn; the first failed write ends the sequence with 0.
    int writeSequence(std::span<const char* const> commands);
    int writeSequence(const std::vector<std::string>& commands);
    // "*IDN?" and its answer without line feeds into `identification`; on
    // success host message `hostId` (identification, primary address) goes to
    // the messages.
    int identify(unsigned hostId, std::string& identification);
    // The usual start of an instrument, for a driver's init: this class's
    // init, then (when the device opened) command 4, the driver's reset, and
    // identify(hostId). The OK state becomes the identification's outcome,
    // which is returned.
    int startAndIdentify(unsigned hostId, std::string& identification);
    // Runs one row of the driver's command set (instrument::runRow).
    int runRow(const instrument::CommandRow& row, std::string_view text, double* values, int* mode = nullptr);

    // instrument::InstrumentPort: gpibWrite, gpibRead, putMsg.
    int portWrite(const std::string& text) override { return gpibWrite(text); }
    int portRead(std::string& text) override { return gpibRead(text); }
    void portReport(const std::string& text) override { putMsg(text); }
    std::string portWhere() const override;

    // Opens the component's device again at another primary address: the
    // device open so far goes offline first (its board stays online), so the
    // component never holds two connections. Opens through init when nothing
    // was opened yet. The new OK state (1 when the device opened).
    int reopenAtAddress(int primaryAddress);

    // The settings readConfig reads, for programs without a registry key.
    void setGpibConfig(int board, int primaryAddress, int timeoutCode, int eosSetting, int readLengthBytes);

    int getPrimaryAddress() const { return pad; }
    int getLastStatus() const { return lastStatus; }
    int getLastError() const { return lastError; }
    // Open device connections, of all boards or of one.
    static int totalGPIB();
    static int onlineOnBoard(int board);

    // An IEEE 488.2 definite-length block header "#<n><n digits>": the block
    // length and the header size (n + 2). 0 for anything else, including the
    // indefinite form "#0" and a header longer than `count`.
    static int parseDataBlockHeader(const std::uint8_t* bytes, int count, int& length, int& headerSize);

protected:
    int gpibBoard = 0;
    int pad = 0;
    int timeout = 0;
    int eos = 0;
    int readLength = 260;
    int deviceHandle = -1;
    int lastStatus = 0;
    int lastError = 0;
    long lastCount = 0;
    std::unique_ptr<std::uint8_t[]> readBuffer; // readLength + 1 bytes

private:
    // Finds the board's backend and, for the library, loads it with its entry points.
    int loadGPIBDLL();
    void keep(const GpibStatus& status);
    void reportRead();
    void reportWrite();
    std::string componentName() const;
    // Reads and throws away the rest of an answer up to END, so the next query stays in step.
    void drainToEnd();
    // Opens the device at `pad` and clears it: host message 5 and the online
    // count up, or host message 4; sets okState.
    bool openDevice();
    // Takes the open device offline and counts it out; the board too when it
    // was its last device and `boardOfflineWhenLast`.
    void releaseDevice(bool boardOfflineWhenLast);
    void closeDevice();

    std::unique_ptr<GpibBackend> backend;
};
