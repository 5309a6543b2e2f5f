// Raw print jobs: the steps of one job in order, each failure named with the
// print system's code, and a job that failed part way withdrawn.
#include "profiles/Printer.h"

#include "core/HostStrings.h"

#include <utility>

namespace {

// Host message numbers.
constexpr unsigned msgStartPageFailed = 186;
constexpr unsigned msgEndDocumentFailed = 187;
constexpr unsigned msgEndPageFailed = 188;
constexpr unsigned msgOpenFailed = 193;
constexpr unsigned msgStartDocumentFailed = 194;
constexpr unsigned msgWriteFailed = 195;
constexpr unsigned msgJobSent = 196;

} // namespace

Printer::Printer() : Printer(makeCupsPrinterBackend()) {}

Printer::Printer(std::unique_ptr<PrinterBackend> backend) : backend_(std::move(backend)) {}

Printer::~Printer() {
    close();
}

int Printer::init(const std::string& printerName) {
    if (!open_) {
        if (backend_->openPrinter(printerName)) {
            open_ = true;
            printerName_ = printerName;
        } else {
            message_ = formatHostMessage(msgOpenFailed, printerName, backend_->lastError());
        }
    }
    return open_ ? 1 : 0;
}

int Printer::sendStrings(const CStringArray* lines) {
    if (!open_) {
        // No destination: nothing to start a document on.
        message_ = formatHostMessage(msgStartDocumentFailed, printerName_, 0);
        return 0;
    }
    const int job = backend_->createJob(documentName);
    if (job == 0) {
        message_ = formatHostMessage(msgStartDocumentFailed, printerName_, backend_->lastError());
        return 0;
    }
    if (!backend_->startDocument(job, documentName)) {
        message_ = formatHostMessage(msgStartDocumentFailed, printerName_, backend_->lastError());
        backend_->cancelJob(job);
        return 0;
    }

    // The first failure names the cause; later steps still run so that the
    // page and the document are always ended once started.
    int result = 1;
    const auto fail = [&](std::string text) {
        if (result == 1) {
            message_ = std::move(text);
        }
        result = 0;
    };
    if (!backend_->startPage()) {
        fail(formatHostMessage(msgStartPageFailed, backend_->lastError()));
    } else {
        if (lines != nullptr) {
            for (const std::string& line : *lines) {
                if (!backend_->write(line)) {
                    fail(formatHostMessage(msgWriteFailed, printerName_, backend_->lastError()));
                    break;
                }
            }
        }
        if (!backend_->endPage()) {
            fail(formatHostMessage(msgEndPageFailed, backend_->lastError()));
        }
    }
    if (!backend_->finishDocument()) {
        fail(formatHostMessage(msgEndDocumentFailed, backend_->lastError()));
    }

    if (result == 1) {
        message_ = formatHostMessage(msgJobSent, job, printerName_);
    } else {
        // Half a report on paper looks like a whole one: withdraw the job.
        backend_->cancelJob(job);
    }
    return result;
}

void Printer::close() {
    if (open_) {
        backend_->closePrinter();
        open_ = false;
    }
}
