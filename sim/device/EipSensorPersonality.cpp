// eip-sensor: a sensor with an EtherNet/IP interface on TCP. It keeps a table
// of 32-bit parameters (class 0x64, instance = parameter number, attribute 1)
// and answers unconnected Get/Set_Attribute_Single requests inside an
// encapsulation session. Faults by parameter: silence, refusal, broken answer.
#include "eipkit/EipFrames.h"
#include "sim/device/DevicePersonality.h"

#include <cstdlib>
#include <set>

namespace devicesim {

namespace {

// Requests must name this class; the instance is the parameter number.
constexpr std::uint8_t parameterClass = 0x64;
constexpr std::uint8_t statusPathUnknown = 0x05;
constexpr std::uint8_t statusServiceNotSupported = 0x08;
constexpr std::uint8_t statusNotSettable = 0x0E;
constexpr std::uint8_t statusNotEnoughData = 0x13;
constexpr std::uint8_t statusPrivilegeViolation = 0x0F;
// 32-bit because it goes into the encapsulation header's status, not the CIP general status byte
// the other codes fill.
constexpr std::uint32_t statusIncorrectData = 0x0003;

// A sensor as it leaves the factory: firmware version, serial number, the
// magnet position (in thousandths) and the linearity table.
const std::map<int, std::int32_t> defaultParameters{
    {1, 0x0203}, {3, 0},  {5, 0},  {6, 0},  {7, 4711}, {8, 0},  {14, 0},  {20, 123456}, {22, 0},
    {27, 0},     {29, 0}, {30, 0}, {31, 0}, {33, 0},   {34, 0}, {35, 0},  {36, 0},      {37, 0},
    {40, 0},     {42, 0}, {51, 0}, {52, 0}, {56, 0},   {68, 0}, {71, 16}, {72, 1000},   {73, 0},
};

// Splits a comma list with atoi, so "3,7" gives {3,7}, while a non-numeric or empty piece ("1,,3")
// adds 0. A missing setting gives an empty set.
std::set<int> numberList(const std::map<std::string, std::string>& settings, const char* name) {
    std::set<int> out;
    auto it = settings.find(name);
    if (it == settings.end()) {
        return out;
    }
    const std::string& text = it->second;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        out.insert(std::atoi(text.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return out;
}

class EipSensorPersonality : public DevicePersonality {
public:
    EipSensorPersonality(DeviceJournal& journal, std::map<int, std::int32_t> parameters, std::set<int> silent,
                         std::set<int> refused, std::set<int> broken, std::set<int> readOnly)
        : journal_(journal), parameters_(std::move(parameters)), silent_(std::move(silent)),
          refused_(std::move(refused)), broken_(std::move(broken)), readOnly_(std::move(readOnly)) {}

    // Keeps the bytes across calls and takes every whole frame in the buffer; a frame split across
    // reads waits for the rest. A broken stream discards everything buffered.
    void received(const std::string& bytes, DeviceOutput& out) override {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        for (;;) {
            bool broken = false;
            std::optional<eip::Frame> frame = eip::takeFrame(buffer_, broken);
            if (broken) {
                journal_.record("broken-stream");
                buffer_.clear();
                return;
            }
            if (!frame) {
                return;
            }
            journal_.record("frame", gpibsim::JsonLine().add("dir", "in").add("hex", hex(*frame)));
            handle(*frame, out);
        }
    }

    // Drops the session and any partial frame but keeps the parameter table, so values written
    // survive a reconnect.
    void disconnected() override {
        buffer_.clear();
        session_ = 0;
        journal_.record("disconnected");
    }

private:
    void reply(const eip::Header& request, std::uint32_t status, const std::vector<std::uint8_t>& data,
               DeviceOutput& out) {
        // Copies the request header so its other fields echo back; only the session handle and
        // status are replaced.
        eip::Header h = request;
        h.session = session_;
        h.status = status;
        auto bytes = eip::encodeFrame(h, data);
        journal_.record("frame", gpibsim::JsonLine().add("dir", "out").add("hex", hex(bytes)));
        out.send(std::string(bytes.begin(), bytes.end()));
    }

    void handle(const eip::Frame& frame, DeviceOutput& out) {
        switch (frame.header.command) {
        case eip::registerSession:
            // Each registration gets a new handle, counting up from 0x00010001, and replaces any
            // earlier one. The request data is echoed back.
            session_ = nextSession_++;
            journal_.record("register-session",
                            gpibsim::JsonLine().add("session", static_cast<long long>(session_)));
            reply(frame.header, 0, frame.data, out);
            return;
        case eip::unregisterSession:
            // Ends the session without any reply.
            journal_.record("unregister-session");
            session_ = 0;
            return;
        case eip::sendRRData:
            break;
        default:
            journal_.record("unknown-command", gpibsim::JsonLine().add("command", frame.header.command));
            // Any other command gets a header-only reply with an encapsulation error status.
            reply(frame.header, 0x0001, {}, out);
            return;
        }
        // Session 0 means none registered; both a missing and a mismatched handle are refused.
        if (session_ == 0 || frame.header.session != session_) {
            journal_.record("wrong-session");
            reply(frame.header, 0x0064, {}, out);
            return;
        }
        auto item = eip::unconnectedItem(frame.data);
        auto request = item ? eip::decodeRequest(*item) : std::nullopt;
        if (!request) {
            journal_.record("malformed-request");
            reply(frame.header, statusIncorrectData, {}, out);
            return;
        }
        const int parameter = request->instance;
        const bool isRead = request->service == eip::getAttributeSingle;
        gpibsim::JsonLine line;
        line.add("parameter", parameter);
        // The written value is logged only when at least four data bytes came, the amount value()
        // reads.
        if (!isRead && request->data.size() >= 4) {
            line.add("value", static_cast<long long>(value(request->data)));
        }
        journal_.record(isRead ? "read" : (request->service == eip::setAttributeSingle ? "write" : "service"),
                        line);
        // Silent parameters get no reply at all, so the client runs into its own time-out.
        if (silent_.count(parameter) != 0) {
            return;
        }
        // A broken parameter gets an encapsulation error instead of any CIP reply.
        if (broken_.count(parameter) != 0) {
            reply(frame.header, statusIncorrectData, {}, out);
            return;
        }
        eip::CipResponse response;
        response.service = static_cast<std::uint8_t>(request->service | eip::replyBit);
        auto found = parameters_.find(parameter);
        // Checked in this order: a refused parameter answers privilege violation even if it does
        // not exist, and a bad path wins over the service check. Example: a Set on parameter 1,
        // read-only by default, gives statusNotSettable.
        if (refused_.count(parameter) != 0) {
            response.generalStatus = statusPrivilegeViolation;
        } else if (request->classId != parameterClass || request->attribute != 1 ||
                   found == parameters_.end()) {
            response.generalStatus = statusPathUnknown;
        } else if (isRead) {
            std::uint32_t v = static_cast<std::uint32_t>(found->second);
            // Little-endian: 123456 (0x0001E240) goes out as 40 E2 01 00.
            response.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        } else if (request->service != eip::setAttributeSingle) {
            response.generalStatus = statusServiceNotSupported;
        } else if (readOnly_.count(parameter) != 0) {
            response.generalStatus = statusNotSettable;
        } else if (request->data.size() < 4) {
            response.generalStatus = statusNotEnoughData;
        } else {
            found->second = value(request->data);
        }
        // Every CIP answer, errors included, travels with encapsulation status 0.
        reply(frame.header, 0, eip::sendRRDataBody(eip::encodeResponse(response), 0), out);
    }

    // Lowercase, two digits a byte, no separators.
    static std::string hex(const std::vector<std::uint8_t>& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (std::uint8_t b : bytes) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }
    static std::string hex(const eip::Frame& frame) {
        // Re-encodes the frame so the journal shows the bytes as on the wire.
        return hex(eip::encodeFrame(frame.header, frame.data));
    }

    static std::int32_t value(const std::vector<std::uint8_t>& d) {
        // Assembles the first four bytes little-endian; callers check there are at least four.
        return static_cast<std::int32_t>(std::uint32_t{d[0]} | (std::uint32_t{d[1]} << 8) |
                                         (std::uint32_t{d[2]} << 16) | (std::uint32_t{d[3]} << 24));
    }

    DeviceJournal& journal_;
    std::map<int, std::int32_t> parameters_;
    std::set<int> silent_;
    std::set<int> refused_;
    std::set<int> broken_;
    std::set<int> readOnly_;
    std::vector<std::uint8_t> buffer_;
    // 0 while no session is registered.
    std::uint32_t session_ = 0;
    std::uint32_t nextSession_ = 0x00010001;
};

} // namespace

std::unique_ptr<DevicePersonality> makeEipSensor(const PersonalityContext& context, std::string& /*error*/) {
    std::map<int, std::int32_t> parameters = defaultParameters;
    // --set pN=VALUE gives parameter N its value (and makes it exist).
    for (const auto& [name, text] : context.settings) {
        // "p12" sets parameter 12. strtoll with base 0 reads "16" and "0x10" alike. Names such as
        // "p" or "px" are ignored.
        if (name.size() > 1 && name[0] == 'p' &&
            name.find_first_not_of("0123456789", 1) == std::string::npos) {
            parameters[std::atoi(name.c_str() + 1)] =
                static_cast<std::int32_t>(std::strtoll(text.c_str(), nullptr, 0));
        }
    }
    std::set<int> readOnly = numberList(context.settings, "readonly");
    // The default read-only set applies only when readonly is absent; "--set readonly=" gives an
    // empty set and makes every parameter writable.
    if (context.settings.count("readonly") == 0) {
        readOnly = {1, 20}; // firmware version and position
    }
    return std::make_unique<EipSensorPersonality>(
        *context.journal, std::move(parameters), numberList(context.settings, "silent"),
        numberList(context.settings, "refuse"), numberList(context.settings, "broken"), std::move(readOnly));
}

} // namespace devicesim
