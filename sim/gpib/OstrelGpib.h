#pragma once
// libostrelgpib.so: the GPIB driver's C interface on a simulated bus, and the
// test interface of the simulation. The bus comes from the rules file named
// by OSTREL_GPIB_SIM (none: an empty bus, so a station without the real
// driver fails at its first device rather than pass on a simulation). Every
// call is journaled; OSTREL_GPIB_JOURNAL names a file the journal is also
// appended to (JSON lines).
#ifdef __cplusplus
extern "C" {
#endif

#define OSTREL_GPIB_EXPORT __attribute__((visibility("default")))

// The driver's calls. Status, error and count of the calling thread's last
// call come from ThreadIbsta, ThreadIberr and ThreadIbcntl.
OSTREL_GPIB_EXPORT int ibdev(int board, int pad, int sad, int timeoutCode, int eot, int eos);
OSTREL_GPIB_EXPORT int ibclr(int ud);
OSTREL_GPIB_EXPORT int ibwrt(int ud, const void* data, long count);
OSTREL_GPIB_EXPORT int ibrd(int ud, void* buffer, long count);
OSTREL_GPIB_EXPORT int ibtrg(int ud);
OSTREL_GPIB_EXPORT int ibrdfA(int ud, const char* path);
OSTREL_GPIB_EXPORT int ibwrtfA(int ud, const char* path);
OSTREL_GPIB_EXPORT int ibonl(int ud, int online);
OSTREL_GPIB_EXPORT int ThreadIbsta(void);
OSTREL_GPIB_EXPORT int ThreadIberr(void);
OSTREL_GPIB_EXPORT long ThreadIbcntl(void);

// The simulation's test interface.
// Forgets the instruments, the handles (numbering starts again at 32) and the
// journal: the bus is empty.
OSTREL_GPIB_EXPORT void OstrelGpibSim_Reset(void);
// Replaces the instruments with those of a rules text (JSON); 1 on success,
// 0 with the reason in OstrelGpibSim_LastError.
OSTREL_GPIB_EXPORT int OstrelGpibSim_LoadRules(const char* json);
OSTREL_GPIB_EXPORT const char* OstrelGpibSim_LastError(void);
// Copies the journal (JSON lines) into `buffer` (up to size - 1 bytes and a
// terminating zero); returns the journal's whole length.
OSTREL_GPIB_EXPORT long OstrelGpibSim_Journal(char* buffer, long size);

#ifdef __cplusplus
}
#endif
