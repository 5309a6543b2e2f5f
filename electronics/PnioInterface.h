#pragma once
// The maker's PROFINET access library's interface object ("OstrelPnioCom.dll",
// entry point getOstrelPnioInterface): callers use its operations by their
// position in its table of operations, so the seven slots keep their order
// and the class has no virtual destructor (which would take two slots).
#include <cstdint>

class PnioInterface {
public:
    // 0: addresses as bytes, first number first; the last argument is 1.
    virtual int configure(const std::uint8_t* sensorMac, const std::uint8_t* stationMac,
                          const std::uint8_t* stationAddress, const std::uint8_t* sensorAddress,
                          const std::uint8_t* mask, int mode) = 0;
    virtual int reserved1() = 0;
    virtual int reserved2() = 0;
    // 3: 0 on success, an error code otherwise.
    virtual int connect(int number, int timeoutSeconds) = 0;
    virtual int reserved4() = 0;
    // 5: the position, a 32-bit signed value.
    virtual std::int32_t readPosition() = 0;
    // 6
    virtual void disconnect() = 0;

protected:
    ~PnioInterface() = default; // the library owns the object for the life of the process
};

using GetPnioInterfaceFn = PnioInterface* (*)();
