#pragma once
/* HART master driver kit: the data link layer of a HART primary (or secondary)
 * master over a serial HART modem, behind a small C interface.
 *
 * A channel is one user's view of a serial port; several channels may share one
 * open port (their transactions are serialised). A service is one connect or one
 * command transaction; its outcome is fetched once with its service handle.
 * With the wait flag 1 a call returns only when its service has completed. */
#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#if defined(__GNUC__)
#define BHDRV_API __attribute__((visibility("default")))
#else
#define BHDRV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Service result codes (connection record byte 8, confirmation record byte 3). */
enum {
    BHDRV_RESULT_RESOURCE_ERROR = 0, /* the port failed (write or read error) */
    BHDRV_RESULT_NO_RESPONSE = 1,    /* nothing answered in any attempt */
    BHDRV_RESULT_COMM_ERROR = 2,     /* answers came, but none was a valid frame for us */
    BHDRV_RESULT_INVALID_HANDLE = 3, /* unknown channel or service handle */
    BHDRV_RESULT_UNEXPECTED = 4,     /* bad arguments or an answer that makes no sense */
    BHDRV_RESULT_SUCCESS = 5
};

/* Channel configuration record. */
enum {
    BHDRV_CONFIG_SIZE = 18,
    BHDRV_CONFIG_VERSION = 0,          /* record layout version, 1 */
    BHDRV_CONFIG_MIN_PREAMBLES = 1,    /* preambles sent at least (5; 2 to 20) */
    BHDRV_CONFIG_RESPONSE_TIMEOUT = 2, /* 2 bytes, little-endian: ms to wait for an answer to start (305) */
    BHDRV_CONFIG_GAP_TIMEOUT = 4,      /* ms of silence that ends an answer (28; 1 to 255) */
    BHDRV_CONFIG_RETRIES = 5,          /* further attempts after the first (3) */
    BHDRV_CONFIG_RTS_ON_DELAY = 6,     /* ms between raising RTS and the first character (0) */
    BHDRV_CONFIG_MASTER = 7,           /* 0: primary master, 1: secondary master */
    BHDRV_CONFIG_RTS_OFF_DELAY = 8,    /* ms RTS stays up after the frame's computed end on the wire (10) */
    BHDRV_CONFIG_RT2 = 9,              /* ms the line is left to the other master after a transaction;
                                          0: HART's 8 characters (74) */
    BHDRV_CONFIG_RT1 = 10              /* 2 bytes, little-endian: ms of quiet line before the first request
                                          after opening; 0: HART's value for the master in byte 7
                                          (33 characters, 306, primary; 41, 376, secondary) */
    /* bytes 12 to 17 are reserved and kept as written */
};

/* Connection record, filled by BHDrv_FetchConnection from the answer to command 0. */
enum {
    BHDRV_CONNECTION_SIZE = 21,
    BHDRV_CONN_MANUFACTURER = 0,
    BHDRV_CONN_DEVICE_TYPE = 1,
    BHDRV_CONN_PREAMBLES = 2, /* preambles the device asks for */
    BHDRV_CONN_UNIVERSAL_REV = 3,
    BHDRV_CONN_DEVICE_REV = 4, /* device-specific command revision */
    BHDRV_CONN_SOFTWARE_REV = 5,
    BHDRV_CONN_HARDWARE_REV = 6,
    BHDRV_CONN_FLAGS = 7,
    BHDRV_CONN_RESULT = 8, /* service result code */
    BHDRV_CONN_RESPONSE_CODE = 9,
    BHDRV_CONN_DEVICE_STATUS = 10,
    BHDRV_CONN_POLL_ADDRESS = 11,
    BHDRV_CONN_DEVICE_ID = 12,   /* 3 bytes, most significant first */
    BHDRV_CONN_LONG_ADDRESS = 16 /* 5 bytes: the address of every later command */
};

/* Confirmation record, filled by BHDrv_FetchConfirmation. */
enum {
    BHDRV_CONFIRMATION_HEADER = 16,
    BHDRV_CONFIRMATION_MAX_DATA = 253,
    BHDRV_CONFIRMATION_SIZE = BHDRV_CONFIRMATION_HEADER + BHDRV_CONFIRMATION_MAX_DATA,
    BHDRV_CONF_COMMAND = 0,
    BHDRV_CONF_RESPONSE_CODE = 1, /* first status byte */
    BHDRV_CONF_DEVICE_STATUS = 2, /* second status byte */
    BHDRV_CONF_RESULT = 3,        /* service result code */
    BHDRV_CONF_ATTEMPTS = 4,      /* attempts made */
    BHDRV_CONF_DATA_COUNT = 15,   /* response data bytes, without the status bytes */
    BHDRV_CONF_DATA = 16
};

/* A channel handle (>= 0) on "COM<comPort>" (see the port table of the serial
 * layer), or -1 when the port cannot be opened. */
BHDRV_API int BHDrv_OpenChannel(uint16_t comPort);
/* 0, or -1 for an unknown channel. The port closes with its last channel. */
BHDRV_API int BHDrv_CloseChannel(int channel);
/* Copy the channel's BHDRV_CONFIG_SIZE configuration bytes out / in. 0 or -1. */
BHDRV_API int BHDrv_GetConfiguration(int channel, uint8_t* config);
BHDRV_API int BHDrv_SetConfiguration(int channel, const uint8_t* config);

/* Connect to the device at `pollAddress` with command 0 (short frame), with
 * `retries` further attempts. A service handle, or -1 when no service could be
 * started. `wait` 0 is accepted and behaves like 1. */
BHDRV_API int BHDrv_ConnectByAddr(int channel, uint8_t pollAddress, int wait, uint8_t retries);
/* Fill BHDRV_CONNECTION_SIZE bytes; 0, or -1 for an unknown service (byte 8 then 3). */
BHDRV_API int BHDrv_FetchConnection(int service, uint8_t* connection);

/* Send `command` with `length` request bytes to the device at the 5-byte long
 * `address`, with the channel's retry count. `reserved` must be 0. A service
 * handle, or -1 when no service could be started. `wait` 0 behaves like 1. */
BHDRV_API int BHDrv_DoCommand(int channel, uint8_t command, int wait, const uint8_t* request, uint8_t length,
                              int reserved, const uint8_t* address);
/* Fill BHDRV_CONFIRMATION_SIZE bytes; 0, or -1 for an unknown service (byte 3 then 3). */
BHDRV_API int BHDrv_FetchConfirmation(int service, uint8_t* confirmation);

#ifdef __cplusplus
}
#endif
