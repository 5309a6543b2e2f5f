/*
 * A fake communicator and fake pages record what the main window and the application do with them,
 * each action becoming one string appended to a single Journal owned by the test.
 * FakeCommunicator::createPage builds a RecordingPage for index 0, 1 or 2 unless that index is in
 * missingPages, and hands every page the same journal and its own livePages counter. A page raises
 * the counter when built and lowers it when destroyed, so a test can check that the window deleted
 * its pages. The journal and the communicator must outlive every page, because pages keep
 * references to both.
 */
#pragma once
// A communicator and pages that record what the main window and the
// application do with them, in one shared journal.
#include "app/BasePage.h"
#include "hart/BaseCommunicator.h"
#include "platform/MessageTarget.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace apptest {

using Journal = std::vector<std::string>;

class RecordingPage : public BasePage {
public:
    // Counting in the constructor and destructor makes livePages equal the number of pages not yet
    // deleted.
    RecordingPage(int index, int factoryMode, Journal& journal, int& liveCount)
        : BasePage(factoryMode), index_(index), journal_(journal), liveCount_(liveCount) {
        ++liveCount_;
    }
    ~RecordingPage() override { --liveCount_; }

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override {
        BasePage::createWindow(parent, communicator);
        // After the base setup, the page is made a plain child widget of `parent`, so it is laid
        // out inside the window and not shown as a window of its own.
        setParent(parent, Qt::Widget);
        record("create");
    }
    // "activate-hidden" lets a test see that a page was activated before its window was shown.
    void activate() override { record(isVisible() ? "activate" : "activate-hidden"); }
    void commitPage() override { record("commit"); }
    void onCommunicatorNotify(unsigned wParam) override { record("notify " + std::to_string(wParam)); }
    void applyTranslatedTexts() override { record("texts"); }

    int index() const { return index_; }

private:
    // Entries look like "page2 commit", which entriesStartingWith can filter by page.
    void record(const std::string& what) { journal_.push_back("page" + std::to_string(index_) + " " + what); }

    int index_;
    Journal& journal_;
    int& liveCount_;
};

class FakeCommunicator : public BaseCommunicator {
public:
    explicit FakeCommunicator(Journal& journal) : journal_(journal) {}

    void initialize() override { journal_.push_back("initialize"); }
    int start() override {
        // The entry records whether a main window was already registered when start ran.
        journal_.push_back(platform::mainWindow() ? "start with window" : "start");
        return startResult;
    }
    // The entry includes how many pages were still alive at stop.
    void stop() override { journal_.push_back("stop, live pages " + std::to_string(livePages)); }
    void getInterfaceName(std::string& text) override { text += "Fake HART"; }
    // Every call is recorded, including those that return nullptr: indices outside 0..2 and
    // indices listed in missingPages. The caller owns any page returned.
    BasePage* createPage(int index, int factoryMode) override {
        journal_.push_back("createPage " + std::to_string(index) + " " + std::to_string(factoryMode));
        if (index < 0 || index > 2 || missingPages.count(index))
            return nullptr;
        return new RecordingPage(index, factoryMode, journal_, livePages);
    }

    // By default start reports success with 1; tests may set another result.
    int startResult = 1;
    std::set<int> missingPages;
    int livePages = 0;

private:
    Journal& journal_;
};

// Entries of `journal` that start with `prefix`, in order.
inline Journal entriesStartingWith(const Journal& journal, const std::string& prefix) {
    Journal out;
    for (const std::string& entry : journal)
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry);
    return out;
}

} // namespace apptest
