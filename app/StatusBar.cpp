/*
 * Draws the main window's status bar as three labels side by side (a lamp pixmap, the status text
 * and the interface text), with a separator line along the top. The LED pixmaps are loaded in the
 * constructor, but the labels exist only after create(), so every setter and getter checks its
 * label for null first. The lamp colour always goes through showLed, which records the shown
 * state. setLinkState and the window timer drive the lamp, and each resize lays the panes out
 * again by fixed shares of the width.
 */
#include "app/StatusBar.h"

#include "app/Bitmaps.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace {

constexpr int lampSize = 13;

// Truncates toward zero, so the lamp and status shares can leave a pixel or so of the width to the
// interface pane.
int truncatedShare(int width, double share) {
    return static_cast<int>(width * share);
}

} // namespace

StatusBar::StatusBar() {
    grayLed_ = loadCornerMaskedBitmap("BMP_GRAY_LED", lampSize);
    greenLed_ = loadCornerMaskedBitmap("BMP_GREEN_LED", lampSize);
    redLed_ = loadCornerMaskedBitmap("BMP_RED_LED", lampSize);
}

StatusBar::~StatusBar() = default;

void StatusBar::create(QWidget* parent) {
    setParent(parent);
    setObjectName(QStringLiteral("statusBar"));
    lamp_ = new QLabel(this);
    lamp_->setObjectName(QStringLiteral("lamp"));
    lamp_->setProperty("controlId", lampControlId);
    lamp_->setAlignment(Qt::AlignCenter);
    statusPane_ = new QLabel(this);
    statusPane_->setObjectName(QStringLiteral("statusPane"));
    interfacePane_ = new QLabel(this);
    interfacePane_->setObjectName(QStringLiteral("interfacePane"));
    for (QLabel* pane : {statusPane_, interfacePane_}) {
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->setIndent(3);
        pane->setTextFormat(Qt::PlainText); // status texts may quote what the user typed
    }
    // At least 20 pixels, or the font's line height plus 6 when that is taller; the panes get this
    // height less the 2-pixel top margin.
    const int height = std::max(20, fontMetrics().height() + 6);
    resize(parent ? parent->width() : 0, height);
    showLed(ledGray);
    layoutPanes(width());
    show();
}

void StatusBar::setStatusText(const char* text) {
    if (statusPane_)
        statusPane_->setText(text ? QString::fromUtf8(text) : QString());
}

void StatusBar::setInterfaceText(const std::string& text) {
    if (interfacePane_)
        interfacePane_->setText(QString::fromStdString(text));
}

void StatusBar::setLinkState(int ok) {
    // Only an answer of 1 stops the blink timer. Any other value shows red at once and sets the
    // timer, whose ticks then alternate red and gray.
    if (ok == 1) {
        killWindowTimer(blinkTimerId);
        showLed(ledGreen);
    } else {
        showLed(ledRed);
        setWindowTimer(blinkTimerId, blinkIntervalMs);
    }
}

void StatusBar::onTimer(unsigned id) {
    if (id != blinkTimerId)
        return;
    // Red turns gray, and gray or any other state turns red, so the lamp alternates once per
    // interval.
    showLed(ledState_ != ledRed ? ledRed : ledGray);
}

QString StatusBar::statusText() const {
    return statusPane_ ? statusPane_->text() : QString();
}

QString StatusBar::interfaceText() const {
    return interfacePane_ ? interfacePane_->text() : QString();
}

QRect StatusBar::paneRect(int pane) const {
    const QLabel* panes[] = {lamp_, statusPane_, interfacePane_};
    // Indices 0, 1 and 2 are the lamp, status and interface panes; any other index, or a pane
    // before create(), gives an empty rectangle.
    if (pane < 0 || pane > 2 || !panes[pane])
        return {};
    return panes[pane]->geometry();
}

QPixmap StatusBar::lampPixmap() const {
    return lamp_ ? lamp_->pixmap() : QPixmap();
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    // Before create() there are no labels to place, and a zero width would give every pane zero
    // size; showLed then puts the current pixmap back.
    if (lamp_ && event->size().width() != 0) {
        layoutPanes(event->size().width());
        showLed(ledState_);
    }
    QWidget::resizeEvent(event);
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width(), 0);
}

void StatusBar::showLed(int state) {
    if (!lamp_)
        return;
    switch (state) {
    case ledGreen:
        lamp_->setPixmap(greenLed_);
        break;
    case ledRed:
        lamp_->setPixmap(redLed_);
        break;
    // Unknown states, ledNone included, fall back to gray and are stored as gray, so after this
    // ledState_ holds only gray, green or red.
    default:
        lamp_->setPixmap(grayLed_);
        state = ledGray;
        break;
    }
    ledState_ = state;
}

void StatusBar::layoutPanes(int width) {
    // Lamp 2 %, status text 60 %, interface text the rest (38 %).
    const int lampWidth = truncatedShare(width, 0.02);
    // Example for 800 pixels: the lamp is 16 wide, the status pane 480 wide at x 16, and the
    // interface pane 304 wide at x 496.
    const int statusWidth = truncatedShare(width, 0.6);
    const int top = 2;
    const int height = std::max(0, this->height() - top);
    lamp_->setGeometry(0, top, lampWidth, height);
    statusPane_->setGeometry(lampWidth, top, statusWidth, height);
    interfacePane_->setGeometry(lampWidth + statusWidth, top, std::max(0, width - lampWidth - statusWidth),
                                height);
}
