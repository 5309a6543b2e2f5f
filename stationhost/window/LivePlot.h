#pragma once
// The profile's graphs plotted live: up to three charts, each an X buffer
// against up to four Y buffers, redrawn whenever the profile has new data.
#include "stationhost/session/HostListener.h"

#include <QString>
#include <QWidget>

#include <vector>

class QChart;
class QChartView;
class QTabWidget;

namespace stationhost {

struct PlotSeries {
    QString name;
    std::vector<double> x;
    std::vector<double> y;
};

struct PlotGraph {
    QString title;
    std::vector<PlotSeries> series; // empty: nothing to draw
};

// The three graphs of the profile's graph data: a graph without X points has
// no series; each Y buffer the graph names gives a series with as many points
// as the shorter of X and Y.
std::vector<PlotGraph> plotGraphsOf(const GraphData& data);

class LivePlot : public QWidget {
public:
    static constexpr int graphCount = 3;
    static constexpr int seriesPerGraph = 4;

    explicit LivePlot(QWidget* parent = nullptr);

    // Redraws graph `index` (0..2) with the given series; others stay.
    void setGraph(int index, const PlotGraph& graph);
    void setGraphs(const std::vector<PlotGraph>& graphs);
    void clear();

    // What is drawn, for tests and the window's status: points of one series
    // (0 for a series not drawn), and the chart of a graph.
    int pointCount(int graph, int series) const;
    QChart* chart(int graph) const;
    // The number of graphs holding any series.
    int graphsShown() const;

private:
    QTabWidget* tabs_;
    QChartView* views_[graphCount];
};

} // namespace stationhost
