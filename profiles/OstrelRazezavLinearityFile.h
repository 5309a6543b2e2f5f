#pragma once
// The binary linearity file (".slf"): a device's identity, a few values the
// test defines and three data blocks (reference, DUT, deviation), kept for
// later analysis.
//
// Layout, all numbers little-endian, doubles as IEEE 754 binary64, no padding:
//   0 magic "!RSO" | 4 format (int32) | 8, 72, 136, 200 model number, sales
//   order, serial number, further text (64 bytes each, zero-padded, no
//   terminator at 64 characters or more) | 264 further block (16 bytes) |
//   280 further value | 288 scale | 296 stroke length | 304 point count n
//   (int32) | 308 n reference points, n DUT points, n deviation points.
//
// Every field is encoded by hand, byte by byte, so the file is the same on any
// host whatever the compiler does with a struct. The file never replaces an
// existing one: a taken name gets "_1", "_2", ... before its last '.'.
//
// Before anything is created the buffers are checked: the reference and
// deviation data must be set, and the deviation and DUT data must hold at
// least n points. A failure leaves no file and says which buffer it was.
#include "core/CObject.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class DataBuffer;
class DUTInfo;

namespace platform {
class OutputFile;
}

class OstrelRazezavLinearityFile : public CObject {
public:
    static constexpr std::uint32_t magic = 0x4F535221; // the bytes "!RSO"
    static constexpr int linearityFormat = 0;
    static constexpr std::size_t textFieldSize = 64;
    static constexpr std::size_t headerSize = 308;

    OstrelRazezavLinearityFile();
    ~OstrelRazezavLinearityFile() override;
    OstrelRazezavLinearityFile(const OstrelRazezavLinearityFile&) = delete;
    OstrelRazezavLinearityFile& operator=(const OstrelRazezavLinearityFile&) = delete;

    // Model number, sales order, serial number and stroke length from the
    // record (nothing from none); scale = 25400 / value unless value is 0.
    void setInfo(const DUTInfo* record, double value);
    // Writes the file under `name` (".slf" appended when its file name has no
    // '.'), or under the next free numbered name; 1 on success, else 0 with
    // the reason in the message.
    virtual int write(const std::string& name);
    void getMessage(std::string& text) const { text = message; }

    // Set by setInfo.
    std::string modelNumber;
    std::string salesOrder;
    std::string serialNumber;
    // Set by the test and stored as given.
    std::string furtherText;
    std::array<unsigned char, 16> furtherBlock{};
    double furtherValue = 0.0;
    double scale = 9999.99;
    double strokeLength = 0.0; // mm
    int pointCount = 0;        // worked out by write
    DataBuffer* referenceData = nullptr;
    DataBuffer* dutData = nullptr; // when none, write makes reference + deviation
    DataBuffer* deviationData = nullptr;
    std::string message;
    int ownsDUTData = 0; // 1 while dutData is the buffer write made

protected:
    // `name` with `extension` appended when its file name part has no '.'.
    static void checkFileName(std::string& name, std::string_view extension);
    // n = the reference data's count, or the deviation data's when that has
    // points and fewer.
    void calcNumPoints();
    // Makes the DUT data as reference + deviation for the first n points.
    void calcDUTData();
    // Checks the buffers before anything is written; 0 with the message set
    // when one is missing or too short.
    int checkBuffers(const std::string& name);
    // The fields up to and including the three data blocks, for `format`.
    void writeLinearityPart(platform::OutputFile& file, int format);
    // Creates the file under a free name, lets `body` write it and closes it;
    // 1 when all of it reached the disk, else 0 with message 134 and nothing
    // left on disk.
    int writeFile(const std::string& name, const std::function<void(platform::OutputFile&)>& body);
    // "The file 'name' was not written: " + reason.
    void refuse(const std::string& name, const std::string& reason);

    static void writeInt(platform::OutputFile& file, int value);
    static void writeDouble(platform::OutputFile& file, double value);
    static void writeString(platform::OutputFile& file, const std::string& text);
    void writeDataBuffer(platform::OutputFile& file, const DataBuffer* buffer) const;
    static void writeDataBuffer(platform::OutputFile& file, const DataBuffer* buffer, int count);

private:
    std::unique_ptr<DataBuffer> madeDUTData;
};
