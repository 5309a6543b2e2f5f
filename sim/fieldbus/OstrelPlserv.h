#pragma once
// The POWERLINK service library's C interface on a simulated node, and the
// simulation's test interface. Reads and writes by node, index and subindex
// get sequence numbers; their answers go out inside waitForNewAnswerSeqNr and
// checkForNewAnswer, or from the library's own thread when told so. A node
// that stays silent is answered with an error after the SDO time-out.
#include <cstdint>

extern "C" {

#define OSTREL_PLSERV_EXPORT __attribute__((visibility("default")))

using PlAnswerCallback = void (*)(std::uint32_t sequence, std::uint32_t error, const std::uint32_t* data);
using PlWriteCallback = void (*)(std::uint32_t status);
using PlNoticeCallback = void (*)();

// The SDO abort code of an answer that did not come in time.
inline constexpr std::uint32_t OstrelPlservSim_Timeout = 0x05040000;

OSTREL_PLSERV_EXPORT int plservInit();
OSTREL_PLSERV_EXPORT int plservShutdown();
OSTREL_PLSERV_EXPORT int plSetNetwork(std::uint32_t network);
OSTREL_PLSERV_EXPORT int plSetSdoTout(int node, int milliseconds);
OSTREL_PLSERV_EXPORT int plSetSdoCloseTout(int milliseconds);
OSTREL_PLSERV_EXPORT int plRegConFunc(int kind, void* callback);
OSTREL_PLSERV_EXPORT int plSdoRead(std::uint32_t* sequence, int node, std::uint16_t index,
                                   std::uint8_t subindex, int size);
OSTREL_PLSERV_EXPORT int plSdoWrite(std::uint32_t* sequence, int node, std::uint16_t index,
                                    std::uint8_t subindex, int size, std::uint32_t value);
OSTREL_PLSERV_EXPORT int waitForNewAnswerSeqNr(std::uint32_t sequence);
OSTREL_PLSERV_EXPORT int waitForNewAnswerNode(int node);
OSTREL_PLSERV_EXPORT int checkForNewAnswer();
OSTREL_PLSERV_EXPORT int plSendNmtCmd(int node, int command);

// The simulation's test interface.
// A node just switched on: its object dictionary's defaults, nothing
// scripted, answers delivered on the caller's thread, an empty journal.
OSTREL_PLSERV_EXPORT void OstrelPlservSim_Reset();
// `what` for the object index/subindex:
//   "value"    the object holds `value`
//   "silent"   requests for it are never answered by the node
//   "error"    it is answered with abort code `value`
//   "wrongseq" it is answered with a sequence number that was never handed out
// and for the whole library (index and subindex ignored):
//   "threaded" answers go out from the library's own thread (`value` 1) or not (0)
//   "timeout"  the longest SDO time-out really waited, in ms (the rest is skipped)
OSTREL_PLSERV_EXPORT void OstrelPlservSim_Script(const char* what, unsigned index, unsigned subindex,
                                                 long long value);
// Copies the journal (one line per call: name(arguments) = result) into
// `buffer` (up to size - 1 bytes and a zero); returns its whole length.
OSTREL_PLSERV_EXPORT long OstrelPlservSim_Journal(char* buffer, long size);
}
