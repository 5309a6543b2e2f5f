// The GPIB wire of an oscilloscope.
#include "devices/ScopeTransport.h"

#include "electronics/BaseGPIBComponent.h"

#include <algorithm>

int GpibScopeTransport::write(const std::string& text) {
    return device_.gpibWrite(text);
}

int GpibScopeTransport::read(std::string& answer) {
    return device_.gpibRead(answer);
}

int GpibScopeTransport::readBinary(std::vector<std::uint8_t>& answer, int capacity) {
    answer.assign(static_cast<std::size_t>(capacity), 0);
    int length = capacity;
    if (device_.gpibReadBuffer(answer.data(), length) == 0) {
        answer.clear();
        return 0;
    }
    answer.resize(static_cast<std::size_t>(std::clamp(length, 0, capacity)));
    return 1;
}

int GpibScopeTransport::fileToScope(const std::string& localPath) {
    return device_.writeFile(localPath);
}

int GpibScopeTransport::fileFromScope(const std::string& localPath) {
    return device_.readFile(localPath);
}
