// The oscilloscopes' shared commands: set-up files, memories and binary
// waveform blocks.
#include "devices/BaseOscilloscope.h"

#include "devices/InstrumentControlDialogs.h"

#include "core/Registry.h"
#include "platform/Numbers.h"

#include <algorithm>

void BaseOscilloscope::readConfig(Registry* key) {
    BaseGPIBComponent::readConfig(key);
    if (key != nullptr) {
        key->getValueString("SetupPath", setupPath, "", 1);
    }
}

std::string BaseOscilloscope::setupFile(std::string_view folder, std::string_view name) {
    // A name holding a separator, or an empty folder, is used unchanged. Otherwise folder
    // "/data/setups" with name "a.scp" gives "/data/setups/a.scp", and folder "C:\Setups" gives
    // "C:\Setups\a.scp".
    if (name.find_first_of("/\\") != std::string_view::npos || folder.empty()) {
        return std::string(name);
    }
    std::string path(folder);
    if (path.back() != '/' && path.back() != '\\') {
        // A folder holding both kinds of separator, or neither, gets a backslash.
        const bool linuxFolder = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
        path += linuxFolder ? '/' : '\\';
    }
    return path + std::string(name);
}

bool BaseOscilloscope::blockSamples(const std::vector<std::uint8_t>& answer, std::size_t offset,
                                    std::size_t& first, std::size_t& count, std::string& why) {
    if (offset >= answer.size() || answer[offset] != '#') {
        why = "the answer holds no block header ('#')";
        return false;
    }
    int length = 0;
    int headerSize = 0;
    // Capping at 2^30 keeps the conversion to int from overflowing on a very large answer.
    const int available = static_cast<int>(std::min<std::size_t>(answer.size() - offset, 1 << 30));
    if (parseDataBlockHeader(answer.data() + offset, available, length, headerSize) == 0) {
        why = "the block header is not '#', a digit 1 to 9 and that many length digits";
        return false;
    }
    // Header "#41000" gives headerSize 6 and length 1000. With offset 0 the samples start at byte
    // 6, and if only 506 bytes arrived, count is 500.
    first = offset + static_cast<std::size_t>(headerSize);
    // A header may claim more than arrived: only the bytes read are samples.
    count = std::min(static_cast<std::size_t>(length), answer.size() - first);
    return true;
}

int BaseOscilloscope::sharedCommand(int command, const std::string& text, bool& handled) {
    // handled starts true and is cleared only in default, so every listed command counts as
    // handled even when it fails.
    handled = true;
    switch (command) {
    case 5:
        return sendSetupFile(setupFile(setupPath, text));
    case 6:
        return fetchSetupFile(setupFile(setupPath, text));
    case 7:
    case 16:
        if (!instrument::acceptArgument(*this, command, instrument::Argument::Text, text)) {
            return 0;
        }
        // The memory text replaces %s in the scope's own form, giving "*SAV 3" or "*RCL 3" unless
        // a subclass overrides the form.
        return scopeWrite(platform::formatC(command == 7 ? storeForm() : recallForm(), text.c_str()));
    case 17: {
        // The memory follows the last ":", so a file name with a drive
        // ("C:\Setups\a.scp:3") keeps its own.
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) {
            putMsg(
                platform::formatC("Command 17 to %s not sent: '%s' is not a file and a memory joined by ':'",
                                  portWhere().c_str(), instrument::printable(text).c_str()));
            return 0;
        }
        // This goes through the virtual executeCommand, so a scope's own handling of 5 and 7
        // applies. The store runs only after the file was sent.
        if (executeCommand(5, text.substr(0, colon)) == 0) {
            return 0;
        }
        return executeCommand(7, text.substr(colon + 1));
    }
    default:
        handled = false;
        return 0;
    }
}

int BaseOscilloscope::sendSetupFile(const std::string& path) {
    return writeFile(path);
}

int BaseOscilloscope::fetchSetupFile(const std::string& path) {
    // readFile saves the learn query's answer to path; nothing is read when the query's write
    // fails.
    return gpibWrite("*LRN?") == 1 ? readFile(path) : 0;
}

void BaseOscilloscope::setDataBlock(const std::vector<double>& values) {
    dataBlockCount = static_cast<int>(values.size());
    dataBlock = std::make_unique<double[]>(values.size());
    std::copy(values.begin(), values.end(), dataBlock.get());
}

int BaseOscilloscope::readBinary(std::vector<std::uint8_t>& answer, int capacity) {
    // The buffer is sized to capacity, and length carries that capacity in. The count that comes
    // back is clamped to 0..capacity before the resize.
    answer.assign(static_cast<std::size_t>(capacity), 0);
    int length = capacity;
    if (gpibReadBuffer(answer.data(), length) == 0) {
        answer.clear();
        return 0;
    }
    answer.resize(static_cast<std::size_t>(std::clamp(length, 0, capacity)));
    return 1;
}

void BaseOscilloscope::reportCapture(const std::string& why) {
    putMsg("Capture from " + portWhere() + ": " + why);
}

BaseDialog* BaseOscilloscope::getControlDialog() {
    return new OscilloscopeControlDialog();
}
