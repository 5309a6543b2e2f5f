// Oscilloscope of the LeCroy kind: every request through a ScopeTransport
// (GPIB or the network protocol), measured parameters with three attempts,
// statistics fields and signed byte waveforms.
#include "devices/LecroyOscilloscope.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "electronics/GpibCodes.h"
#include "electronics/VicpProtocol.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>

namespace {

using instrument::Argument;

// Sent in this order on command 4. The first write that fails stops the reset and returns 0. "CHDR
// OFF" makes later answers come without headers.
constexpr const char* resetSequence[] = {"*RST", "CHDR OFF", "ACAL OFF"};

struct Parameter {
    int command;
    const char* name;
};
// Each listed command measures the named parameter on the channel given as its text.
constexpr Parameter parameters[] = {{8, "MIN"},  {9, "MAX"},   {10, "FREQ"}, {11, "WID"},
                                    {12, "PER"}, {13, "AMPL"}, {15, "MEAN"}, {18, "CUST1"}};
// Each listed command reads one comma-separated field of the custom statistics answer for its
// word.
constexpr Parameter statistics[] = {{22, "AVG"}, {23, "LOW"}, {24, "HIGH"}};

constexpr int measureAttempts = 3;
constexpr int connectMs = 3000;
// The waveform's header ("DAT1,#9" and nine digits) and some room.
constexpr int captureBytes = LecroyOscilloscope::mostPoints + 64;
// Where the block header may start in the waveform answer.
constexpr std::size_t headerSearch = 32;

} // namespace

LecroyOscilloscope::LecroyOscilloscope() {
    className = "LecroyOscilloscope";
    valueMap = std::make_unique<double[]>(1);
}

LecroyOscilloscope::~LecroyOscilloscope() = default;

void LecroyOscilloscope::readConfig(Registry* key) {
    BaseOscilloscope::readConfig(key);
    if (key != nullptr) {
        ignoreMeasWarning = key->getValueInt("IgnoreMeasWarning", 0, 1);
        useActiveDso = key->getValueInt("UseActiveDSO", 0, 1);
        key->getValueString("DSOIpAddress", dsoIpAddress, "", 1);
    }
}

// The transport is dropped and ws4 cleared first, so a start that fails part-way leaves no
// transport and non-WS4 handling.
void LecroyOscilloscope::init() {
    std::lock_guard lock(lockComponent());
    transport.reset();
    ws4 = false;
    if (useActiveDso == 1) {
        BaseComponent::init();
        // A timeout code of 0 gives a 10000 ms read limit. Any other code is converted by
        // gpib::timeoutMs.
        const int readMs = timeout == 0 ? 10000 : static_cast<int>(gpib::timeoutMs(timeout));
        // "ADDRESS" or "ADDRESS:PORT" (a scope behind a port forward, a simulator).
        std::string host = dsoIpAddress;
        int port = vicp::port;
        // The last colon splits off the port: "HOST:2000" gives host "HOST" and port 2000. Without
        // a colon the protocol's default port is used.
        if (const auto colon = host.rfind(':'); colon != std::string::npos) {
            port = platform::parseLeadingInt(host.substr(colon + 1));
            host.erase(colon);
        }
        auto network = std::make_unique<VicpScopeTransport>(
            host, port, connectMs, readMs, [this](const std::string& text) { putMsg(text); });
        // The network transport is kept only after it connects. On failure okState is 0 and
        // transport stays empty, so every later write reports the scope as not open.
        okState = network->connect();
        if (okState == 0) {
            return;
        }
        transport = std::move(network);
        putMsg(platform::formatC("Oscilloscope '%s' open at IP Address %s", className.c_str(),
                                 dsoIpAddress.c_str()));
    } else {
        BaseGPIBComponent::init();
        if (okState == 0) {
            return;
        }
        // The GPIB transport works through this component's own GPIB link, which base init has
        // just opened.
        transport = std::make_unique<GpibScopeTransport>(*this);
    }
    // The reset's result is ignored. A reset that fails still shows up through the identification
    // query.
    executeCommand(4, "");
    std::string identification;
    okState = scopeQuery("*IDN?", identification);
    if (okState == 0) {
        return;
    }
    std::erase(identification, '\n');
    // The WS4 kind changes how capture sends its waveform set-up.
    ws4 = identification.find("WS4") != std::string::npos;
    // Host message 1022 is put only on the GPIB path. The network path has already reported its
    // address.
    if (useActiveDso != 1) {
        putMsg(formatHostMessage(1022, identification, pad));
    }
}

void LecroyOscilloscope::shutDown() {
    std::lock_guard lock(lockComponent());
    // The transport goes before base shutDown, so a network connection is closed even when no GPIB
    // device was opened.
    transport.reset();
    BaseGPIBComponent::shutDown();
}

std::string LecroyOscilloscope::portWhere() const {
    return useActiveDso == 1 ? "IP address " + dsoIpAddress : BaseGPIBComponent::portWhere();
}

int LecroyOscilloscope::scopeWrite(const std::string& text) {
    if (transport == nullptr) {
        putMsg("Command to " + className + " not sent: the oscilloscope is not open");
        return 0;
    }
    return transport->write(text);
}

int LecroyOscilloscope::scopeQuery(const std::string& command, std::string& answer) {
    answer.clear();
    // The answer is cleared first and read only after a successful write, so a failed query leaves
    // it empty.
    return scopeWrite(command) == 1 ? transport->read(answer) : 0;
}

int LecroyOscilloscope::sendSetupFile(const std::string& path) {
    if (transport == nullptr) {
        // With no transport, the empty write exists only to put the "not open" message and return
        // 0.
        return scopeWrite("");
    }
    return transport->fileToScope(path, panelToScope);
}

int LecroyOscilloscope::fetchSetupFile(const std::string& path) {
    // Over GPIB the learn query answers the set-up; over the network the
    // panel query does, with short headers so the scope can take it back.
    const char* request = useActiveDso == 1 ? "CHDR SHORT;PNSU?" : "*LRN?";
    // The transport is used only after scopeWrite has succeeded, which requires a transport, so it
    // is never null here.
    if (scopeWrite(request) == 0 || transport->fileFromScope(path) == 0) {
        return 0;
    }
    // Header mode is turned off again so that later answers carry no headers.
    return scopeWrite("CHDR OFF");
}

// The order of checks is base checks, commands shared by oscilloscopes, the parameter table, the
// statistics table, and then the remaining commands. An unknown command returns 1.
int LecroyOscilloscope::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    bool handled = false;
    const int shared = sharedCommand(command, text, handled);
    if (handled) {
        return shared;
    }
    for (const Parameter& p : parameters) {
        if (p.command == command) {
            return measureParameter(command, p.name, text);
        }
    }
    for (const Parameter& s : statistics) {
        if (s.command == command) {
            return statistic(command, s.name, text);
        }
    }
    switch (command) {
    case 4: {
        for (const char* step : resetSequence) {
            if (scopeWrite(step) == 0) {
                return 0;
            }
        }
        return 1;
    }
    case 14:
        return capture(text);
    case 21:
        return scopeWrite("CLSW");
    case 25:
        return triggerLevel(text);
    default:
        return 1;
    }
}

int LecroyOscilloscope::measureParameter(int command, const char* parameter, const std::string& channel) {
    if (!instrument::acceptArgument(*this, command, Argument::Text, channel)) {
        return 0;
    }
    // For channel "1" and command 8 this sends "C1:PAVA? MIN".
    const std::string request = platform::formatC("C%s:PAVA? %s", channel.c_str(), parameter);
    std::string answer;
    // A failed query uses up one of the three attempts just as a rejected answer does.
    for (int attempt = 0; attempt < measureAttempts; ++attempt) {
        if (scopeQuery(request, answer) == 0) {
            continue;
        }
        // An answer counts only if it holds "OK", unless IgnoreMeasWarning is 1. The number is
        // read after the answer's first comma.
        const bool accepted = ignoreMeasWarning == 1 || answer.find("OK") != std::string::npos;
        const auto comma = answer.find(',');
        const auto number = comma == std::string::npos
                                ? std::nullopt
                                : instrument::answerNumber(std::string_view(answer).substr(comma + 1));
        if (accepted && number.has_value()) {
            valueMap[0] = *number;
            return 1;
        }
    }
    // After three failures value 0 is reset to 0.0, so a stale measurement is never left behind,
    // and the last answer goes into the message.
    valueMap[0] = 0.0;
    putMsg(platform::formatC("'%s' to %s not measured in %d attempts; last answer '%s'", request.c_str(),
                             portWhere().c_str(), measureAttempts, instrument::printable(answer).c_str()));
    return 0;
}

int LecroyOscilloscope::statistic(int command, const char* word, const std::string& field) {
    if (!instrument::acceptArgument(*this, command, Argument::NumericText, field)) {
        return 0;
    }
    const int wanted = platform::parseLeadingInt(field);
    std::string answer;
    if (scopeQuery(std::string("PAST? CUST,") + word, answer) == 0) {
        valueMap[0] = 0.0;
        return 0;
    }
    // Fields counted from 1.
    int index = 1;
    std::size_t start = 0;
    // Each pass moves just past the next comma. For "a,b,c" and field 3, start ends at the index
    // of "c". A field past the last one leaves start at npos.
    while (index < wanted && start != std::string::npos) {
        start = answer.find(',', start);
        if (start != std::string::npos) {
            ++start;
        }
        ++index;
    }
    // A field number below 1, or one beyond the answer, gives no number. The failure message then
    // reports it, and value 0 is set to 0.0.
    const auto number = wanted >= 1 && start != std::string::npos
                            ? instrument::answerNumber(std::string_view(answer).substr(start))
                            : std::nullopt;
    if (!number.has_value()) {
        valueMap[0] = 0.0;
        putMsg(platform::formatC("Field %s of the answer '%s' to 'PAST? CUST,%s' holds no number",
                                 field.c_str(), instrument::printable(answer).c_str(), word));
        return 0;
    }
    valueMap[0] = *number;
    return 1;
}

int LecroyOscilloscope::triggerLevel(const std::string& text) {
    // The text is split at its first colon. "2:0.5" sends "C2:TRLV 0.5", and both halves must pass
    // the argument checks first.
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        putMsg(platform::formatC("Command 25 to %s not sent: '%s' is not a channel and a level joined by ':'",
                                 portWhere().c_str(), instrument::printable(text).c_str()));
        return 0;
    }
    const std::string channel = text.substr(0, colon);
    const std::string level = text.substr(colon + 1);
    if (!instrument::acceptArgument(*this, 25, Argument::Text, channel) ||
        !instrument::acceptArgument(*this, 25, Argument::NumericText, level)) {
        return 0;
    }
    return scopeWrite(platform::formatC("C%s:TRLV %s", channel.c_str(), level.c_str()));
}

std::optional<double> LecroyOscilloscope::inspectNumber(std::string_view answer) {
    // The number is taken after the last colon of the inspection answer. An answer with no colon
    // gives no number.
    const auto colon = answer.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return instrument::answerNumber(answer.substr(colon + 1));
}

bool LecroyOscilloscope::waveformSetUp(double pointsPerScreen, WaveformSetUp& setUp) {
    // The pointsPerScreen value must be finite and between 1 and 1e12 before it is cast to an
    // integer.
    if (!std::isfinite(pointsPerScreen) || pointsPerScreen < 1.0 || pointsPerScreen > 1e12) {
        return false;
    }
    const auto screen = static_cast<long long>(pointsPerScreen);
    // Every sparsing-th point, so that no more than mostPoints are sent.
    const long long sparsing = (screen + mostPoints - 1) / mostPoints;
    setUp.sparsing = static_cast<int>(sparsing);
    setUp.points = static_cast<int>(screen / sparsing);
    return true;
}

int LecroyOscilloscope::inspect(const std::string& channel, const char* item, double& value) {
    // For channel "1" this asks "C1:INSP? 'VERTICAL_GAIN'". On any failure, value is left
    // unchanged.
    const std::string request = platform::formatC("C%s:INSP? '%s'", channel.c_str(), item);
    std::string answer;
    if (scopeQuery(request, answer) == 0) {
        return 0;
    }
    const auto number = inspectNumber(answer);
    if (!number.has_value()) {
        putMsg(platform::formatC("The answer '%s' to '%s' at %s holds no number",
                                 instrument::printable(answer).c_str(), request.c_str(),
                                 portWhere().c_str()));
        return 0;
    }
    value = *number;
    return 1;
}

int LecroyOscilloscope::capture(const std::string& channel) {
    // The data block is emptied first, so that any failed capture leaves no waveform from an
    // earlier capture.
    setDataBlock({});
    if (!instrument::acceptArgument(*this, 14, Argument::Text, channel)) {
        return 0;
    }
    double offset = 0.0;
    double gain = 0.0;
    double pointsPerScreen = 0.0;
    // The offset, gain and points per screen are inspected in this order. The first failure stops
    // the capture, and inspect has already put its message.
    if (inspect(channel, "VERTICAL_OFFSET", offset) == 0 || inspect(channel, "VERTICAL_GAIN", gain) == 0 ||
        inspect(channel, "PNTS_PER_SCREEN", pointsPerScreen) == 0) {
        return 0;
    }
    WaveformSetUp setUp;
    if (!waveformSetUp(pointsPerScreen, setUp)) {
        reportCapture(platform::formatC("%g points per screen cannot be read", pointsPerScreen));
        return 0;
    }
    // The WS4 kind takes one waveform set-up for every channel, with the
    // first point and segment given.
    const std::string wfsu =
        ws4 ? platform::formatC("WFSU SP,%d,NP,%d,FP,0,SN,0", setUp.sparsing, setUp.points)
            : platform::formatC("C%s:WFSU SP,%d,NP,%d", channel.c_str(), setUp.sparsing, setUp.points);
    // The data format is set to one byte per point before the waveform is requested.
    if (scopeWrite(wfsu) == 0 || scopeWrite("CFMT IND0,BYTE,BIN") == 0 ||
        scopeWrite(platform::formatC("C%s:WF? DAT1", channel.c_str())) == 0) {
        return 0;
    }
    std::vector<std::uint8_t> answer;
    // The binary answer is read only after the three writes have succeeded, and those writes
    // require a transport to be present.
    if (transport->readBinary(answer, captureBytes) == 0) {
        return 0;
    }
    // The block follows "DAT1," (or a longer header with CHDR on).
    const auto hash =
        std::find(answer.begin(),
                  answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), headerSearch)), '#');
    std::size_t first = 0;
    std::size_t count = 0;
    std::string why;
    if (!blockSamples(answer, static_cast<std::size_t>(hash - answer.begin()), first, count, why)) {
        reportCapture(why);
        return 0;
    }
    std::vector<double> volts(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each byte is read as signed, so 0xFF is -1. With a gain of 0.01 and an offset of 0.2, a
        // byte of 50 gives 0.5 - 0.2 = 0.3 volts.
        volts[i] = static_cast<double>(static_cast<std::int8_t>(answer[first + i])) * gain - offset;
    }
    setDataBlock(volts);
    return 1;
}
