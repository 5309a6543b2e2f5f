#pragma once
// The main window's status bar: a link lamp, the status text of the current
// page and the interface text. A red lamp blinks until the link is reported
// good again.
#include "platform/ui/Window.h"

#include <QPixmap>
#include <QWidget>

#include <string>

class QLabel;

class StatusBar : public QWidget, public platform::ui::Window {
    Q_OBJECT
public:
    // Lamp states.
    static constexpr int ledNone = -1;
    static constexpr int ledGray = 0;
    static constexpr int ledGreen = 1;
    static constexpr int ledRed = 2;
    static constexpr unsigned blinkTimerId = 1;
    static constexpr unsigned blinkIntervalMs = 1000;
    static constexpr int lampControlId = 0xFFFF;

    StatusBar();
    ~StatusBar() override;

    // Creates the bar inside `parent` with its three panes and a gray lamp.
    void create(QWidget* parent);
    // Pane 1; null empties it.
    void setStatusText(const char* text);
    // Pane 2.
    void setInterfaceText(const std::string& text);
    // 1: green and steady; anything else: red, blinking once a second.
    void setLinkState(int ok);
    // The blink timer's handler: red and gray take turns.
    void onTimer(unsigned id) override;

    int ledState() const { return ledState_; }
    bool isBlinking() const { return hasWindowTimer(blinkTimerId); }
    QString statusText() const;
    QString interfaceText() const;
    // The pane rectangles as laid out for the current width.
    QRect paneRect(int pane) const;
    // The pixmap the lamp shows now.
    QPixmap lampPixmap() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showLed(int state);
    void layoutPanes(int width);

    QPixmap grayLed_;
    QPixmap greenLed_;
    QPixmap redLed_;
    QLabel* lamp_ = nullptr;
    QLabel* statusPane_ = nullptr;
    QLabel* interfacePane_ = nullptr;
    int ledState_ = ledNone;
};
