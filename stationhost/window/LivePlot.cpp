// The profile's graphs plotted live with Qt Charts.
#include "stationhost/window/LivePlot.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace stationhost {

// Returns exactly graphCount entries, so entry g always stands for graph g of the data. A graph
// that is absent or has no X points stays a default PlotGraph with an empty title and no series,
// which setGraph draws as an empty chart under its tab's default caption.
std::vector<PlotGraph> plotGraphsOf(const GraphData& data) {
    std::vector<PlotGraph> graphs(LivePlot::graphCount);
    for (int g = 0; g < LivePlot::graphCount; ++g) {
        const GraphData::Graph& source = data.graphs[g];
        if (!source.present || source.x.empty()) {
            continue;
        }
        PlotGraph& graph = graphs[static_cast<std::size_t>(g)];
        graph.title = QStringLiteral("Graph %1").arg(g + 1);
        for (int k = 0; k < LivePlot::seriesPerGraph; ++k) {
            // A negative buffer number means the slot names no Y buffer. Such slots and empty Y
            // buffers give no series, so a series' position in the result need not match its Y
            // slot.
            if (source.yBuffers[k] < 0 || source.y[k].empty()) {
                continue;
            }
            PlotSeries series;
            series.name = QStringLiteral("Buffer %1").arg(source.yBuffers[k]);
            // Both vectors are cut to the shorter length: 100 X points against 80 Y points give 80
            // pairs.
            const std::size_t points = std::min(source.x.size(), source.y[k].size());
            series.x.assign(source.x.begin(), source.x.begin() + static_cast<std::ptrdiff_t>(points));
            series.y.assign(source.y[k].begin(), source.y[k].begin() + static_cast<std::ptrdiff_t>(points));
            graph.series.push_back(std::move(series));
        }
    }
    return graphs;
}

// Each chart is built once with one horizontal and one vertical axis. setGraph depends on
// axes(...).front() finding them. Adding the views as tabs makes the tab widget their parent.
LivePlot::LivePlot(QWidget* parent) : QWidget(parent), tabs_(new QTabWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    for (int g = 0; g < graphCount; ++g) {
        auto* chart = new QChart;
        chart->legend()->setAlignment(Qt::AlignBottom);
        auto* xAxis = new QValueAxis;
        auto* yAxis = new QValueAxis;
        chart->addAxis(xAxis, Qt::AlignBottom);
        chart->addAxis(yAxis, Qt::AlignLeft);
        views_[g] = new QChartView(chart);
        views_[g]->setRenderHint(QPainter::Antialiasing);
        views_[g]->setMinimumSize(240, 160);
        tabs_->addTab(views_[g], QStringLiteral("Graph %1").arg(g + 1));
    }
}

// An index outside 0..graphCount-1 is ignored. Every call rebuilds the chart from scratch, so
// sending the same data again gives the same picture.
void LivePlot::setGraph(int index, const PlotGraph& graph) {
    if (index < 0 || index >= graphCount) {
        return;
    }
    QChart* chart = views_[index]->chart();
    // Drops the previous call's series before the new ones are added.
    chart->removeAllSeries();
    chart->setTitle(graph.title);
    tabs_->setTabText(index, graph.title.isEmpty() ? QStringLiteral("Graph %1").arg(index + 1) : graph.title);
    const auto axesX = chart->axes(Qt::Horizontal);
    const auto axesY = chart->axes(Qt::Vertical);
    double xLow = 0.0, xHigh = 0.0, yLow = 0.0, yHigh = 0.0;
    bool any = false;
    int drawn = 0;
    for (const PlotSeries& data : graph.series) {
        // Only the first seriesPerGraph series are drawn; any further ones in the PlotGraph are
        // ignored.
        if (drawn == seriesPerGraph) {
            break;
        }
        ++drawn;
        auto* series = new QLineSeries;
        series->setName(data.name);
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(data.x.size()));
        for (std::size_t k = 0; k < data.x.size() && k < data.y.size(); ++k) {
            // A non-finite sample cannot be drawn and would spoil the axis ranges.
            if (!std::isfinite(data.x[k]) || !std::isfinite(data.y[k])) {
                continue;
            }
            points.append(QPointF(data.x[k], data.y[k]));
            // The first finite point seeds the range, so the starting zeros never widen it.
            if (!any) {
                xLow = xHigh = data.x[k];
                yLow = yHigh = data.y[k];
                any = true;
            }
            xLow = std::min(xLow, data.x[k]);
            xHigh = std::max(xHigh, data.x[k]);
            yLow = std::min(yLow, data.y[k]);
            yHigh = std::max(yHigh, data.y[k]);
        }
        series->replace(points);
        chart->addSeries(series);
        series->attachAxis(axesX.front());
        series->attachAxis(axesY.front());
    }
    // When no series has a finite point, the axes keep whatever range they had before.
    if (any) {
        // A flat line still gets a visible range.
        const double xPad = xHigh > xLow ? 0.0 : 1.0;
        // Y gets 5% of its span on each side, so 2..12 becomes 1.5..12.5. X gets padding only when
        // it is flat: a single point at x = 3 gives 2..4.
        const double yPad = yHigh > yLow ? (yHigh - yLow) * 0.05 : 1.0;
        axesX.front()->setRange(xLow - xPad, xHigh + xPad);
        axesY.front()->setRange(yLow - yPad, yHigh + yPad);
    }
    // Show the first graph that has something to show.
    if (!graph.series.empty() && views_[tabs_->currentIndex()]->chart()->series().empty()) {
        // An empty PlotGraph never switches tabs, so clear() leaves the current tab as it is.
        tabs_->setCurrentIndex(index);
    }
}

// Entries past graphCount are ignored. With fewer entries than graphCount, the remaining graphs
// keep their current drawing.
void LivePlot::setGraphs(const std::vector<PlotGraph>& graphs) {
    for (int g = 0; g < graphCount && g < static_cast<int>(graphs.size()); ++g) {
        setGraph(g, graphs[static_cast<std::size_t>(g)]);
    }
}

// Removes every series and puts back the default tab captions; the axis ranges stay as they were.
void LivePlot::clear() {
    for (int g = 0; g < graphCount; ++g) {
        setGraph(g, PlotGraph{});
    }
}

// `series` counts in drawing order, which is the order within the PlotGraph, not the Y slot.
int LivePlot::pointCount(int graph, int series) const {
    if (graph < 0 || graph >= graphCount) {
        return 0;
    }
    const auto all = views_[graph]->chart()->series();
    if (series < 0 || series >= all.size()) {
        return 0;
    }
    const auto* line = qobject_cast<const QLineSeries*>(all[series]);
    return line != nullptr ? static_cast<int>(line->count()) : 0;
}

QChart* LivePlot::chart(int graph) const {
    return graph >= 0 && graph < graphCount ? views_[graph]->chart() : nullptr;
}

// A chart counts as shown when it holds a series, even one whose points were all non-finite and
// dropped.
int LivePlot::graphsShown() const {
    int shown = 0;
    for (const QChartView* view : views_) {
        shown += view->chart()->series().empty() ? 0 : 1;
    }
    return shown;
}

} // namespace stationhost
