/*
 * Writes the KY data file. After the base buffer checks, each of the four KY buffers must be set
 * and the DUT data is made when missing. The linearity part with format 256 is then followed by
 * the KY values in kyValueOrder and by each buffer's own count and points.
 */
#include "profiles/OstrelRazezavKYDataFile.h"

#include "platform/Numbers.h"
#include "platform/OutputFile.h"
#include "profiles/DataBuffer.h"

int OstrelRazezavKYDataFile::write(const std::string& name) {
    std::string fileName = name;
    checkFileName(fileName, ".sdf");
    if (checkBuffers(fileName) != 1) {
        return 0;
    }
    for (std::size_t k = 0; k < kyBuffer.size(); ++k) {
        if (kyBuffer[k] == nullptr) {
            refuse(fileName, platform::formatC("KY buffer %d is not set.", static_cast<int>(k) + 1));
            return 0;
        }
    }
    calcDUTData();
    return writeFile(fileName, [this](platform::OutputFile& file) {
        writeLinearityPart(file, kyFormat);
        for (int number : kyValueOrder) {
            // number - 1 turns the KY number into an index, so the fifth position stores
            // kyValue[7].
            writeDouble(file, kyValue[static_cast<std::size_t>(number - 1)]);
        }
        for (const DataBuffer* buffer : kyBuffer) {
            const int count = buffer->getCount();
            writeInt(file, count);
            writeDataBuffer(file, buffer, count);
        }
    });
}
