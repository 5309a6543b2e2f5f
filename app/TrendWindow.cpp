/*
 * Plots PV, SV and TV against seconds since the first point, reading all three with one dynamic
 * read per timer tick. start() learns the slots' units once, names the lines, and attaches each
 * line to the left axis when its units match PV's and to the right axis otherwise. sample() then
 * appends points, refreshes the status line, writes a log row when a log is open and rescales the
 * axes. The Start button and the log button toggle these two states, and closing the window ends
 * both.
 */
#include "app/TrendWindow.h"

#include "hart/FoundationHARTCommunicator.h"
#include "hart/HartCodes.h"
#include "hart/ProcessValueLog.h"
#include "platform/Report.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const char* const slotNames[3] = {"PV", "SV", "TV"};

std::string unitText(int code) {
    const char* name = HartCodes::unitName(code);
    // A unit code the table does not name still gets a label: the code itself after "units ".
    return name != nullptr ? name : "units " + std::to_string(code);
}

QString chooseCsv(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Log to CSV"), QString(),
                                        QStringLiteral("CSV files (*.csv);;All files (*)"));
}

// The range of the finite y values of `series`, with a little room above and below.
bool valueRange(const std::vector<QLineSeries*>& series, double& low, double& high) {
    low = std::numeric_limits<double>::max();
    high = std::numeric_limits<double>::lowest();
    for (const QLineSeries* line : series) {
        for (const QPointF& point : line->points()) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    // When every series is empty, low stays above high, and the caller keeps the axis as it was.
    if (low > high) {
        return false;
    }
    // A tenth of the span, but never so little that a drift in the last digits fills the height.
    const double room = std::max((high - low) * 0.1, std::max(std::fabs(high) * 0.005, 0.01));
    low -= room;
    high += room;
    return true;
}

} // namespace

TrendWindow::TrendWindow(FoundationHARTCommunicator* communicator, QWidget* parent)
    : QWidget(parent, Qt::Window), communicator_(communicator), chooser_(chooseCsv) {
    setObjectName(QStringLiteral("trendWindow"));
    setWindowTitle(QStringLiteral("Trend"));
    chart_ = new QChart();
    chart_->legend()->setAlignment(Qt::AlignBottom);
    timeAxis_ = new QValueAxis(chart_);
    timeAxis_->setTitleText(QStringLiteral("Time (s)"));
    timeAxis_->setLabelFormat(QStringLiteral("%.0f"));
    leftAxis_ = new QValueAxis(chart_);
    rightAxis_ = new QValueAxis(chart_);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(leftAxis_, Qt::AlignLeft);
    chart_->addAxis(rightAxis_, Qt::AlignRight);
    for (std::size_t i = 0; i < series_.size(); ++i) {
        series_[i] = new QLineSeries(chart_);
        series_[i]->setName(QString::fromLatin1(slotNames[i]));
        chart_->addSeries(series_[i]);
    }
    auto* view = new QChartView(chart_, this);
    view->setObjectName(QStringLiteral("trendChart"));
    view->setRenderHint(QPainter::Antialiasing);

    startButton_ = new QPushButton(QStringLiteral("Start"), this);
    startButton_->setObjectName(QStringLiteral("startButton"));
    connect(startButton_, &QPushButton::clicked, this, [this] {
        if (running()) {
            stop();
        } else {
            start();
        }
    });
    logButton_ = new QPushButton(QStringLiteral("Log to CSV..."), this);
    logButton_->setObjectName(QStringLiteral("logButton"));
    connect(logButton_, &QPushButton::clicked, this, &TrendWindow::onLogClicked);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startButton_);
    buttons->addWidget(logButton_);
    buttons->addWidget(status_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { sample(); });
    resize(720, 440);
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::closeEvent(QCloseEvent* event) {
    stop();
    stopLogging();
    QWidget::closeEvent(event);
}

bool TrendWindow::running() const {
    return timer_->isActive();
}

bool TrendWindow::start(int intervalMs) {
    if (communicator_ == nullptr) {
        return false;
    }
    // The assignments pick the values out of command 3; the units label the axes and the log.
    std::uint8_t units[3] = {};
    if (communicator_->readVariableAssignments() != 1 ||
        communicator_->readVariableUnits(&units[0], &units[1], &units[2]) != 1) {
        status_->setText(QStringLiteral("The transmitter did not answer."));
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        units_[i] = unitText(units[i]);
    }
    unitsKnown_ = true;
    // PV's units on the left; a value in other units on the right.
    leftAxis_->setTitleText(QString::fromStdString(units_[0]));
    rightAxis_->setTitleText(QString());
    for (std::size_t i = 0; i < 3; ++i) {
        QLineSeries* line = series_[i];
        line->setName(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(slotNames[i]),
                                                    QString::fromStdString(units_[i])));
        // start() can run again after a stop, so earlier attachments are removed before the lines
        // are attached anew.
        for (QAbstractAxis* axis : line->attachedAxes()) {
            line->detachAxis(axis);
        }
        // A slot whose units differ from PV's goes on the right axis and names it; with two such
        // slots, the later one's units give the title.
        QValueAxis* axis = units_[i] == units_[0] ? leftAxis_ : rightAxis_;
        if (axis == rightAxis_) {
            rightAxis_->setTitleText(QString::fromStdString(units_[i]));
        }
        line->attachAxis(timeAxis_);
        line->attachAxis(axis);
    }
    // The right axis shows only when some slot was put on it, since its title is set only in that
    // case.
    rightAxis_->setVisible(!rightAxis_->titleText().isEmpty());
    startButton_->setText(QStringLiteral("Stop"));
    timer_->start(intervalMs);
    status_->setText(QString());
    // Takes the first reading now instead of after the first interval.
    sample();
    return true;
}

void TrendWindow::stop() {
    timer_->stop();
    startButton_->setText(QStringLiteral("Start"));
}

bool TrendWindow::sample() {
    if (communicator_ == nullptr) {
        return false;
    }
    communicator_->readDynamicValue(0); // one command 3 carries all three values
    // A failed read adds no point and no log row, and the ticks go on.
    if (communicator_->lastDynamicReadResult() != 1) {
        status_->setText(
            QStringLiteral("No answer at %1").arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first point taken while all lines are empty sets time zero, so a plot starts at 0 s; a
    // later start() keeps the old points and their origin.
    if (series_[0]->count() == 0 && series_[1]->count() == 0 && series_[2]->count() == 0) {
        startMs_ = now;
    }
    const double seconds = static_cast<double>(now - startMs_) / 1000.0;
    double values[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        values[i] = communicator_->cachedDynamicValue(static_cast<int>(i));
        // Non-finite values get no point, yet they still appear in the status line and go to the
        // log.
        if (std::isfinite(values[i])) {
            series_[i]->append(seconds, values[i]);
            // Example: the 601st point removes the oldest one, keeping 600 points per line.
            if (series_[i]->count() > maxPoints) {
                series_[i]->removePoints(0, series_[i]->count() - maxPoints);
            }
        }
    }
    status_->setText(QStringLiteral("PV %1  SV %2  TV %3")
                         .arg(values[0], 0, 'f', 3)
                         .arg(values[1], 0, 'f', 3)
                         .arg(values[2], 0, 'f', 3));
    if (log_) {
        std::string error;
        // A failed write closes the log and tells the user, but the readings continue.
        if (!log_->append(values, error)) {
            stopLogging();
            platform::report("Logging stopped: " + error + ".");
        }
    }
    updateAxes();
    return true;
}

void TrendWindow::updateAxes() {
    double first = std::numeric_limits<double>::max();
    // Times start at 0 s and never go below it, so last can begin at 0; with no points, first
    // stays above last.
    double last = 0.0;
    for (const QLineSeries* line : series_) {
        if (line->count() > 0) {
            first = std::min(first, line->at(0).x());
            last = std::max(last, line->at(line->count() - 1).x());
        }
    }
    if (first > last) {
        return;
    }
    // Keeps the time axis at least 10 s wide: points from 0 to 3 s show a range of 0 to 10 s.
    timeAxis_->setRange(first, std::max(last, first + 10.0));
    timeAxis_->applyNiceNumbers();
    std::vector<QLineSeries*> left;
    std::vector<QLineSeries*> right;
    // The same units rule as in start() splits the lines between the two value axes.
    for (std::size_t i = 0; i < 3; ++i) {
        (units_[i] == units_[0] ? left : right).push_back(series_[i]);
    }
    double low = 0.0;
    double high = 0.0;
    if (valueRange(left, low, high)) {
        leftAxis_->setRange(low, high);
        leftAxis_->applyNiceNumbers();
    }
    if (valueRange(right, low, high)) {
        rightAxis_->setRange(low, high);
        rightAxis_->applyNiceNumbers();
    }
}

bool TrendWindow::startLogging(const std::string& path) {
    // Logging needs the units for the file's header, so without them the readings are started
    // first; if that fails, no file is created.
    if (!unitsKnown_ && !start()) {
        return false;
    }
    std::string error;
    log_ = ProcessValueLog::create(path, units_, error);
    if (!log_) {
        platform::report("Logging did not start: " + error + ".");
        return false;
    }
    logButton_->setText(QStringLiteral("Stop Logging"));
    return true;
}

void TrendWindow::stopLogging() {
    log_.reset();
    logButton_->setText(QStringLiteral("Log to CSV..."));
}

void TrendWindow::onLogClicked() {
    if (logging()) {
        stopLogging();
        return;
    }
    // An empty path means the chooser was cancelled, and nothing changes.
    const QString path = chooser_(this);
    if (!path.isEmpty()) {
        startLogging(path.toStdString());
    }
}
