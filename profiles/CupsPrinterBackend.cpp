// Raw print jobs through the print scheduler (CUPS): the destination by name,
// one job with one raw document whose bytes pass unfiltered to the device.
#include "profiles/Printer.h"

#include <cups/cups.h>

namespace {

class CupsPrinterBackend : public PrinterBackend {
public:
    ~CupsPrinterBackend() override { closePrinter(); }
    CupsPrinterBackend() = default;
    CupsPrinterBackend(const CupsPrinterBackend&) = delete;
    CupsPrinterBackend& operator=(const CupsPrinterBackend&) = delete;

    bool openPrinter(const std::string& name) override {
        closePrinter();
        // An empty name finds the user's default destination.
        dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
        if (dest_ == nullptr) {
            error_ = cupsLastError();
            return false;
        }
        return true;
    }

    void closePrinter() override {
        if (dest_ != nullptr) {
            cupsFreeDests(1, dest_);
            dest_ = nullptr;
        }
    }

    int createJob(const std::string& title) override {
        if (dest_ == nullptr) {
            error_ = IPP_STATUS_ERROR_NOT_FOUND;
            return 0;
        }
        const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, dest_->name, title.c_str(), 0, nullptr);
        if (job == 0) {
            error_ = cupsLastError();
        }
        return job;
    }

    bool startDocument(int job, const std::string& documentName) override {
        return httpSucceeded(
            cupsStartDocument(CUPS_HTTP_DEFAULT, dest_->name, job, documentName.c_str(), CUPS_FORMAT_RAW, 1));
    }

    // The scheduler has no pages for raw data.
    bool startPage() override { return true; }
    bool endPage() override { return true; }

    bool write(std::string_view bytes) override {
        if (bytes.empty()) {
            return true;
        }
        return httpSucceeded(cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()));
    }

    bool finishDocument() override {
        const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, dest_->name);
        if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
            error_ = status;
            return false;
        }
        return true;
    }

    void cancelJob(int job) override { cupsCancelJob2(CUPS_HTTP_DEFAULT, dest_->name, job, 0); }

    int lastError() const override { return error_; }

private:
    bool httpSucceeded(http_status_t status) {
        if (status == HTTP_STATUS_CONTINUE) {
            return true;
        }
        // A broken connection may leave no IPP status behind: then the HTTP
        // status is the best code there is.
        error_ = cupsLastError();
        if (error_ == IPP_STATUS_OK) {
            error_ = status;
        }
        return false;
    }

    cups_dest_t* dest_ = nullptr;
    int error_ = 0;
};

} // namespace

std::unique_ptr<PrinterBackend> makeCupsPrinterBackend() {
    return std::make_unique<CupsPrinterBackend>();
}
