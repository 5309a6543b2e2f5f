#include "hart/BaseCommunicator.h"

#include "hart/CommunicatorThreadContext.h"
#include "platform/Event.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <dlfcn.h>
#include <stdexcept>
#include <system_error>

BaseCommunicator::BaseCommunicator() : context_(std::make_shared<CommunicatorThreadContext>()) {}

BaseCommunicator::~BaseCommunicator() {
    // A std::thread may not be destroyed while it runs: end it (or let it go)
    // with the same rules as stop().
    endThread();
}

void BaseCommunicator::initialize() {}

int BaseCommunicator::start() {
    if (threadRoutine_ == nullptr) {
        return 1;
    }
    if (thread_.joinable()) {
        // One communications thread at a time.
        return 1;
    }
    // A stop signal left over from a thread that had to be let go must not
    // end the new one at once.
    if (std::shared_ptr<platform::Event> stopEvent =
            context_->event(CommunicatorThreadContext::stopEventIndex)) {
        stopEvent->reset();
    }
    std::shared_ptr<CommunicatorThreadContext> context = context_;
    ThreadRoutine routine = threadRoutine_;
    try {
        thread_ = createThread([context, routine] { context->markFinished(routine(*context)); });
    } catch (const std::system_error& e) {
        errorText_ = platform::formatC(threadStartFailedText, e.code().value());
        platform::report(errorText_);
        return 0;
    }
    return 1;
}

std::thread BaseCommunicator::createThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

void BaseCommunicator::stop() {
    if (thread_.joinable()) {
        if (context_->event(CommunicatorThreadContext::stopEventIndex)) {
            endThread();
        } else if (context_->waitFinished(0)) {
            // Nothing can tell it to stop, but a routine that returned by
            // itself is collected here.
            thread_.join();
        }
    }
    if (library_ != nullptr) {
        dlclose(library_);
        library_ = nullptr;
    }
}

void BaseCommunicator::endThread() {
    if (!thread_.joinable()) {
        return;
    }
    std::shared_ptr<platform::Event> stopEvent = context_->event(CommunicatorThreadContext::stopEventIndex);
    if (stopEvent) {
        stopEvent->set();
    }
    if (context_->waitFinished(stopEvent ? stopTimeoutMs_ : 0)) {
        thread_.join();
        return;
    }
    // A thread cannot be killed safely. Let it go: it keeps only its own
    // reference to the shared block, which posts nothing from now on; the
    // communicator carries on with a fresh block.
    unsigned message = 0;
    platform::MessageTarget* target = context_->notifyTarget(message);
    context_->abandon();
    thread_.detach();
    auto fresh = std::make_shared<CommunicatorThreadContext>();
    fresh->setEvents(context_->events());
    fresh->setNotifyTarget(target, message);
    fresh->setLastCode(context_->lastCode());
    context_ = std::move(fresh);
}

void BaseCommunicator::getInterfaceName(std::string& /*text*/) {}

BasePage* BaseCommunicator::createPage(int /*index*/, int /*factoryMode*/) {
    return nullptr;
}

void BaseCommunicator::signal(std::size_t eventIndex, int code) {
    std::shared_ptr<platform::Event> event = context_->event(eventIndex);
    if (event) {
        context_->setLastCode(code);
        event->set();
    }
}

void BaseCommunicator::signalPrimaryEvent(int code) {
    signal(CommunicatorThreadContext::primaryEventIndex, code);
}

void BaseCommunicator::signalSecondaryEvent(int code) {
    signal(CommunicatorThreadContext::secondaryEventIndex, code);
}

void BaseCommunicator::setAuxiliaryValue(int value) {
    auxValue_ = value;
}

void BaseCommunicator::checkItem(int item) const {
    if (item < 0 || item >= itemCount()) {
        throw std::invalid_argument("communicator data item " + std::to_string(item) + " does not exist");
    }
}

void BaseCommunicator::setItemDouble(int item, double value) {
    checkItem(item);
    items_[static_cast<std::size_t>(item)] = platform::formatC("%01.09f", value);
}

void BaseCommunicator::setItemInt(int item, int value) {
    checkItem(item);
    items_[static_cast<std::size_t>(item)] = platform::formatC("%d", value);
}

void BaseCommunicator::setItemString(int item, const std::string& value) {
    checkItem(item);
    items_[static_cast<std::size_t>(item)] = value;
}

void BaseCommunicator::getItemString(int item, std::string& out) {
    checkItem(item);
    out = items_[static_cast<std::size_t>(item)];
}

int BaseCommunicator::getItemInt(int item) {
    checkItem(item);
    return platform::parseLeadingInt(items_[static_cast<std::size_t>(item)]);
}

double BaseCommunicator::getItemDouble(int item) {
    checkItem(item);
    return platform::parseLeadingDouble(items_[static_cast<std::size_t>(item)]);
}

void BaseCommunicator::setNotifyTarget(platform::MessageTarget* w, unsigned message) {
    context_->setNotifyTarget(w, message);
}

platform::MessageTarget* BaseCommunicator::getNotifyTarget(unsigned& message) {
    return context_->notifyTarget(message);
}

int BaseCommunicator::baseThreadRoutine(CommunicatorThreadContext& context) {
    const CommunicatorThreadContext::EventList held = context.events();
    std::vector<platform::Event*> waitList;
    for (const auto& e : held) {
        if (e) {
            waitList.push_back(e.get());
        }
    }
    if (waitList.size() != held.size() || held.size() <= CommunicatorThreadContext::stopEventIndex) {
        // Without a complete list the thread could never be told to stop.
        return 0;
    }
    for (;;) {
        const int index = platform::waitForAny(waitList, platform::InfiniteWait);
        if (index == static_cast<int>(CommunicatorThreadContext::stopEventIndex)) {
            return 0;
        }
        context.postNotification(static_cast<std::uintptr_t>(index), 0);
    }
}

void BaseCommunicator::setThreadEvents(std::vector<std::shared_ptr<platform::Event>> events) {
    context_->setEvents(std::move(events));
}

void BaseCommunicator::setItemCount(int count) {
    items_.assign(static_cast<std::size_t>(count < 0 ? 0 : count), {});
}

int BaseCommunicator::lastCode() const {
    return context_->lastCode();
}
