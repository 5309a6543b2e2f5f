// The console front end of the station host: arguments, the listener that
// answers on a terminal or by policy, and the commands.
#include "stationhost/console/ConsoleHost.h"

#include "core/TestManager.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "stationhost/session/StationSession.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace stationhost {

namespace {

// Set by SIGINT, SIGTERM or requestConsoleStop and read by ask, pump and the headless prompt;
// headless clears it after a run, so a stop ends only that run.
std::atomic<bool> stopAsked{false};

extern "C" void onStopSignal(int) {
    stopAsked.store(true);
}

// How long the components may take to be built before the console gives up.
constexpr int buildTimeoutMs = 120000;
// The step of every wait, so a stop request is seen within about a tenth of a second, both at a
// prompt and while pumping messages.
constexpr int pollStepMs = 100;

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += platform::formatC("\\u%04x", c);
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// JSON has no NaN or infinity, so those become null; 17 significant digits are enough to read any
// double back exactly.
std::string jsonNumber(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    return platform::formatC("%.17g", value);
}

// Compares byte by byte through tolower; the cast to unsigned char keeps bytes above 0x7F from
// reaching tolower as negative values.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The listener of a console: answers by policy or on the terminal, prints
// what the station says.
class ConsoleListener : public HostListener {
public:
    // Keeps references to options and streams, which runConsole holds for the whole life of the
    // listener.
    ConsoleListener(const ConsoleOptions& options, ConsoleStreams& streams)
        : options_(options), io_(streams) {}

    // Set after construction because the session needs the listener first; until it is set, refuse
    // cannot stop a run.
    void attach(StationSession* session) { session_ = session; }

    // Set when a question could not be answered (no terminal, no policy).
    const std::string& unanswered() const { return unanswered_; }
    bool ended() const { return ended_; }
    bool started() const { return started_; }

    // A yes or no policy answers without asking and notes the answer. Otherwise the terminal is
    // asked, and only a reply starting with y, Y or 1 counts as yes, so an empty line, end of
    // input or a stop during the prompt all mean no. Without a terminal the question is refused,
    // which also stops the session.
    int askQuestion(const Question& question) override {
        endProgressLine();
        const std::string text = question.text.empty()
                                     ? platform::formatC("Question %d of the test", question.code)
                                     : question.text;
        if (options_.answer == ConsoleOptions::Answer::Yes || options_.answer == ConsoleOptions::Answer::No) {
            const int answer = options_.answer == ConsoleOptions::Answer::Yes ? answerYes : answerNo;
            note("question: " + text + " -> " + (answer == answerYes ? "yes" : "no"));
            return answer;
        }
        std::string line;
        if (!ask(text + " [y/n] ", line)) {
            return refuse(text);
        }
        return !line.empty() && (line[0] == 'y' || line[0] == 'Y' || line[0] == '1') ? answerYes : answerNo;
    }

    // Uses the same policy as askQuestion, but here only y or Y accepts, not 1. An accepted
    // override then asks for an operator name and falls back to operatorName() when none is given;
    // without a terminal, refuse runs and the default OverrideAnswer is returned.
    OverrideAnswer askOverride(const OverrideQuestion& question) override {
        endProgressLine();
        const std::string text = platform::formatC(
            "Override failed result '%s' = %s %s (limits %s .. %s)?", question.name.c_str(),
            question.value.c_str(), question.units.c_str(), question.low.c_str(), question.high.c_str());
        OverrideAnswer answer;
        if (options_.answer == ConsoleOptions::Answer::Yes || options_.answer == ConsoleOptions::Answer::No) {
            answer.accept = options_.answer == ConsoleOptions::Answer::Yes;
            answer.operatorName = operatorName();
            note("override: " + text + " -> " + (answer.accept ? "yes" : "no"));
            return answer;
        }
        std::string line;
        if (!ask(text + " [y/n] ", line)) {
            refuse(text);
            return answer;
        }
        answer.accept = !line.empty() && (line[0] == 'y' || line[0] == 'Y');
        if (answer.accept) {
            std::string name;
            if (ask("Operator name: ", name) && !name.empty()) {
                answer.operatorName = name;
            } else {
                answer.operatorName = operatorName();
            }
        }
        return answer;
    }

    // On an interactive console without JSON, the status redraws one line in place; otherwise each
    // non-empty status becomes a line of its own, and empty ones are dropped.
    void statusText(const std::string& text) override {
        if (io_.terminal && !options_.json) {
            progressLine(text);
        } else if (!text.empty()) {
            note("status: " + text);
        }
    }

    // Draws a 20-character bar: totalMs 10000 and elapsedMs 2500 give five '#' and fifteen '.',
    // shown as 2.5/10.0 s. Elapsed time past the total keeps the bar full, a total of 0 leaves it
    // empty without dividing, and an End notice clears the line.
    void waitProgress(const WaitProgress& progress) override {
        if (!io_.terminal || options_.json) {
            return;
        }
        if (progress.kind == WaitProgress::Kind::End) {
            endProgressLine();
            return;
        }
        const double total = static_cast<double>(progress.totalMs) / 1000.0;
        const double elapsed = static_cast<double>(progress.elapsedMs) / 1000.0;
        const int width = 20;
        const int filled =
            progress.totalMs > 0 ? static_cast<int>(width * std::min(1.0, elapsed / total)) : 0;
        progressLine(platform::formatC(
            "waiting [%s%s] %.1f/%.1f s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
            std::string(static_cast<std::size_t>(width - filled), '.').c_str(), elapsed, total));
    }

    // Component messages carry their slot number and database ones a [database] tag; any other
    // source is printed bare.
    void operatorMessages(const std::vector<OperatorMessage>& messages) override {
        for (const OperatorMessage& message : messages) {
            if (message.source == OperatorMessage::Source::Component) {
                note(platform::formatC("[component %d] ", message.slot) + message.text);
            } else if (message.source == OperatorMessage::Source::Database) {
                note("[database] " + message.text);
            } else {
                note(message.text);
            }
        }
    }

    void runStarted() override { started_ = true; }

    // ended_ is the condition runProfile waits for; the summary is kept for printResults.
    void runEnded(const RunSummary& summary) override {
        endProgressLine();
        ended_ = true;
        summary_ = summary;
    }

    void report(const ReportInfo& info) override {
        if (info.stage == ReportInfo::Stage::Finished && !info.file.empty()) {
            note("report: " + info.file);
        }
    }

    const RunSummary& summary() const { return summary_; }

    // Human lines go to standard output, or to standard error when standard
    // output carries JSON lines.
    void note(const std::string& line) {
        // Any progress line is cleared first, so the note does not run on from it.
        endProgressLine();
        // Listings keep standard output to themselves.
        const bool listing = options_.command == ConsoleOptions::Command::Components ||
                             options_.command == ConsoleOptions::Command::Profiles;
        (options_.json || listing ? io_.err : io_.out) << line << '\n' << std::flush;
    }

private:
    // Asks on the terminal; false without one. Polls so that a stop request
    // ends the prompt.
    bool ask(const std::string& prompt, std::string& line) {
        if (!io_.terminal) {
            return false;
        }
        io_.out << prompt << std::flush;
        for (;;) {
            if (stopAsked.load()) {
                io_.out << '\n';
                line.clear();
                return true;
            }
            pollfd fd{io_.inFd, POLLIN, 0};
            const int ready = ::poll(&fd, 1, pollStepMs);
            if (ready > 0) {
                break;
            }
        }
        if (!std::getline(io_.in, line)) {
            line.clear();
        }
        return true;
    }

    // Only the first unanswered question is kept and reported. Every call stops the session, so a
    // run cannot wait for an answer no one can give, and the answer returned is always no.
    int refuse(const std::string& text) {
        if (unanswered_.empty()) {
            unanswered_ = text;
            io_.err << "stationhost: the test asked \"" << text
                    << "\" and there is no terminal to ask; give --answer yes|no for an unattended run.\n";
        }
        if (session_ != nullptr) {
            session_->stop();
        }
        return answerNo;
    }

    // Takes TestManager's user first, then the USER environment variable, then "console" when both
    // are empty or unset.
    std::string operatorName() const {
        std::string name;
        TestManager::instance()->getUser(name);
        if (name.empty()) {
            const char* user = std::getenv("USER");
            name = user != nullptr && *user ? user : "console";
        }
        return name;
    }

    // \r and the ANSI erase-to-end-of-line sequence rewrite the current line; progressShown_
    // records whether text is left on it for endProgressLine to wipe.
    void progressLine(const std::string& text) {
        io_.out << "\r\033[K" << text << std::flush;
        progressShown_ = !text.empty();
    }

    void endProgressLine() {
        if (progressShown_) {
            io_.out << "\r\033[K" << std::flush;
            progressShown_ = false;
        }
    }

    const ConsoleOptions& options_;
    ConsoleStreams& io_;
    StationSession* session_ = nullptr;
    std::string unanswered_;
    bool progressShown_ = false;
    bool ended_ = false;
    bool started_ = false;
    RunSummary summary_;
};

// Reports of the framework go to standard error with the program's name.
class ReportToStream {
public:
    // Swaps in a sink while this object lives and keeps the previous one to put back in the
    // destructor; copying is deleted, so it is restored exactly once. err is captured by reference
    // and must outlive the object. The static mutex is shared by every call of this lambda, so
    // lines from several threads never interleave.
    explicit ReportToStream(std::ostream& err)
        : previous_(platform::setReportSink([&err](const std::string& text) {
              static std::mutex mutex;
              std::lock_guard lock(mutex);
              err << "stationhost: " << text << '\n' << std::flush;
          })) {}
    ~ReportToStream() { platform::setReportSink(previous_); }
    ReportToStream(const ReportToStream&) = delete;
    ReportToStream& operator=(const ReportToStream&) = delete;

private:
    platform::ReportSink previous_;
};

// Delivers messages until `done` holds or a stop was asked (then stops a run
// once). False when `timeoutMs` passed first (negative: no limit).
template <class Done> bool pump(StationSession& session, Done done, int timeoutMs, bool& stopSent) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        session.processMessages();
        if (done()) {
            return true;
        }
        if (stopAsked.load() && !stopSent) {
            stopSent = true;
            session.stop();
        }
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= until) {
            return false;
        }
        session.waitForMessages(pollStepMs);
    }
}

// The wait also ends on a stop request, so Ctrl-C during the build does not sit out the 120 s
// timeout; that case is reported as stopped, with exitFailed.
int openStation(StationSession& session, ConsoleListener& listener, ConsoleStreams& io, bool& stopSent) {
    std::string error;
    if (!session.open(error)) {
        io.err << "stationhost: " << error << '\n';
        return exitStationError;
    }
    if (!pump(
            session, [&] { return session.componentsReady() || stopAsked.load(); }, buildTimeoutMs,
            stopSent)) {
        io.err << "stationhost: the components were not built within " << buildTimeoutMs / 1000 << " s.\n";
        return exitStationError;
    }
    if (stopAsked.load()) {
        listener.note("stopped");
        return exitFailed;
    }
    return exitPassed;
}

// Text that strtol reads to the end is used directly as a profile number, and selectProfile judges
// it rather than this function. Anything else is matched, ignoring case, against the descriptions
// of enabled profiles with the first match winning, so "leak test" finds "Leak Test".
int findProfile(StationSession& session, const std::string& wanted, std::string& error) {
    const std::vector<ProfileInfo> list = session.profiles();
    char* end = nullptr;
    const long number = std::strtol(wanted.c_str(), &end, 10);
    if (!wanted.empty() && end != nullptr && *end == '\0') {
        return static_cast<int>(number);
    }
    for (const ProfileInfo& info : list) {
        if (info.enabled && equalsIgnoringCase(info.description, wanted)) {
            return info.number;
        }
    }
    error = "No enabled test profile is called '" + wanted + "' (stationhost profiles lists them).";
    return -1;
}

// Writes one JSON object per line with --json, otherwise fixed-width columns with - for an empty
// class or brick name.
void printComponents(StationSession& session, ConsoleStreams& io, bool json) {
    for (const ComponentInfo& info : session.components()) {
        if (json) {
            io.out << "{\"slot\":" << info.slot << ",\"name\":" << jsonString(info.slotName)
                   << ",\"class\":" << jsonString(info.className)
                   << ",\"brick\":" << jsonString(info.brickName)
                   << ",\"state\":" << jsonString(stateName(info.state)) << "}\n";
        } else {
            io.out << platform::formatC("%2d  %-32s %-36s %-16s %s\n", info.slot, info.slotName.c_str(),
                                        info.className.empty() ? "-" : info.className.c_str(),
                                        info.brickName.empty() ? "-" : info.brickName.c_str(),
                                        stateName(info.state));
        }
    }
}

void printProfiles(StationSession& session, ConsoleStreams& io, bool json) {
    for (const ProfileInfo& info : session.profiles()) {
        if (json) {
            io.out << "{\"number\":" << info.number << ",\"description\":" << jsonString(info.description)
                   << ",\"enabled\":" << (info.enabled ? "true" : "false") << "}\n";
        } else {
            io.out << platform::formatC("%2d  %s\n", info.number,
                                        info.enabled ? info.description.c_str() : "(not enabled)");
        }
    }
}

// DUT numbers are shown from 1 though stored from 0. The summary line always comes last, and in
// JSON it is a separate object with its own passed field.
void printResults(const RunSummary& summary, ConsoleStreams& io, bool json) {
    for (const ResultInfo& result : summary.results) {
        if (json) {
            io.out << "{\"dut\":" << result.dut + 1 << ",\"name\":" << jsonString(result.name)
                   << ",\"value\":" << jsonNumber(result.value) << ",\"units\":" << jsonString(result.units)
                   << ",\"status\":" << jsonString(resultStatusName(result.status))
                   << ",\"passed\":" << (result.passed ? "true" : "false") << "}\n";
        } else {
            io.out << platform::formatC("DUT %d  %-32s %12s %-8s %-18s %s\n", result.dut + 1,
                                        result.name.c_str(), result.valueText.c_str(), result.units.c_str(),
                                        resultStatusName(result.status), result.passed ? "PASS" : "FAIL");
        }
    }
    if (json) {
        io.out << "{\"summary\":{\"results\":" << summary.results.size()
               << ",\"passed\":" << summary.passedCount << ",\"failed\":" << summary.failedCount
               << ",\"aborted\":" << (summary.aborted ? "true" : "false")
               << "},\"passed\":" << (summary.passed ? "true" : "false") << "}\n";
    } else {
        io.out << platform::formatC("%d results: %d passed, %d failed%s. %s\n",
                                    static_cast<int>(summary.results.size()), summary.passedCount,
                                    summary.failedCount, summary.aborted ? ", run aborted" : "",
                                    summary.passed ? "PASSED" : "FAILED");
    }
    io.out << std::flush;
}

// Returns whether any problem was printed, which callers turn into a station-error status.
bool reportProblems(StationSession& session, ConsoleStreams& io) {
    const std::vector<std::string> problems = session.problems();
    for (const std::string& problem : problems) {
        io.err << "stationhost: " << problem << '\n';
    }
    return !problems.empty();
}

// One run of a profile; the exit status by its results.
int runProfile(StationSession& session, ConsoleListener& listener, const ConsoleOptions& options,
               ConsoleStreams& io, bool& stopSent) {
    // The steps go in a fixed order: profile, serial, model, start; any failure before the run is
    // a station error. Only DUT 0 gets the serial and model number.
    std::string error;
    const int number = findProfile(session, options.profile, error);
    if (number < 0 || !session.selectProfile(number, error)) {
        io.err << "stationhost: " << error << '\n';
        return exitStationError;
    }
    if (options.serial && !session.setSerialNumber(0, *options.serial, error)) {
        io.err << "stationhost: " << error << '\n';
        return exitStationError;
    }
    if (options.model) {
        const ModelInfo model = session.setModelNumber(0, *options.model);
        if (!model.ok) {
            io.err << "stationhost: model number '" << *options.model << "': " << model.message << '\n';
            return exitStationError;
        }
        std::string decoded;
        for (const auto& [name, value] : model.fields) {
            // The decoded fields are joined as "name value, name value" into one note line.
            decoded += (decoded.empty() ? "" : ", ") + name + " " + value;
        }
        listener.note("model " + *options.model + ": " + decoded);
    }
    if (!session.start(error)) {
        // Messages queued by the failed start are delivered before the error line, so the listener
        // sees them.
        session.drainMessages();
        io.err << "stationhost: " << error << '\n';
        return exitStationError;
    }
    // Waits without a time limit for runEnded; a stop request only asks the session to stop, so
    // the loop still waits for the run to end.
    pump(
        session, [&] { return listener.ended(); }, -1, stopSent);
    session.drainMessages();
    printResults(listener.summary(), io, options.json);
    // A question that could not be answered makes the run a station error even if every result
    // passed.
    if (!listener.unanswered().empty()) {
        return exitStationError;
    }
    return listener.summary().passed ? exitPassed : exitFailed;
}

// The operator prompt of --headless: one command per line until "quit" or
// the end of the input.
int headless(StationSession& session, ConsoleListener& listener, const ConsoleOptions& options,
             ConsoleStreams& io, bool& stopSent) {
    printComponents(session, io, false);
    reportProblems(session, io);
    io.out << "Commands: components, profiles, select N, serial S, model M, start, buttons, button N, quit\n";
    int status = exitPassed;
    for (;;) {
        if (stopAsked.load()) {
            break;
        }
        io.out << "station> " << std::flush;
        std::string line;
        bool ready = false;
        // Station messages keep flowing while the prompt waits for input; a stop request at the
        // prompt leaves the loop and ends the session.
        while (!stopAsked.load() && !ready) {
            session.processMessages();
            pollfd fd{io.inFd, POLLIN, 0};
            ready = ::poll(&fd, 1, pollStepMs) > 0;
        }
        if (!ready || !std::getline(io.in, line)) {
            break;
        }
        // The first word is the command and everything after the first blank is its argument:
        // "select Leak Test" gives select and "Leak Test".
        const std::string command = line.substr(0, line.find(' '));
        const std::string argument =
            line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        std::string error;
        if (command == "quit" || command == "exit") {
            break;
        } else if (command == "components") {
            printComponents(session, io, false);
        } else if (command == "profiles") {
            printProfiles(session, io, false);
        } else if (command == "select") {
            const int number = findProfile(session, argument, error);
            if (number < 0 || !session.selectProfile(number, error)) {
                io.err << error << '\n';
            }
        } else if (command == "serial") {
            if (!session.setSerialNumber(0, argument, error)) {
                io.err << error << '\n';
            }
        } else if (command == "model") {
            const ModelInfo model = session.setModelNumber(0, argument);
            io.out << (model.ok ? "decoded" : model.message);
            for (const auto& [name, value] : model.fields) {
                io.out << ", " << name << " " << value;
            }
            io.out << '\n';
        } else if (command == "start") {
            if (!session.start(error)) {
                session.drainMessages();
                io.err << error << '\n';
                continue;
            }
            ConsoleListener& l = listener;
            // Waits on running() and not on the listener, since ended_ stays true after the first
            // run.
            pump(
                session, [&] { return !session.running(); }, -1, stopSent);
            printResults(l.summary(), io, options.json);
            // status follows the last run, so the exit status of --headless is that of the final
            // start.
            status = l.summary().passed ? exitPassed : exitFailed;
            // Clearing the stop here makes a Ctrl-C during a run stop only that run; the prompt
            // carries on.
            stopAsked.store(false);
            stopSent = false;
        } else if (command == "buttons") {
            for (const ButtonInfo& button : session.buttons()) {
                io.out << platform::formatC("%2d  %s%s\n", button.number, button.caption.c_str(),
                                            button.enabled ? "" : " (not enabled)");
            }
        } else if (command == "button") {
            int result = 0;
            if (session.runButton(std::atoi(argument.c_str()), result, error)) {
                io.out << "done: " << result << '\n';
            } else {
                io.err << error << '\n';
            }
        } else if (!command.empty()) {
            io.err << "unknown command '" << command << "'\n";
        }
    }
    return status;
}

} // namespace

// Options are reset first. The first argument picks the command, and run also takes the next one
// as PROFILE unless it starts with --. Each later option is accepted only for the commands it
// suits, so --serial after profiles is an unknown argument; help ignores whatever follows.
bool parseConsoleArguments(const std::vector<std::string>& args, ConsoleOptions& options,
                           std::string& error) {
    options = ConsoleOptions{};
    std::size_t i = 0;
    if (args.empty()) {
        error = "no command";
        return false;
    }
    const std::string& first = args[0];
    if (first == "--headless") {
        options.command = ConsoleOptions::Command::Headless;
    } else if (first == "components") {
        options.command = ConsoleOptions::Command::Components;
    } else if (first == "profiles") {
        options.command = ConsoleOptions::Command::Profiles;
    } else if (first == "run") {
        options.command = ConsoleOptions::Command::Run;
        if (args.size() < 2 || args[1].rfind("--", 0) == 0) {
            error = "run needs a PROFILE (a number or a description)";
            return false;
        }
        options.profile = args[1];
        // i points at PROFILE, so the loop's ++i starts after it.
        i = 1;
    } else if (first == "--help" || first == "-h" || first == "help") {
        options.command = ConsoleOptions::Command::Help;
        return true;
    } else {
        error = "unknown command '" + first + "'";
        return false;
    }
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value, or sets error when there is none.
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--serial" && options.command == ConsoleOptions::Command::Run) {
            const std::string* v = value("--serial");
            if (v == nullptr) {
                return false;
            }
            options.serial = *v;
        } else if (arg == "--model" && options.command == ConsoleOptions::Command::Run) {
            const std::string* v = value("--model");
            if (v == nullptr) {
                return false;
            }
            options.model = *v;
        } else if (arg == "--answer" && (options.command == ConsoleOptions::Command::Run ||
                                         options.command == ConsoleOptions::Command::Headless)) {
            const std::string* v = value("--answer");
            if (v == nullptr) {
                return false;
            }
            if (*v == "ask") {
                options.answer = ConsoleOptions::Answer::Ask;
            } else if (*v == "yes") {
                options.answer = ConsoleOptions::Answer::Yes;
            } else if (*v == "no") {
                options.answer = ConsoleOptions::Answer::No;
            } else {
                error = "--answer takes ask, yes or no";
                return false;
            }
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    return true;
}

std::string consoleUsage() {
    return "usage: stationhost                 the station window\n"
           "       stationhost --headless [--answer ask|yes|no]   the station on this console\n"
           "       stationhost components [--json]   the component slots and their state\n"
           "       stationhost profiles [--json]     the test profiles\n"
           "       stationhost run PROFILE [--serial S] [--model M] [--json] [--answer ask|yes|no]\n"
           "exit status: 0 every result passed, 1 a result failed, 2 station or configuration error\n";
}

void requestConsoleStop() {
    stopAsked.store(true);
}

void installConsoleSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a prompt's poll wakes up
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The order matters: reports go to the error stream before anything is built, the session takes
// the listener, and attach closes the loop. shutDown runs on every path once openStation has been
// called.
int runConsole(const ConsoleOptions& options, ConsoleStreams& io) {
    if (options.command == ConsoleOptions::Command::Help) {
        io.out << consoleUsage();
        return exitPassed;
    }
    ReportToStream reports(io.err);
    ConsoleListener listener(options, io);
    StationSession session(listener);
    listener.attach(&session);
    bool stopSent = false;
    int status = openStation(session, listener, io, stopSent);
    if (status != exitPassed) {
        session.shutDown();
        return status;
    }
    switch (options.command) {
    case ConsoleOptions::Command::Components:
        printComponents(session, io, options.json);
        // The listing is still printed when problems exist, but they turn the exit status into a
        // station error.
        status = reportProblems(session, io) ? exitStationError : exitPassed;
        break;
    case ConsoleOptions::Command::Profiles:
        printProfiles(session, io, options.json);
        break;
    case ConsoleOptions::Command::Run:
        if (reportProblems(session, io)) {
            status = exitStationError;
            break;
        }
        status = runProfile(session, listener, options, io, stopSent);
        break;
    case ConsoleOptions::Command::Headless:
        status = headless(session, listener, options, io, stopSent);
        break;
    case ConsoleOptions::Command::Help:
        break;
    }
    session.shutDown();
    return status;
}

int consoleMain(const std::vector<std::string>& args) {
    ConsoleOptions options;
    std::string error;
    if (!parseConsoleArguments(args, options, error)) {
        std::cerr << "stationhost: " << error << '\n' << consoleUsage();
        return exitStationError;
    }
    installConsoleSignalHandlers();
    // Prompts are possible only when standard input is a terminal; otherwise questions need
    // --answer.
    ConsoleStreams io{std::cin, std::cout, std::cerr, STDIN_FILENO, ::isatty(STDIN_FILENO) == 1};
    return runConsole(options, io);
}

} // namespace stationhost
