// The communicators' hooks into the program with windows.
#include "hart/CommunicatorHooks.h"

#include <mutex>

namespace communicator_hooks {
namespace {

// One mutex guards all five slots below; the setters and the readers take it only long enough to
// swap or copy a slot.
std::mutex hookMutex;
std::span<const PageEntry> pages;
ProgressFactory progressFactory;
TextLookup textLookup;
LinkStateReport linkStateReport;
PortStatusReport portStatusReport;

// Moves the old hook out before moving the new one in, so the caller gets back exactly what was
// installed and can restore it later.
template <typename Hook> Hook exchange(Hook& slot, Hook hook) {
    std::lock_guard lock(hookMutex);
    Hook previous = std::move(slot);
    slot = std::move(hook);
    return previous;
}

// Returns a copy, so callers run the hook after the lock is released: a hook that installs or
// reports through this namespace does not block on the non-recursive mutex, and a concurrent
// setter cannot destroy the copy being called.
template <typename Hook> Hook current(const Hook& slot) {
    std::lock_guard lock(hookMutex);
    return slot;
}

} // namespace

std::span<const PageEntry> setPageTable(std::span<const PageEntry> table) {
    return exchange(pages, table);
}

ProgressFactory setConnectProgress(ProgressFactory factory) {
    return exchange(progressFactory, std::move(factory));
}

TextLookup setTextLookup(TextLookup lookup) {
    return exchange(textLookup, std::move(lookup));
}

LinkStateReport setLinkStateReport(LinkStateReport report) {
    return exchange(linkStateReport, std::move(report));
}

PortStatusReport setPortStatusReport(PortStatusReport report) {
    return exchange(portStatusReport, std::move(report));
}

void reportLinkState(bool answered) {
    if (const LinkStateReport report = current(linkStateReport)) {
        report(answered);
    }
}

void reportPortStatus(const std::string& text) {
    if (const PortStatusReport report = current(portStatusReport)) {
        report(text);
    }
}

// Out-of-range indexes and entries without a make function both give nullptr; with a three-entry
// table, -1 and 3 fail. Only the span is copied here, so the entries themselves must still exist.
BasePage* makePage(int index, int factoryMode) {
    const std::span<const PageEntry> table = current(pages);
    if (index < 0 || static_cast<std::size_t>(index) >= table.size() ||
        table[static_cast<std::size_t>(index)].make == nullptr) {
        return nullptr;
    }
    return table[static_cast<std::size_t>(index)].make(factoryMode);
}

std::unique_ptr<ConnectProgress> showConnectProgress() {
    const ProgressFactory factory = current(progressFactory);
    return factory ? factory() : nullptr;
}

// Without a lookup the result is false and `text` is not touched.
bool loadText(unsigned id, std::string& text) {
    const TextLookup lookup = current(textLookup);
    return lookup ? lookup(id, text) : false;
}

} // namespace communicator_hooks
