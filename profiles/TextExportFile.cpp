/*
 * Builds a device's CSV export in memory and writes it in one go: the collected data buffers as
 * side-by-side columns under a header of their names, then the device record's serial number,
 * sales order and model number as label,value lines, then one line per result. Buffers and results
 * are gathered by pointer through addDataBuffer and addResult and stay until reset; a failed write
 * fills message with host message 134.
 */
#include "profiles/TextExportFile.h"

#include "core/HostStrings.h"
#include "platform/Numbers.h"
#include "platform/OutputFile.h"
#include "profiles/BaseResult.h"
#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"

#include <algorithm>

namespace {

// CRLF on every platform, for each line of the file.
constexpr const char* lineEnd = "\r\n";

} // namespace

TextExportFile::TextExportFile() = default;

TextExportFile::~TextExportFile() = default;

void TextExportFile::addDataBuffer(DataBuffer* buffer) {
    if (buffer != nullptr) {
        dataBuffers.push_back(buffer);
    }
}

void TextExportFile::addResult(BaseResult* result) {
    if (result != nullptr) {
        results.push_back(result);
    }
}

void TextExportFile::reset() {
    dataBuffers.clear();
    results.clear();
    message.clear();
}

int TextExportFile::exportFile(const DUTInfo* record, const std::string& name, int overwrite) {
    std::string fileName = name;
    determineFileName(fileName);

    std::string text;
    exportBuffers(text);
    if (record != nullptr) {
        exportDUTInfo(text, *record);
    }
    exportResults(text);

    platform::OutputFile file;
    const bool created = overwrite != 0 ? file.createReplacing(fileName) : file.createFree(fileName);
    if (created && file.write(text) && file.commit()) {
        message.clear();
        return 1;
    }
    // Falls back to the requested name when the file reports no path.
    const std::string shown = file.path().empty() ? fileName : file.path();
    message = formatHostMessage(134, shown, file.errorText());
    return 0; // the file removes what it wrote
}

void TextExportFile::determineFileName(std::string& name) {
    name = platform::withDefaultExtension(name, ".csv");
}

void TextExportFile::exportBuffers(std::string& text) const {
    if (dataBuffers.empty()) {
        return;
    }
    // Rows run to the longest buffer and shorter ones are padded with 0.0: buffers of 3 and 5
    // points give 5 rows, the first column's last two reading 0.000000000.
    std::vector<std::vector<double>> points;
    std::size_t rows = 0;
    std::string name;
    for (std::size_t b = 0; b < dataBuffers.size(); ++b) {
        dataBuffers[b]->getName(name);
        text += (b == 0 ? "" : ",") + name;
        points.push_back(dataBuffers[b]->getDataAsArray());
        rows = std::max(rows, points.back().size());
    }
    text += lineEnd;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t b = 0; b < points.size(); ++b) {
            if (b != 0) {
                text += ',';
            }
            text += platform::formatC("%01.09f", r < points[b].size() ? points[b][r] : 0.0);
        }
        text += lineEnd;
    }
}

void TextExportFile::exportDUTInfo(std::string& text, const DUTInfo& record) {
    // The struct holds references, so each line reads the record's fields directly without copying
    // them.
    const struct {
        unsigned label;
        const std::string& value;
    } lines[] = {{91, record.serialNumber}, {90, record.salesOrder}, {89, record.modelNumber}};
    for (const auto& line : lines) {
        text += hostString(line.label) + "," + line.value + lineEnd;
    }
}

void TextExportFile::exportResults(std::string& text) const {
    std::string description;
    std::string unit;
    std::string value;
    for (const BaseResult* result : results) {
        result->getDescription(description);
        result->getUnitString(unit);
        result->getValue(value);
        // A result with description D, unit mm and value 12.5 gives the line "D (mm),12.5".
        text += description + " (" + unit + ")," + value + lineEnd;
    }
}
