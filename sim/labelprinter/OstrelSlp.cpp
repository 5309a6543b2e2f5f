// The simulated label printer behind the label library's calls: connection,
// label and font state, scripted outcomes and the journal of calls.
#include "sim/labelprinter/OstrelSlp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

// A queued result for one call, with the error code SLPGETERRORCODE reports after it.
struct Outcome {
    int result;
    int errorCode;
};

// Font handles are small numbers, never valid addresses.
constexpr std::uintptr_t firstFont = 0x100;

// The library's single printer state. Every exported call, test interface included, holds its
// mutex while touching it.
struct Printer {
    std::mutex mutex;
    bool connected = false;
    bool labelOpen = false;
    // The font handles currently valid. Deleting removes a handle, but nextFont only grows, so a
    // deleted handle is not handed out again before a reset.
    std::set<std::uintptr_t> fonts;
    std::uintptr_t nextFont = firstFont;
    int lastError = OstrelSlpSim_NoError;
    int printed = 0;
    // Per call name, the outcomes still to be returned, oldest first; each matching call consumes
    // one.
    std::map<std::string, std::deque<Outcome>> script;
    std::string journal;

    void reset() {
        connected = false;
        labelOpen = false;
        fonts.clear();
        nextFont = firstFont;
        lastError = OstrelSlpSim_NoError;
        printed = 0;
        script.clear();
        journal.clear();
    }

    // Hands out consecutive numbers: the first font after a reset is 0x100, the next 0x101.
    std::uintptr_t newFont() {
        fonts.insert(nextFont);
        return nextFont++;
    }

    // The scripted outcome of the next `call`, if any (taken off the queue).
    bool scripted(const char* call, Outcome& outcome) {
        auto found = script.find(call);
        // An empty queue counts as no script, so once a call's scripted outcomes are used up it
        // falls back to the simulation.
        if (found == script.end() || found->second.empty()) {
            return false;
        }
        outcome = found->second.front();
        found->second.pop_front();
        return true;
    }
};

Printer& printer() {
    static Printer p;
    return p;
}

// The journal form of a text: quoted without escaping, or the bare word null for a null pointer.
std::string text(const char* value) {
    return value == nullptr ? "null" : "\"" + std::string(value) + "\"";
}

std::string handle(const void* value) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(value));
}

// One call: the scripted outcome, else `simulate` (which sets lastError and
// returns the result); journaled either way.
template <typename Simulate> int call(const char* name, const std::string& arguments, Simulate simulate) {
    // A scripted outcome skips simulate entirely, so no state changes; a scripted SLPNEWLABEL
    // success does not open a label. Each call journals a line such as SLPPRINTLABEL(2) = 1.
    Printer& p = printer();
    std::lock_guard lock(p.mutex);
    Outcome outcome{};
    int result = 0;
    if (p.scripted(name, outcome)) {
        result = outcome.result;
        p.lastError = outcome.errorCode;
    } else {
        p.lastError = OstrelSlpSim_NoError;
        result = simulate(p);
    }
    p.journal += std::string(name) + "(" + arguments + ") = " + std::to_string(result) + "\n";
    return result;
}

// Every simulated failure returns 0 and leaves its reason for SLPGETERRORCODE.
int fail(Printer& p, int errorCode) {
    p.lastError = errorCode;
    return 0;
}

// Drawing needs a connected printer and an open label.
int draw(Printer& p) {
    // Connection is checked first, so a disconnected printer reports NotConnected even with no
    // label open.
    if (!p.connected) {
        return fail(p, OstrelSlpSim_NotConnected);
    }
    if (!p.labelOpen) {
        return fail(p, OstrelSlpSim_NoLabel);
    }
    return 1;
}

int drawText(Printer& p, const void* font, const char* value) {
    if (draw(p) == 0) {
        return 0;
    }
    if (p.fonts.count(reinterpret_cast<std::uintptr_t>(font)) == 0) {
        return fail(p, OstrelSlpSim_UnknownFont);
    }
    // A null text fails, but an empty text is accepted, unlike SLPDRAWBARCODEXY.
    return value != nullptr ? 1 : fail(p, OstrelSlpSim_BadArgument);
}

// Joins the values with commas for the journal: {10, 20} gives "10,20".
std::string numbers(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += (out.empty() ? "" : ",") + std::to_string(v);
    }
    return out;
}

} // namespace

extern "C" {

// Not scriptable and not cleared by reading, so asking twice gives the same code; the question is
// journaled too.
int SLPGETERRORCODE(void) {
    Printer& p = printer();
    std::lock_guard lock(p.mutex);
    p.journal += "SLPGETERRORCODE() = " + std::to_string(p.lastError) + "\n";
    return p.lastError;
}

// Any non-empty port connects the printer; only OstrelSlpSim_Reset disconnects it.
int SLPSETPRINTER(int printerType, const char* port) {
    return call("SLPSETPRINTER", numbers({printerType}) + "," + text(port), [&](Printer& p) {
        if (port == nullptr || *port == '\0') {
            return fail(p, OstrelSlpSim_BadArgument);
        }
        p.connected = true;
        return 1;
    });
}

int SLPSETLABELTYPE(int labelType, int portrait) {
    return call("SLPSETLABELTYPE", numbers({labelType, portrait}),
                [&](Printer& p) { return p.connected ? 1 : fail(p, OstrelSlpSim_NotConnected); });
}

int SLPNEWLABEL(void) {
    return call("SLPNEWLABEL", "", [](Printer& p) {
        if (!p.connected) {
            return fail(p, OstrelSlpSim_NotConnected);
        }
        p.labelOpen = true;
        return 1;
    });
}

int SLPPRINTLABEL(int copies) {
    return call("SLPPRINTLABEL", numbers({copies}), [&](Printer& p) {
        if (draw(p) == 0) {
            return 0;
        }
        // The copy count is checked after the drawing conditions; on that failure the label stays
        // open. A successful print closes it, so SLPNEWLABEL is needed before drawing again.
        if (copies < 1) {
            return fail(p, OstrelSlpSim_BadArgument);
        }
        p.printed += copies;
        p.labelOpen = false;
        return 1;
    });
}

int SLPDRAWTEXTXY(int x, int y, void* font, const char* value) {
    return call("SLPDRAWTEXTXY", numbers({x, y}) + "," + handle(font) + "," + text(value),
                [&](Printer& p) { return drawText(p, font, value); });
}

int SLPDRAWBARCODEXY(int x, int y, const char* value) {
    return call("SLPDRAWBARCODEXY", numbers({x, y}) + "," + text(value), [&](Printer& p) {
        if (draw(p) == 0) {
            return 0;
        }
        return value != nullptr && *value != '\0' ? 1 : fail(p, OstrelSlpSim_BadArgument);
    });
}

int SLPDRAWBITMAP(int x, int y, void* bitmap) {
    return call("SLPDRAWBITMAP", numbers({x, y}) + "," + handle(bitmap), [&](Printer& p) {
        if (draw(p) == 0) {
            return 0;
        }
        return bitmap != nullptr ? 1 : fail(p, OstrelSlpSim_BadArgument);
    });
}

int SLPDRAWLINE(int x1, int y1, int x2, int y2, int thickness) {
    // draw itself serves as the simulation: lines and rectangles need only a connected printer and
    // an open label, and their numbers are not checked.
    return call("SLPDRAWLINE", numbers({x1, y1, x2, y2, thickness}), draw);
}

int SLPDRAWRECTANGLE(int x1, int y1, int x2, int y2, int thickness) {
    return call("SLPDRAWRECTANGLE", numbers({x1, y1, x2, y2, thickness}), draw);
}

int SLPSETBARCODESTYLE(int symbology, int ratio) {
    return call("SLPSETBARCODESTYLE", numbers({symbology, ratio}),
                [](Printer& p) { return p.connected ? 1 : fail(p, OstrelSlpSim_NotConnected); });
}

void* SLPCREATEFONT(const char* face, int points, int attributes) {
    Printer& p = printer();
    std::lock_guard lock(p.mutex);
    Outcome outcome{};
    std::uintptr_t made = 0;
    // A scripted nonzero result hands out a real new handle rather than the scripted number, so
    // drawing with it later works; a scripted zero returns null.
    if (p.scripted("SLPCREATEFONT", outcome)) {
        p.lastError = outcome.errorCode;
        made = outcome.result != 0 ? p.newFont() : 0;
    } else if (face == nullptr || *face == '\0' || points <= 0) {
        p.lastError = OstrelSlpSim_BadArgument;
    } else {
        p.lastError = OstrelSlpSim_NoError;
        made = p.newFont();
    }
    p.journal += "SLPCREATEFONT(" + text(face) + "," + numbers({points, attributes}) +
                 ") = " + std::to_string(made) + "\n";
    return reinterpret_cast<void*>(made);
}

#ifndef OSTREL_SLP_WITHOUT_DELETEFONT
int SLPDELETEFONT(void* font) {
    return call("SLPDELETEFONT", handle(font), [&](Printer& p) {
        // erase returns 1 only for a handle that is still valid, so deleting the same font twice
        // fails with UnknownFont.
        return p.fonts.erase(reinterpret_cast<std::uintptr_t>(font)) == 1 ? 1
                                                                          : fail(p, OstrelSlpSim_UnknownFont);
    });
}
#endif

int SLPGETLABELHEIGHT(void) {
    return call("SLPGETLABELHEIGHT", "",
                [](Printer& p) { return p.connected ? 252 : fail(p, OstrelSlpSim_NotConnected); });
}

int SLPGETLABELWIDTH(void) {
    return call("SLPGETLABELWIDTH", "",
                [](Printer& p) { return p.connected ? 624 : fail(p, OstrelSlpSim_NotConnected); });
}

int SLPGETTEXTWIDTH(void* font, const char* value) {
    return call("SLPGETTEXTWIDTH", handle(font) + "," + text(value), [&](Printer& p) {
        // Needs a known font but no connection; the width is 12 per byte, so "AB" gives 24.
        if (p.fonts.count(reinterpret_cast<std::uintptr_t>(font)) == 0) {
            return fail(p, OstrelSlpSim_UnknownFont);
        }
        return value != nullptr ? static_cast<int>(std::strlen(value)) * 12
                                : fail(p, OstrelSlpSim_BadArgument);
    });
}

void OstrelSlpSim_Reset(void) {
    Printer& p = printer();
    std::lock_guard lock(p.mutex);
    // Also drops all scripted outcomes and the journal, besides the printer state.
    p.reset();
}

void OstrelSlpSim_Script(const char* name, int result, int errorCode) {
    Printer& p = printer();
    std::lock_guard lock(p.mutex);
    // A null name is queued under an empty name.
    p.script[name != nullptr ? name : ""].push_back(Outcome{result, errorCode});
}

long OstrelSlpSim_Journal(char* buffer, long size) {
    Printer& p = printer();
    std::lock_guard lock(p.mutex);
    if (buffer != nullptr && size > 0) {
        const std::size_t n = std::min(p.journal.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, p.journal.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<long>(p.journal.size());
}

int OstrelSlpSim_PrintedLabels(void) {
    Printer& p = printer();
    std::lock_guard lock(p.mutex);
    // The sum of the copies of every successful SLPPRINTLABEL since the last reset.
    return p.printed;
}

} // extern "C"
