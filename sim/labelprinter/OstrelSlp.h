#pragma once
// The label printer library's C interface on a simulated printer, and the
// simulation's test interface. The simulated printer needs SLPSETPRINTER
// before it draws, a new label before drawing on it, and fonts it made;
// scripted outcomes override any call. Every call is journaled with its
// arguments and result, one line each.
#ifdef __cplusplus
extern "C" {
#endif

#define OSTREL_SLP_EXPORT __attribute__((visibility("default")))

// Error codes of the simulated printer (SLPGETERRORCODE after a call).
enum {
    OstrelSlpSim_NoError = 0,
    OstrelSlpSim_NotConnected = 1,
    OstrelSlpSim_NoLabel = 2,
    OstrelSlpSim_UnknownFont = 3,
    OstrelSlpSim_BadArgument = 4
};

// The library's calls. Fonts and bitmaps are opaque handles.
OSTREL_SLP_EXPORT int SLPGETERRORCODE(void);
OSTREL_SLP_EXPORT int SLPDRAWBARCODEXY(int x, int y, const char* text);
OSTREL_SLP_EXPORT int SLPDRAWTEXTXY(int x, int y, void* font, const char* text);
OSTREL_SLP_EXPORT int SLPDRAWBITMAP(int x, int y, void* bitmap);
OSTREL_SLP_EXPORT int SLPDRAWLINE(int x1, int y1, int x2, int y2, int thickness);
OSTREL_SLP_EXPORT void* SLPCREATEFONT(const char* face, int points, int attributes);
#ifndef OSTREL_SLP_WITHOUT_DELETEFONT
OSTREL_SLP_EXPORT int SLPDELETEFONT(void* font);
#endif
OSTREL_SLP_EXPORT int SLPNEWLABEL(void);
OSTREL_SLP_EXPORT int SLPPRINTLABEL(int copies);
OSTREL_SLP_EXPORT int SLPDRAWRECTANGLE(int x1, int y1, int x2, int y2, int thickness);
OSTREL_SLP_EXPORT int SLPSETBARCODESTYLE(int symbology, int ratio);
OSTREL_SLP_EXPORT int SLPSETPRINTER(int printerType, const char* port);
OSTREL_SLP_EXPORT int SLPSETLABELTYPE(int labelType, int portrait);
OSTREL_SLP_EXPORT int SLPGETLABELHEIGHT(void);
OSTREL_SLP_EXPORT int SLPGETLABELWIDTH(void);
OSTREL_SLP_EXPORT int SLPGETTEXTWIDTH(void* font, const char* text);

// The simulation's test interface.
// A printer just switched on: not connected, no label, no fonts, nothing
// scripted, an empty journal.
OSTREL_SLP_EXPORT void OstrelSlpSim_Reset(void);
// The next call of `call` (its name, e.g. "SLPPRINTLABEL") returns `result`
// (for SLPCREATEFONT: 0 a null font, else a new font) and leaves `errorCode`
// for SLPGETERRORCODE, whatever the printer's state. Queued per call.
OSTREL_SLP_EXPORT void OstrelSlpSim_Script(const char* call, int result, int errorCode);
// Copies the journal (one line per call: NAME(arguments) = result) into
// `buffer` (up to size - 1 bytes and a terminating zero); returns the
// journal's whole length.
OSTREL_SLP_EXPORT long OstrelSlpSim_Journal(char* buffer, long size);
// Labels printed since the reset (copies counted).
OSTREL_SLP_EXPORT int OstrelSlpSim_PrintedLabels(void);

#ifdef __cplusplus
}
#endif
