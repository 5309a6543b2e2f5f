#pragma once
// The sensor DHCP server's socket side: a UDP socket bound to the one network
// interface that faces the sensors, and a thread that feeds DhcpResponder and
// sends its replies. Ports, broadcast target and the interface look-up are
// settings, so tests run it on loopback.
#include "devices/DhcpResponder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace dhcp {

struct LocalInterface {
    std::string name;
    std::uint32_t address = 0; // host byte order
};

// The interface that holds an IPv4 address in the /24 of `base`; when
// `wanted` is not empty, that interface (with its address in the /24 if it
// has one there, otherwise its first IPv4 address). Nothing when none.
std::optional<LocalInterface> findLocalInterface(std::uint32_t base, const std::string& wanted);

struct ServerSettings {
    std::uint16_t serverPort = 67; // "bootps"; 0 lets the system choose (tests)
    std::uint16_t clientPort = 68; // "bootpc"
    std::string interfaceName;     // DHCPInterface; empty: found by the base address
    std::function<std::optional<LocalInterface>(std::uint32_t base, const std::string& wanted)>
        findInterface = findLocalInterface;
};

// Ports from the system's service table, 67 and 68 when it has none.
ServerSettings defaultServerSettings();

class DhcpServer {
public:
    using Notify = std::function<void(std::uint32_t assigned)>;

    // `log` gets every server log line (already free of control characters);
    // `notify` is called on the server thread for each assignment.
    DhcpServer(DhcpSettings responderSettings, DhcpResponder::LogSink log, Notify notify);
    ~DhcpServer();
    DhcpServer(const DhcpServer&) = delete;
    DhcpServer& operator=(const DhcpServer&) = delete;

    // Finds the interface, binds the socket to it and starts the thread.
    // False, with the reason in the log, when there is no server.
    bool start(const ServerSettings& settings);
    void stop();
    bool running() const { return thread_.joinable(); }

    std::uint16_t boundPort() const { return boundPort_; }
    const LocalInterface& interface() const { return interface_; }
    DhcpResponder& responder() { return *responder_; }

private:
    void run();

    DhcpSettings responderSettings_;
    DhcpResponder::LogSink log_;
    Notify notify_;
    std::unique_ptr<DhcpResponder> responder_;
    ServerSettings settings_;
    LocalInterface interface_;
    int socket_ = -1;
    int wake_ = -1; // eventfd: stop() wakes the thread from its wait
    std::uint16_t boundPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace dhcp
