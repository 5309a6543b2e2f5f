#pragma once
// Raw text printing: lines of bytes sent unchanged to a named printer as one
// print job, over a small backend (the print system by default).
#include "core/CObject.h"
#include "core/Types.h"

#include <memory>
#include <string>
#include <string_view>

// The steps of one raw print job on a print system. Every step answers true
// on success; lastError() gives the print system's code of the last failure.
class PrinterBackend {
public:
    virtual ~PrinterBackend() = default;

    // Finds the named destination and keeps it until closePrinter().
    virtual bool openPrinter(const std::string& name) = 0;
    virtual void closePrinter() = 0;
    // Creates a job on the open destination: its number, or 0 on failure.
    virtual int createJob(const std::string& title) = 0;
    // Starts the job's one raw document.
    virtual bool startDocument(int job, const std::string& documentName) = 0;
    virtual bool startPage() = 0;
    virtual bool write(std::string_view bytes) = 0;
    virtual bool endPage() = 0;
    // Finishes the document; the job prints once this succeeded.
    virtual bool finishDocument() = 0;
    // Withdraws a job so that nothing of it prints.
    virtual void cancelJob(int job) = 0;
    virtual int lastError() const = 0;
};

// The print system's backend (raw jobs through the local print scheduler, or
// the one CUPS_SERVER names).
std::unique_ptr<PrinterBackend> makeCupsPrinterBackend();

class Printer : public CObject {
public:
    // The document name every job carries.
    static constexpr const char* documentName = "OstrelTest_RawPrinter";

    Printer();
    explicit Printer(std::unique_ptr<PrinterBackend> backend);
    ~Printer() override;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Opens the named printer unless one is open; 1 when a printer is open.
    int init(const std::string& printerName);
    // Prints the lines' bytes as they are (no line ends added) as one job;
    // 1 when the job was handed over whole. A job that failed part way is
    // cancelled, so nothing of it prints.
    int sendStrings(const CStringArray* lines);
    void close();
    void getMessage(std::string& text) const { text = message_; }

private:
    std::unique_ptr<PrinterBackend> backend_;
    bool open_ = false;
    std::string message_;
    std::string printerName_;
};
