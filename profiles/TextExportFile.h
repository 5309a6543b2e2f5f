#pragma once
// A comma-separated text file with a test's data buffers, its device's
// identity and its results, for a spreadsheet:
//   - a header line of the buffers' names, then one line per point with each
//     buffer's point as "%01.09f" (0.000000000 past a shorter buffer's end);
//   - with a record, three lines: serial number, sales order, model number,
//     each as its label (host texts 91, 90, 89), "," and the value;
//   - one line per result: "description (unit),value".
// Lines end in "\r\n" on every host, numbers are written in the C locale.
//
// Without overwrite a taken name gets "_1", "_2", ... before its last '.';
// with it the file is replaced whole through a temporary file. A failure
// leaves no partial file and gives host message 134.
#include "core/CObject.h"
#include "core/Types.h"

#include <string>
#include <vector>

class BaseResult;
class DataBuffer;
class DUTInfo;

class TextExportFile : public CObject {
public:
    TextExportFile();
    ~TextExportFile() override;

    // Buffers and results are not owned; they must outlive the export.
    void addDataBuffer(DataBuffer* buffer);
    void addResult(BaseResult* result);
    // Empties both lists and the message.
    void reset();
    // Writes the file; ".csv" is appended when the file name has no '.'.
    // 1 on success, else 0 with the reason in the message.
    int exportFile(const DUTInfo* record, const std::string& name, int overwrite);
    void getMessage(std::string& text) const { text = message; }

private:
    // `name` with ".csv" appended when its file name part has no '.'.
    static void determineFileName(std::string& name);
    void exportBuffers(std::string& text) const;
    static void exportDUTInfo(std::string& text, const DUTInfo& record);
    void exportResults(std::string& text) const;

    std::vector<DataBuffer*> dataBuffers;
    std::vector<BaseResult*> results;
    std::string message;
};
