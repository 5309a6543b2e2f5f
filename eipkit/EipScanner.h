#pragma once
// The EtherNet/IP scanner library's C interface (libostreleipc.so, loaded by
// name as "EIPC_DLL.DLL"): identity setters, callbacks, one explicit-messaging
// session per connection, unconnected requests. The I/O-connection calls exist
// so that the whole interface resolves, and always report failure.
#include <cstddef>
#include <cstdint>

extern "C" {

// The request record handed to SendUCMMRequest (522 bytes).
struct EipUcmmRequest {
    std::uint8_t service;   // 0x0E read, 0x10 write
    std::uint8_t classId;   // 0x64
    std::uint8_t instance;  // the sensor parameter number
    std::uint8_t attribute; // 1
    std::uint8_t pathFlags; // 1
    std::uint8_t unused;
    std::uint16_t dataLength;
    std::uint8_t data[512];
    std::uint16_t timeoutSeconds;
};
static_assert(sizeof(EipUcmmRequest) == 522 && offsetof(EipUcmmRequest, data) == 8 &&
              offsetof(EipUcmmRequest, timeoutSeconds) == 520);

// The response record passed to the response callback (524 bytes): the data
// length at offset 10, the data from offset 12.
struct EipUcmmResponse {
    std::uint8_t service;       // the request's service with the reply bit
    std::uint8_t generalStatus; // CIP general status, 0 = success
    std::uint8_t additionalStatusSize;
    std::uint8_t unused;
    std::uint16_t connection;
    std::uint16_t reserved;
    std::uint16_t context; // low half of the request's sender context
    std::uint16_t dataLength;
    std::uint8_t data[512];
};
static_assert(sizeof(EipUcmmResponse) == 524 && offsetof(EipUcmmResponse, dataLength) == 10 &&
              offsetof(EipUcmmResponse, data) == 12);

using EipUcmmResponseCallback = void (*)(std::uint16_t connection, const EipUcmmResponse* response);
using EipAcceptCallback = int (*)(const void* record);
using EipNoticeCallback = void (*)(const void* record);

// Codes SendUCMMRequest returns.
enum : std::uint8_t { eipAccepted = 0, eipNotConnected = 1, eipBadRequest = 2, eipSendFailed = 3 };

int SetVendorId(std::uint16_t id);
int SetDeviceType(std::uint16_t type);
int SetProductCode(std::uint16_t code);
int SetProductName(const char* name, int length);
int SetSerialNumber(std::uint32_t serial);
int SetCallbackOnAsmObjRead(EipAcceptCallback callback);
int SetCallbackOnAsmObjWrite(EipAcceptCallback callback);
int SetCallbackOnAppObjReq(EipAcceptCallback callback);
int SetCallbackOnError(EipAcceptCallback callback);
int SetCallbackOnDebug(EipAcceptCallback callback);
int SetCallbackOnIoStateChange(EipNoticeCallback callback);
int SetCallbackOnUCMMStateChange(EipNoticeCallback callback);
int SetCallbackOnUCMMResponse(EipUcmmResponseCallback callback);
int SetCallbackOnNewConsumeData(EipNoticeCallback callback);
int RegisterAsmObj(std::uint16_t instance, std::uint16_t size);
int EnableNetwork();
int DisableNetwork();
// Opens the TCP connection and the session; the connection handle, 0 on failure.
std::uint16_t ConnectToServer(std::uint32_t address);
void DisconnectFromServer(std::uint16_t connection);
int OpenIoConnection(std::uint16_t connection);
int CloseIoConnection(std::uint16_t connection);
int ChangeToRunMode();
int ChangeToIdleMode();
std::uint8_t SendUCMMRequest(std::uint16_t connection, const EipUcmmRequest* request);
int GetIoState(std::uint16_t connection);
int GetUCMMState(std::uint16_t connection);
int NewProduceData(std::uint16_t instance, const void* data, int length);
}
