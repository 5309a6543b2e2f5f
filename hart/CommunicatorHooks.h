#pragma once
// What the communicators take from the program with windows: the table of
// setup pages, the connect progress display and the program's own texts.
// transmittertool installs them at start-up (app/TransmitterToolHooks); a
// headless program (hartctl, a test) installs none and gets no pages, a
// silent connect and the English defaults.
#include <functional>
#include <memory>
#include <span>
#include <string>

class BasePage;

// One setup page: its navigation row in the main window and how it is made.
// The table's order is the order of the rows and of createPage's index.
struct PageEntry {
    unsigned textId;     // the row's text in the program's string table, 0: none
    const char* english; // the row's text when the table has none
    bool wrench;         // a settings page (wrench icon) rather than a display (info icon)
    BasePage* (*make)(int factoryMode);
};

// Something shown while the connect sequence runs; gone when destroyed.
class ConnectProgress {
public:
    virtual ~ConnectProgress() = default;
    // After connect attempt `attempt` of `attempts`.
    virtual void attemptDone(int, int) {}
    // Called now and then while the sequence waits between attempts.
    virtual void keepAlive() {}
    // True once the user asked to stop connecting.
    virtual bool cancelled() const { return false; }
};

namespace communicator_hooks {

using ProgressFactory = std::function<std::unique_ptr<ConnectProgress>()>;
using TextLookup = std::function<bool(unsigned id, std::string& text)>;
// Told after every exchange with the transmitter whether it answered.
using LinkStateReport = std::function<void(bool answered)>;
// Told a text while the serial device is missing, an empty text once it is back.
using PortStatusReport = std::function<void(const std::string& text)>;

// Each setter installs its hook (empty: none) and returns the previous one.
// The page table must outlive its use.
std::span<const PageEntry> setPageTable(std::span<const PageEntry> table);
ProgressFactory setConnectProgress(ProgressFactory factory);
TextLookup setTextLookup(TextLookup lookup);
LinkStateReport setLinkStateReport(LinkStateReport report);
PortStatusReport setPortStatusReport(PortStatusReport report);

// The page at `index` for `factoryMode`, or nullptr outside the table.
BasePage* makePage(int index, int factoryMode);
// The progress display for one connect, or nullptr when there is none.
std::unique_ptr<ConnectProgress> showConnectProgress();
// The program's text `id`; false (text unchanged) without a lookup or text.
bool loadText(unsigned id, std::string& text);
// Pass on to the installed reports, when there are any.
void reportLinkState(bool answered);
void reportPortStatus(const std::string& text);

} // namespace communicator_hooks
