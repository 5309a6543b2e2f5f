#pragma once
// The GPIB driver's status bits, error codes and time-out codes, shared by the
// component, its backends and the simulated bus (header only: the stand-in
// library links nothing of ours).
#include <cstdint>

namespace gpib {

// Bits of the status word.
inline constexpr int statusError = 0x8000;    // ERR: the call failed, see the error code
inline constexpr int statusTimeout = 0x4000;  // TIMO: the time limit passed
inline constexpr int statusEnd = 0x2000;      // END: EOI or the end-of-string byte ended the read
inline constexpr int statusComplete = 0x0100; // CMPL: the I/O is complete

// Error codes (valid when statusError is set).
inline constexpr int errorSystem = 0;        // EDVR: system error (no such handle, driver trouble)
inline constexpr int errorNotController = 1; // ECIC
inline constexpr int errorNoListener = 2;    // ENOL: nobody listens at the address
inline constexpr int errorArgument = 4;      // EARG: an invalid argument
inline constexpr int errorAborted = 6;       // EABO: the I/O was aborted (time-out)
inline constexpr int errorNoBoard = 7;       // ENEB: no such interface board
inline constexpr int errorFile = 12;         // EFSO: a file could not be opened, read or written

// End-of-string setting (the `EOS` value): the byte in the low eight bits and
// what to do with it.
inline constexpr int eosReadEnd = 0x0400;  // REOS: a read ends on the byte
inline constexpr int eosWriteEnd = 0x0800; // XEOS: EOI goes with the byte on writes
inline constexpr int eosEightBit = 0x1000; // BIN: compare all eight bits

// Time-out codes 0 to 17 in milliseconds; 0 (TNONE) waits without a limit and
// code 1 to 4 are below a millisecond (rounded up to 1).
inline constexpr std::uint32_t timeoutCodeMs[] = {
    0, 1, 1, 1, 1, 1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000};
inline constexpr int timeoutCodeCount = 18;

// Milliseconds of time-out `code`; codes outside 0..17 count as 10 s (T10s,
// the driver's default).
constexpr std::uint32_t timeoutMs(int code) {
    return code >= 0 && code < timeoutCodeCount ? timeoutCodeMs[code] : 10000;
}

} // namespace gpib
