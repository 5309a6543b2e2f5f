/*
 * Implements the dialog controls: 0x00BBGGRR colours are turned into label palettes, and mouse,
 * focus and hover events are turned into posted messages through ReflectTarget::post. A reflecting
 * control posts to the owner set on it, or else to the closest ancestor widget that is a
 * MessageTarget; with neither, the message is dropped. MouseClickReflectControl polls the cursor
 * every 100 ms and posts only when the hover state changes.
 */
#include "dialogs/DialogControls.h"

#include "platform/ui/DialogBuilder.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPalette>

namespace {

// The low byte is red: colorRed 0x0000FF gives QColor(255, 0, 0), and colorGreen 0x00FF00 gives
// (0, 255, 0).
QColor fromColorRef(std::uint32_t color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

constexpr int hoverIntervalMs = 100;

} // namespace

void ReflectTarget::post(const QWidget& control, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam) const {
    platform::MessageTarget* target = owner_;
    // The ancestor search runs only when no owner was set, and it stops at the first
    // MessageTarget.
    for (QWidget* w = control.parentWidget(); target == nullptr && w != nullptr; w = w->parentWidget()) {
        target = dynamic_cast<platform::MessageTarget*>(w);
    }
    if (target != nullptr) {
        target->post(message, wParam, lParam);
    }
}

ColorableTextBox::ColorableTextBox() : ColorableTextBox(colorBlack, colorYellow) {}

ColorableTextBox::ColorableTextBox(std::uint32_t textColor, std::uint32_t backgroundColor)
    : textColor(textColor), backgroundColor(backgroundColor) {
    // Without auto-fill the label does not paint its Window colour, so backColor would show no
    // change.
    setAutoFillBackground(true);
    applyColors();
}

void ColorableTextBox::foreColor(std::uint32_t color) {
    textColor = color;
    applyColors();
}

void ColorableTextBox::backColor(std::uint32_t color) {
    backgroundColor = color;
    applyColors();
}

void ColorableTextBox::applyColors() {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, fromColorRef(textColor));
    colors.setColor(QPalette::Window, fromColorRef(backgroundColor));
    setPalette(colors);
    QLabel::update(); // redraw
}

void FocusReflectEditBox::OnENSetFocus() {
    if (notifyMessage != 0) {
        post(*this, notifyMessage, static_cast<std::uintptr_t>(platform::ui::controlId(*this)), 0);
    }
}

void FocusReflectEditBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    OnENSetFocus();
}

void MessageReflectButton::OnLButtonDown() {
    // The pressed flag makes repeated presses post 1034 only once, and a release without a press
    // posts nothing.
    if (pressed) {
        return;
    }
    pressed = true;
    post(*this, msgReflectButtonDown, 0, platform::ui::controlId(*this));
    // Grabbing the mouse lets the release reach this button even after the cursor left it, so 1035
    // follows every 1034.
    grabMouse();
}

void MessageReflectButton::OnLButtonUp() {
    if (!pressed) {
        return;
    }
    pressed = false;
    post(*this, msgReflectButtonUp, 0, platform::ui::controlId(*this));
    releaseMouse();
}

void MessageReflectButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown();
    }
    QPushButton::mousePressEvent(event);
}

void MessageReflectButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonUp();
    }
    QPushButton::mouseReleaseEvent(event);
}

MouseClickReflectControl::MouseClickReflectControl() : ColorableTextBox(colorRed, colorRed) {
    // The timer is only connected here, so no hover checks happen until init starts it.
    QObject::connect(&hoverTimer, &QTimer::timeout, [this] { OnTimer(); });
}

void MouseClickReflectControl::init() {
    hoverTimer.start(hoverIntervalMs);
}

void MouseClickReflectControl::OnTimer() {
    if (mouseIsOver()) {
        // Comparing with the stored hover colour makes it post only on a change; the control
        // starts red, so a first tick with the mouse elsewhere posts nothing.
        if (hoverColor != colorGreen) {
            hoverColor = colorGreen;
            backColor(colorGreen);
            post(*this, msgReflectHover, 1, 0);
        }
    } else if (hoverColor != colorRed) {
        hoverColor = colorRed;
        backColor(colorRed);
        post(*this, msgReflectHover, 0, 0);
    }
}

bool MouseClickReflectControl::mouseIsOver() const {
    return QApplication::widgetAt(QCursor::pos()) == this;
}

void MouseClickReflectControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown();
    } else if (event->button() == Qt::RightButton) {
        OnRButtonDown();
    }
    ColorableTextBox::mousePressEvent(event);
}

void MouseClickReflectControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonUp();
    } else if (event->button() == Qt::RightButton) {
        OnRButtonUp();
    }
    ColorableTextBox::mouseReleaseEvent(event);
}
