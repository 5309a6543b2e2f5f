#pragma once
// The wire of an oscilloscope that can be reached two ways: its GPIB device,
// or its own network protocol (electronics/VicpProtocol.h). Each call
// returns 1 on success and 0 on failure; failures are reported in the
// owning component's messages.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class BaseGPIBComponent;

class ScopeTransport {
public:
    virtual ~ScopeTransport() = default;
    virtual int write(const std::string& text) = 0;
    // One whole answer.
    virtual int read(std::string& answer) = 0;
    // Up to `capacity` bytes of a binary answer.
    virtual int readBinary(std::vector<std::uint8_t>& answer, int capacity) = 0;
    // A local file to the scope's file `scopePath` (GPIB: the file's bytes
    // as one write, the scope's own path left to the command before it).
    virtual int fileToScope(const std::string& localPath, const std::string& scopePath) = 0;
    // The answer to the request just written, into a local file.
    virtual int fileFromScope(const std::string& localPath) = 0;

protected:
    ScopeTransport() = default;
    ScopeTransport(const ScopeTransport&) = default;
    ScopeTransport& operator=(const ScopeTransport&) = default;
};

// Over the component's own GPIB device.
class GpibScopeTransport : public ScopeTransport {
public:
    explicit GpibScopeTransport(BaseGPIBComponent& device) : device_(device) {}
    int write(const std::string& text) override;
    int read(std::string& answer) override;
    int readBinary(std::vector<std::uint8_t>& answer, int capacity) override;
    int fileToScope(const std::string& localPath, const std::string& scopePath) override;
    int fileFromScope(const std::string& localPath) override;

private:
    BaseGPIBComponent& device_;
};

// Over the scope's network protocol on TCP. Every message goes out as one
// packet with the data and end-of-message flags; an answer is the packets
// read up to the one with end-of-message. Waits are bounded: the connection
// by `connectMs`, each packet of an answer by `readMs`.
class VicpScopeTransport : public ScopeTransport {
public:
    using Report = std::function<void(const std::string&)>;

    VicpScopeTransport(std::string host, int port, int connectMs, int readMs, Report report);
    ~VicpScopeTransport() override;
    VicpScopeTransport(const VicpScopeTransport&) = delete;
    VicpScopeTransport& operator=(const VicpScopeTransport&) = delete;

    // Connects (IPv4 address or host name); 1, or 0 with a message.
    int connect();
    bool isConnected() const { return socket_ >= 0; }

    int write(const std::string& text) override;
    int read(std::string& answer) override;
    int readBinary(std::vector<std::uint8_t>& answer, int capacity) override;
    // Sends "TRFL DISK,HDD,FILE,'<scopePath>',#9<nine digits><bytes>".
    int fileToScope(const std::string& localPath, const std::string& scopePath) override;
    int fileFromScope(const std::string& localPath) override;

private:
    int sendMessage(const std::string& bytes);
    int receiveMessage(std::string& bytes);
    bool receiveExactly(std::uint8_t* into, std::size_t count, std::string& why);
    void fail(const std::string& why);

    std::string host_;
    int port_;
    int connectMs_;
    int readMs_;
    Report report_;
    int socket_ = -1;
    std::uint8_t sequence_ = 0;
};
