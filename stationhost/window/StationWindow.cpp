// The station's main window and its answers to the session.
#include "stationhost/window/StationWindow.h"

#include "core/CStringToCStringAssoc.h"
#include "database/Database.h"
#include "stationhost/window/LivePlot.h"
#include "stationhost/window/OperatorDialogs.h"
#include "stationhost/window/ResultsTableModel.h"
#include "stationhost/window/SlotTableModel.h"
#include "stationhost/window/StationStatusBar.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace stationhost {

namespace {

// Shared setup for both tables: clicks select whole rows, cells can't be edited, and the
// row-number header is hidden.
QTableView* makeTable(QAbstractItemModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(20);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// The switch has no default, so Host, and any value outside the listed cases, falls through to
// "station".
const char* sourceTag(const OperatorMessage& message) {
    switch (message.source) {
    case OperatorMessage::Source::Component:
        return "component";
    case OperatorMessage::Source::Profile:
        return "profile";
    case OperatorMessage::Source::Database:
        return "database";
    case OperatorMessage::Source::Host:
        break;
    }
    return "station";
}

} // namespace

// Start and Stop begin disabled. setRunning enables them only after the station is opened, its
// components are ready and a profile is chosen.
StationWindow::StationWindow(QWidget* parent)
    : QMainWindow(parent), slotModel_(new SlotTableModel(this)), resultsModel_(new ResultsTableModel(this)) {
    setWindowTitle(QStringLiteral("Station"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* entry = new QHBoxLayout;
    entry->addWidget(new QLabel(QStringLiteral("Profile:"), central));
    profileBox_ = new QComboBox(central);
    profileBox_->setMinimumWidth(220);
    entry->addWidget(profileBox_, 2);
    entry->addWidget(new QLabel(QStringLiteral("Serial number:"), central));
    serialEdit_ = new QLineEdit(central);
    entry->addWidget(serialEdit_, 1);
    entry->addWidget(new QLabel(QStringLiteral("Model number:"), central));
    modelEdit_ = new QLineEdit(central);
    entry->addWidget(modelEdit_, 2);
    startButton_ = new QPushButton(QStringLiteral("Start"), central);
    stopButton_ = new QPushButton(QStringLiteral("Stop"), central);
    startButton_->setEnabled(false);
    stopButton_->setEnabled(false);
    entry->addWidget(startButton_);
    entry->addWidget(stopButton_);
    verdictLabel_ = new QLabel(central);
    verdictLabel_->setMinimumWidth(90);
    verdictLabel_->setAlignment(Qt::AlignCenter);
    entry->addWidget(verdictLabel_);
    layout->addLayout(entry);

    modelLabel_ = new QLabel(central);
    modelLabel_->setWordWrap(true);
    modelLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(modelLabel_);

    buttonRow_ = new QWidget(central);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttonRow_->setVisible(false);
    layout->addWidget(buttonRow_);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    tabs_ = new QTabWidget(splitter);
    slotView_ = makeTable(slotModel_, tabs_);
    slotView_->setColumnWidth(SlotTableModel::slotColumn, 40);
    slotView_->setColumnWidth(SlotTableModel::nameColumn, 210);
    slotView_->setColumnWidth(SlotTableModel::classColumn, 170);
    slotView_->setColumnWidth(SlotTableModel::brickColumn, 120);
    slotView_->setColumnWidth(SlotTableModel::stateColumn, 100);
    resultsView_ = makeTable(resultsModel_, tabs_);
    resultsView_->setColumnWidth(ResultsTableModel::dutColumn, 40);
    resultsView_->setColumnWidth(ResultsTableModel::nameColumn, 200);
    reportView_ = new QTextBrowser(tabs_);
    logView_ = new QPlainTextEdit(tabs_);
    logView_->setReadOnly(true);
    // Beyond 5000 lines the oldest log lines are dropped, which keeps a long session's log
    // bounded.
    logView_->setMaximumBlockCount(5000);
    tabs_->addTab(slotView_, QStringLiteral("Components"));
    tabs_->addTab(resultsView_, QStringLiteral("Results"));
    tabs_->addTab(reportView_, QStringLiteral("Report"));
    tabs_->addTab(logView_, QStringLiteral("Log"));
    plot_ = new LivePlot(splitter);
    splitter->addWidget(tabs_);
    splitter->addWidget(plot_);
    // The tabs get 3 parts of the width and the live plot 2.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);

    statusBar_ = new StationStatusBar(this);
    setStatusBar(statusBar_);
    resize(1200, 760);

    // activated fires only on the operator's choice, not on setCurrentIndex. This is why
    // fillProfiles can set the box without selecting a profile again. The model number is decoded
    // when editing finishes, for example on Return or when focus leaves the field.
    connect(profileBox_, &QComboBox::activated, this, [this](int index) { profileChosen(index); });
    connect(modelEdit_, &QLineEdit::editingFinished, this, [this] { modelEdited(); });
    connect(startButton_, &QPushButton::clicked, this, [this] { start(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { stop(); });
}

StationWindow::~StationWindow() = default;

// The returned function may run on any thread and only queues work. Both session_ and closing_ are
// checked when the queued call runs on the window's thread, so nothing is delivered after
// closeEvent.
StationSession::Wake StationWindow::waker() {
    // Queued to this window's thread; dropped once the window is gone.
    QPointer<StationWindow> self(this);
    return [self] {
        if (StationWindow* window = self.data()) {
            QMetaObject::invokeMethod(
                window,
                [window] {
                    if (window->session_ != nullptr && !window->closing_) {
                        window->session_->processMessages();
                    }
                },
                Qt::QueuedConnection);
        }
    };
}

void StationWindow::attach(StationSession& session) {
    session_ = &session;
}

// opened_ gates fillProfiles, fillButtons and setRunning. On failure the profiles and buttons stay
// empty and the Log tab is brought forward so the reason is visible.
bool StationWindow::openStation() {
    if (session_ == nullptr) {
        return false;
    }
    std::string error;
    opened_ = session_->open(error);
    if (!opened_) {
        problem(error.empty() ? std::string("The station could not be opened.") : error);
        statusBar_->setStatusText(QString::fromStdString(error));
        tabs_->setCurrentWidget(logView_);
        return false;
    }
    statusBar_->setStatusText(QStringLiteral("Building the components..."));
    fillProfiles();
    fillButtons();
    return true;
}

QString StationWindow::verdict() const {
    return verdictLabel_->text();
}

// ---- Listener -------------------------------------------------------------------

void StationWindow::componentsBuilt(bool allOk, const std::vector<ComponentInfo>& components) {
    // Refilling the profiles here matters. componentsReady may have just become true, and
    // fillProfiles then selects the first profile and enables Start.
    slotModel_->setSlots(components);
    for (const std::string& line : session_->problems()) {
        problem(line);
    }
    statusBar_->setStatusText(allOk ? QStringLiteral("Components ready")
                                    : QStringLiteral("Components built; not every component is ready"));
    fillProfiles();
    fillButtons();
}

// Clears the previous run's results, plot and report before any new data arrives for this run.
void StationWindow::runStarted() {
    setRunning(true);
    resultsModel_->clear();
    plot_->clear();
    reportView_->clear();
    verdictLabel_->setText(QStringLiteral("RUNNING"));
    verdictLabel_->setStyleSheet(QStringLiteral("font-weight: bold; background: #ffeb9c; padding: 4px"));
}

// Aborted takes precedence over passed, so an aborted run shows ABORTED whatever its passed flag.
// PASS and FAIL use the results table's status colours, so the verdict matches the result rows.
void StationWindow::runEnded(const RunSummary& summary) {
    setRunning(false);
    statusBar_->endWait();
    resultsModel_->setResults(summary.results);
    const QString word = summary.aborted  ? QStringLiteral("ABORTED")
                         : summary.passed ? QStringLiteral("PASS")
                                          : QStringLiteral("FAIL");
    const QColor colour = summary.aborted  ? QColor(0xd9, 0xd9, 0xd9)
                          : summary.passed ? ResultsTableModel::statusColour(1)
                                           : ResultsTableModel::statusColour(2);
    verdictLabel_->setText(word);
    verdictLabel_->setStyleSheet(
        QStringLiteral("font-weight: bold; background: %1; padding: 4px").arg(colour.name()));
    statusBar_->setStatusText(
        QStringLiteral("Run ended: %1 passed, %2 failed").arg(summary.passedCount).arg(summary.failedCount));
    tabs_->setCurrentWidget(resultsView_);
}

int StationWindow::askQuestion(const Question& question) {
    // No dialog is opened while the window closes; the question gets answerNo.
    if (closing_) {
        return answerNo;
    }
    QString text = QString::fromStdString(question.text);
    // For this question code the failed DUTs are appended, numbered from one. For example,
    // failedDuts {0, 2} gives "text (DUT 1, DUT 3)".
    if (question.code == 15 && !question.failedDuts.empty()) {
        QStringList duts;
        for (int dut : question.failedDuts) {
            duts << QStringLiteral("DUT %1").arg(dut + 1);
        }
        text = QStringLiteral("%1 (%2)").arg(text, duts.join(QStringLiteral(", ")));
    }
    // A question without any text still gets a yes/no prompt built from its code and parameter.
    if (text.isEmpty()) {
        text = QStringLiteral("The profile asks (code %1, parameter %2). Answer Yes?")
                   .arg(question.code)
                   .arg(static_cast<qlonglong>(question.parameter));
    }
    QuestionDialog dialog(text, this);
    return dialog.ask();
}

// While closing, the default-constructed answer is returned without a dialog. Otherwise the
// operator list comes from the source set by setOperatorSource if there is one, and from the
// database if not. Only a dialog result of 1 counts as accepted.
OverrideAnswer StationWindow::askOverride(const OverrideQuestion& question) {
    OverrideAnswer answer;
    if (closing_) {
        return answer;
    }
    CStringToCStringAssoc operators;
    if (operators_) {
        operators = operators_();
    } else {
        Database::instance()->enumResultOverrideOperators(operators);
    }
    OverrideDialog dialog(question, operators, this);
    answer.accept = dialog.ask() == 1;
    answer.operatorName = dialog.acceptedBy();
    return answer;
}

void StationWindow::statusText(const std::string& text) {
    statusBar_->setStatusText(QString::fromStdString(text));
}

// Maps the three wait events one-to-one onto the status bar. The bar itself ignores an elapsed
// report that comes outside a wait.
void StationWindow::waitProgress(const WaitProgress& progress) {
    switch (progress.kind) {
    case WaitProgress::Kind::Start:
        statusBar_->startWait(progress.totalMs);
        break;
    case WaitProgress::Kind::Elapsed:
        statusBar_->waitElapsed(progress.elapsedMs);
        break;
    case WaitProgress::Kind::End:
        statusBar_->endWait();
        break;
    }
}

void StationWindow::graphData(const GraphData& data) {
    plot_->setGraphs(plotGraphsOf(data));
}

// The UpToGraph stage only updates the status text. The final stage shows the report's HTML, or
// says the file could not be read when no HTML came with it.
void StationWindow::report(const ReportInfo& info) {
    if (info.stage == ReportInfo::Stage::UpToGraph) {
        statusBar_->setStatusText(QStringLiteral("Writing the report..."));
        return;
    }
    if (!info.html.empty()) {
        reportView_->setHtml(QString::fromStdString(info.html));
    } else {
        reportView_->setPlainText(
            QStringLiteral("The report %1 could not be read.").arg(QString::fromStdString(info.file)));
    }
    statusBar_->setStatusText(QStringLiteral("Report: %1").arg(QString::fromStdString(info.file)));
}

// Component messages go both to their slot's row, where the newest shows, and to the log with a
// "[slot N]" prefix. Host messages are skipped here.
void StationWindow::operatorMessages(const std::vector<OperatorMessage>& messages) {
    for (const OperatorMessage& message : messages) {
        if (message.source == OperatorMessage::Source::Component) {
            slotModel_->addMessages(message.slot, {message.text});
            logView_->appendPlainText(
                QStringLiteral("[slot %1] %2").arg(message.slot).arg(QString::fromStdString(message.text)));
        } else if (message.source != OperatorMessage::Source::Host) {
            // The station's own lines come through logLine already.
            logView_->appendPlainText(QStringLiteral("[%1] %2").arg(QString::fromLatin1(sourceTag(message)),
                                                                    QString::fromStdString(message.text)));
        }
    }
}

void StationWindow::logLine(const std::string& line) {
    logView_->appendPlainText(QString::fromStdString(line));
}

// ---- Operator's actions ------------------------------------------------------------

void StationWindow::fillProfiles() {
    // The current selection is read from the session before the box is cleared. After refilling,
    // findData returns -1 if that profile is no longer listed, and setCurrentIndex(-1) then shows
    // no selection.
    const int chosen = session_ != nullptr ? session_->selectedProfile() : -1;
    profileBox_->clear();
    if (session_ == nullptr || !opened_) {
        return;
    }
    for (const ProfileInfo& profile : session_->profiles()) {
        if (profile.enabled) {
            profileBox_->addItem(
                QStringLiteral("%1: %2").arg(profile.number).arg(QString::fromStdString(profile.description)),
                profile.number);
        }
    }
    const int at = profileBox_->findData(chosen);
    profileBox_->setCurrentIndex(at);
    // setCurrentIndex does not emit activated, so profileChosen is called directly. This makes the
    // session actually select the profile.
    if (at < 0 && profileBox_->count() > 0 && session_->componentsReady()) {
        // The first enabled profile is the one a station normally runs.
        profileBox_->setCurrentIndex(0);
        profileChosen(0);
    }
    setRunning(session_->running());
}

// Deleting each button also takes it out of the layout, so the row is rebuilt from scratch.
// Disabled configured buttons are not shown at all.
void StationWindow::fillButtons() {
    for (QPushButton* button : stationButtons_) {
        delete button;
    }
    stationButtons_.clear();
    if (session_ == nullptr || !opened_) {
        return;
    }
    auto* layout = static_cast<QHBoxLayout*>(buttonRow_->layout());
    for (const ButtonInfo& info : session_->buttons()) {
        if (!info.enabled) {
            continue;
        }
        auto* button = new QPushButton(QString::fromStdString(info.caption), buttonRow_);
        const int number = info.number;
        connect(button, &QPushButton::clicked, this, [this, number] { runButton(number); });
        // The stretch stays last. With only the stretch, count is 1 and the first button goes to
        // index 0. With one button, count is 2 and the next goes to index 1. The buttons keep
        // their order and pack to the left.
        layout->insertWidget(layout->count() - 1, button);
        stationButtons_.push_back(button);
    }
    buttonRow_->setVisible(!stationButtons_.empty());
}

// Ignored during a run. A rejected selection clears the box so it does not show a profile the
// session refused. setRunning(false) then re-evaluates Start against the new selection.
void StationWindow::profileChosen(int index) {
    if (session_ == nullptr || index < 0 || session_->running()) {
        return;
    }
    std::string error;
    if (!session_->selectProfile(profileBox_->itemData(index).toInt(), error)) {
        problem(error);
        profileBox_->setCurrentIndex(-1);
    }
    session_->drainMessages();
    setRunning(false);
}

// Decoding needs a selected profile. The decoded fields are shown in one line, while an error is
// shown in red. The stylesheet is reset on success so a previous error colour does not stick.
void StationWindow::modelEdited() {
    if (session_ == nullptr || session_->selectedProfile() < 0) {
        modelLabel_->clear();
        return;
    }
    const std::string model = modelEdit_->text().trimmed().toStdString();
    if (model.empty()) {
        modelLabel_->clear();
        return;
    }
    const ModelInfo decoded = session_->setModelNumber(0, model);
    if (!decoded.ok) {
        modelLabel_->setStyleSheet(QStringLiteral("color: #b00000"));
        modelLabel_->setText(QString::fromStdString(decoded.message));
        return;
    }
    QStringList fields;
    for (const auto& [name, value] : decoded.fields) {
        fields << QStringLiteral("%1: %2").arg(QString::fromStdString(name), QString::fromStdString(value));
    }
    modelLabel_->setStyleSheet(QString());
    modelLabel_->setText(fields.join(QStringLiteral("   ")));
}

// The serial is set first. modelEdited is then called again so the session gets the model field's
// current text even if editingFinished never fired.
void StationWindow::start() {
    if (session_ == nullptr || session_->running()) {
        return;
    }
    std::string error;
    const std::string serial = serialEdit_->text().trimmed().toStdString();
    if (!session_->setSerialNumber(0, serial, error)) {
        problem(error);
        return;
    }
    modelEdited();
    if (!session_->start(error)) {
        problem(error);
        session_->drainMessages();
        return;
    }
    // Start is pressed once per run: it stays off until the run has ended.
    startButton_->setEnabled(false);
    stopButton_->setEnabled(true);
}

// The status text only announces the stop; runEnded later replaces it and restores the buttons.
void StationWindow::stop() {
    if (session_ != nullptr) {
        session_->stop();
        statusBar_->setStatusText(QStringLiteral("Stopping..."));
    }
}

void StationWindow::runButton(int number) {
    int result = 0;
    std::string error;
    if (!session_->runButton(number, result, error)) {
        problem(error);
    }
    session_->drainMessages();
}

// Empty texts are dropped, so callers can pass an error string that was never filled.
void StationWindow::problem(const std::string& text) {
    if (text.empty()) {
        return;
    }
    logView_->appendPlainText(QString::fromStdString(text));
    statusBar_->setStatusText(QString::fromStdString(text));
}

// Start requires no run in progress, an opened station, ready components and a selected profile.
// All inputs and the configured buttons are locked while a run is in progress.
void StationWindow::setRunning(bool running) {
    const bool ready = session_ != nullptr && opened_ && session_->componentsReady();
    startButton_->setEnabled(!running && ready && session_->selectedProfile() >= 0);
    stopButton_->setEnabled(running);
    profileBox_->setEnabled(!running);
    serialEdit_->setEnabled(!running);
    modelEdit_->setEnabled(!running);
    for (QPushButton* button : stationButtons_) {
        button->setEnabled(!running);
    }
}

// closing_ is set before shutDown, so questions and queued wakes arriving during the shutdown are
// answered No or dropped instead of opening dialogs.
void StationWindow::closeEvent(QCloseEvent* event) {
    // A run in progress is stopped and the station shut down in order before
    // the window goes; messages still queued are dropped by the session.
    closing_ = true;
    if (session_ != nullptr) {
        session_->shutDown();
    }
    event->accept();
}

} // namespace stationhost
