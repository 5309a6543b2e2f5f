#pragma once
// The wire of an oscilloscope that can be reached two ways: its GPIB device,
// or its own network protocol. Each call returns 1 on success and 0 on
// failure; failures are reported in the owning component's messages.
#include <cstdint>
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
    // A local file to the scope, and the scope's answer into a local file.
    virtual int fileToScope(const std::string& localPath) = 0;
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
    int fileToScope(const std::string& localPath) override;
    int fileFromScope(const std::string& localPath) override;

private:
    BaseGPIBComponent& device_;
};
