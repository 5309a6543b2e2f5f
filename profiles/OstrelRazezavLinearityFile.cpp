/*
 * Encodes the linearity file field by field. write checks the buffers, which also works out the
 * point count, then makes the DUT data when the test set none. writeFile then creates a free-named
 * file, and writeLinearityPart writes every field into it through writeInt, writeDouble,
 * writeString and writeDataBuffer. The KY data file reuses these steps with its own format and
 * trailing data. A refused or failed write leaves its reason in message, which a successful write
 * clears; a DUT buffer made here stays in madeDUTData and is reused by later writes, since
 * calcDUTData returns at once while dutData is set.
 */
#include "profiles/OstrelRazezavLinearityFile.h"

#include "core/HostStrings.h"
#include "platform/Numbers.h"
#include "platform/OutputFile.h"
#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace {

// Little-endian by shifts, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void putInt32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

// The IEEE bits go out low byte first: 1.0, whose bits are 0x3FF0000000000000, becomes 00 00 00 00
// 00 00 F0 3F.
void putDouble(unsigned char* out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

} // namespace

OstrelRazezavLinearityFile::OstrelRazezavLinearityFile() = default;

OstrelRazezavLinearityFile::~OstrelRazezavLinearityFile() = default;

void OstrelRazezavLinearityFile::setInfo(const DUTInfo* record, double value) {
    if (record != nullptr) {
        modelNumber = record->modelNumber;
        salesOrder = record->salesOrder;
        serialNumber = record->serialNumber;
        strokeLength = record->strokeLength;
    }
    // A value of 0 keeps the previous scale (9999.99 as constructed); a value of 2.54 gives 10000.
    if (value != 0.0) {
        scale = 25400.0 / value;
    }
}

int OstrelRazezavLinearityFile::write(const std::string& name) {
    std::string fileName = name;
    checkFileName(fileName, ".slf");
    if (checkBuffers(fileName) != 1) {
        return 0;
    }
    // Runs after checkBuffers, which works out pointCount and guarantees that the reference and
    // deviation buffers hold at least that many points, since calcDUTData reads both.
    calcDUTData();
    return writeFile(fileName,
                     [this](platform::OutputFile& file) { writeLinearityPart(file, linearityFormat); });
}

void OstrelRazezavLinearityFile::checkFileName(std::string& name, std::string_view extension) {
    name = platform::withDefaultExtension(name, extension);
}

void OstrelRazezavLinearityFile::calcNumPoints() {
    // Reference 100 and deviation 80 give 80; a deviation count of 0 or of 120 leaves 100.
    pointCount = referenceData != nullptr ? referenceData->getCount() : 0;
    if (deviationData != nullptr) {
        const int deviations = deviationData->getCount();
        if (deviations > 0 && deviations < pointCount) {
            pointCount = deviations;
        }
    }
}

void OstrelRazezavLinearityFile::calcDUTData() {
    // A DUT buffer set by the test, or made by an earlier write, is used as it is.
    if (dutData != nullptr) {
        return;
    }
    std::vector<double> sums(static_cast<std::size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        sums[static_cast<std::size_t>(i)] = referenceData->at(i) + deviationData->at(i);
    }
    madeDUTData = std::make_unique<DataBuffer>();
    madeDUTData->putArray(sums.data(), pointCount);
    dutData = madeDUTData.get();
    ownsDUTData = 1;
}

void OstrelRazezavLinearityFile::refuse(const std::string& name, const std::string& reason) {
    message = "The file '" + name + "' was not written: " + reason;
}

int OstrelRazezavLinearityFile::checkBuffers(const std::string& name) {
    if (referenceData == nullptr) {
        refuse(name, "the reference data buffer is not set.");
        return 0;
    }
    if (deviationData == nullptr) {
        refuse(name, "the deviation data buffer is not set.");
        return 0;
    }
    calcNumPoints();
    // An empty deviation buffer leaves n at the reference count, and a DUT
    // buffer set by the test (or made by an earlier write) may be short.
    const struct {
        const char* what;
        const DataBuffer* buffer;
    } needed[] = {{"deviation data", deviationData}, {"DUT data", dutData}};
    // A null DUT buffer passes this check, because calcDUTData then makes it with exactly n
    // points.
    for (const auto& [what, buffer] : needed) {
        if (buffer != nullptr && buffer->getCount() < pointCount) {
            refuse(name, platform::formatC("the %s buffer holds %d points, %d are needed.", what,
                                           buffer->getCount(), pointCount));
            return 0;
        }
    }
    return 1;
}

int OstrelRazezavLinearityFile::writeFile(const std::string& name,
                                          const std::function<void(platform::OutputFile&)>& body) {
    platform::OutputFile file;
    if (file.createFree(name)) {
        body(file);
        if (file.commit()) {
            message.clear();
            return 1;
        }
    }
    // When no file was created the path may be empty, so the requested name is shown instead.
    const std::string shown = file.path().empty() ? name : file.path();
    message = formatHostMessage(134, shown, file.errorText());
    return 0;
}

void OstrelRazezavLinearityFile::writeLinearityPart(platform::OutputFile& file, int format) {
    writeInt(file, static_cast<int>(magic));
    writeInt(file, format);
    writeString(file, modelNumber);
    writeString(file, salesOrder);
    writeString(file, serialNumber);
    writeString(file, furtherText);
    file.write(furtherBlock.data(), furtherBlock.size());
    writeDouble(file, furtherValue);
    writeDouble(file, scale);
    writeDouble(file, strokeLength);
    writeInt(file, pointCount);
    // Each block is n doubles, so the three blocks start at offsets 308, 308 + 8n and 308 + 16n.
    writeDataBuffer(file, referenceData);
    writeDataBuffer(file, dutData);
    writeDataBuffer(file, deviationData);
}

void OstrelRazezavLinearityFile::writeInt(platform::OutputFile& file, int value) {
    unsigned char bytes[4];
    putInt32(bytes, static_cast<std::uint32_t>(value));
    file.write(bytes, sizeof bytes);
}

void OstrelRazezavLinearityFile::writeDouble(platform::OutputFile& file, double value) {
    unsigned char bytes[8];
    putDouble(bytes, value);
    file.write(bytes, sizeof bytes);
}

void OstrelRazezavLinearityFile::writeString(platform::OutputFile& file, const std::string& text) {
    unsigned char field[textFieldSize] = {};
    // Longer text is cut at 64 bytes; "AB" becomes 'A', 'B' and 62 zero bytes.
    std::copy_n(text.begin(), std::min(text.size(), textFieldSize), field);
    file.write(field, sizeof field);
}

void OstrelRazezavLinearityFile::writeDataBuffer(platform::OutputFile& file, const DataBuffer* buffer) const {
    writeDataBuffer(file, buffer, pointCount);
}

void OstrelRazezavLinearityFile::writeDataBuffer(platform::OutputFile& file, const DataBuffer* buffer,
                                                 int count) {
    if (buffer == nullptr || count <= 0) {
        return;
    }
    // The min keeps reads within the buffer's count; the KY file calls this form with each
    // buffer's own count.
    const int available = std::min(count, buffer->getCount());
    std::vector<unsigned char> bytes(static_cast<std::size_t>(available) * 8);
    for (int i = 0; i < available; ++i) {
        putDouble(bytes.data() + static_cast<std::size_t>(i) * 8, buffer->at(i));
    }
    file.write(bytes.data(), bytes.size());
}
