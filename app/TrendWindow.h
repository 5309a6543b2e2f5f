#pragma once
// The trend window: PV, SV and TV plotted live while a technician commissions
// a transmitter, read with one command 3 per tick, and logged to CSV on
// request. It sits beside the pages (View menu) and reads through the same
// communicator, on the UI thread like the pages' own updates.
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class FoundationHARTCommunicator;
class ProcessValueLog;
class QChart;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

class TrendWindow : public QWidget {
    Q_OBJECT
public:
    // One reading a second leaves the UI thread free about half the time at
    // 1200 bit/s (a command 3 takes about half a second on the wire).
    static constexpr int defaultIntervalMs = 1000;
    // Ten minutes at one reading a second; older points scroll out.
    static constexpr int maxPoints = 600;

    // Asks for the CSV file to log to; empty when cancelled.
    using FileChooser = std::function<QString(QWidget* parent)>;

    TrendWindow(FoundationHARTCommunicator* communicator, QWidget* parent = nullptr);
    ~TrendWindow() override;

    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // Reads the assignments and units (once, for the axes and the log's
    // header) and starts the ticks; false when the transmitter did not answer.
    bool start(int intervalMs = defaultIntervalMs);
    void stop();
    bool running() const;

    // One reading: reads the values, adds a point to each line and a row to
    // the log; false when the read failed (the status line says so).
    bool sample();

    // Starts logging to `path` (header with the units), or stops it.
    bool startLogging(const std::string& path);
    void stopLogging();
    bool logging() const { return log_ != nullptr; }

    QLineSeries* series(int index) const { return series_[static_cast<std::size_t>(index)]; }
    QChart* chart() const { return chart_; }
    QLabel* statusLine() const { return status_; }

protected:
    // Closing the window ends the readings and the log.
    void closeEvent(QCloseEvent* event) override;

private:
    void onLogClicked();
    void updateAxes();

    FoundationHARTCommunicator* communicator_; // not owned
    QChart* chart_ = nullptr;
    std::array<QLineSeries*, 3> series_{};
    QValueAxis* timeAxis_ = nullptr;
    QValueAxis* leftAxis_ = nullptr;
    QValueAxis* rightAxis_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* logButton_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* timer_ = nullptr;
    std::array<std::string, 3> units_;
    bool unitsKnown_ = false;
    qint64 startMs_ = 0; // when the first point was taken
    std::unique_ptr<ProcessValueLog> log_;
    FileChooser chooser_;
};
