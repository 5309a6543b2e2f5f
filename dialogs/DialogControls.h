#pragma once
// Small controls for translated dialogs: a coloured text field, and fields and
// buttons that report focus, presses and mouse hovering to their owner as
// posted window messages (the owner is set with setOwner, else the nearest
// enclosing window that takes messages). Colours are 0x00BBGGRR values.
#include "platform/MessageTarget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdint>

// Posted by MessageReflectButton on press and release; second parameter the control id.
inline constexpr std::uint32_t msgReflectButtonDown = 1034;
inline constexpr std::uint32_t msgReflectButtonUp = 1035;
// Posted by MouseClickReflectControl: press and release (first parameter 0
// left, 1 right) and the mouse entering (1) or leaving (0) it.
inline constexpr std::uint32_t msgReflectMouseDown = 1025;
inline constexpr std::uint32_t msgReflectMouseUp = 1026;
inline constexpr std::uint32_t msgReflectHover = 1027;

inline constexpr std::uint32_t colorBlack = 0x000000;
inline constexpr std::uint32_t colorYellow = 0x00FFFF;
inline constexpr std::uint32_t colorRed = 0x0000FF;
inline constexpr std::uint32_t colorGreen = 0x00FF00;

// Where a control's notifications go.
class ReflectTarget {
public:
    void setOwner(platform::MessageTarget* owner) { owner_ = owner; }
    // Posts to the owner, or to the nearest ancestor of `control` that takes messages.
    void post(const QWidget& control, std::uint32_t message, std::uintptr_t wParam,
              std::intptr_t lParam) const;

private:
    platform::MessageTarget* owner_ = nullptr;
};

class ColorableTextBox : public QLabel {
public:
    ColorableTextBox(); // black on yellow
    ColorableTextBox(std::uint32_t textColor, std::uint32_t backgroundColor);

    void foreColor(std::uint32_t color);
    void backColor(std::uint32_t color);
    std::uint32_t getTextColor() const { return textColor; }
    std::uint32_t getBackColor() const { return backgroundColor; }

private:
    void applyColors();

    std::uint32_t textColor;
    std::uint32_t backgroundColor;
};

class FocusReflectEditBox : public QLineEdit, public ReflectTarget {
public:
    // Message posted when the field gains the focus; 0 posts nothing.
    void init(std::uint32_t message) { notifyMessage = message; }
    // Posts the message with the control id as first parameter.
    void OnENSetFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    std::uint32_t notifyMessage = 0;
};

class MessageReflectButton : public QPushButton, public ReflectTarget {
public:
    // A left press posts 1034 once until the release posts 1035; the mouse
    // stays captured in between.
    void OnLButtonDown();
    void OnLButtonUp();
    bool isPressed() const { return pressed; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
};

class MouseClickReflectControl : public ColorableTextBox, public ReflectTarget {
public:
    MouseClickReflectControl(); // red on red, hover colour red

    // Starts the 100 ms hover check.
    void init();
    void OnLButtonDown() { post(*this, msgReflectMouseDown, 0, 0); }
    void OnLButtonUp() { post(*this, msgReflectMouseUp, 0, 0); }
    void OnRButtonDown() { post(*this, msgReflectMouseDown, 1, 0); }
    void OnRButtonUp() { post(*this, msgReflectMouseUp, 1, 0); }
    // One hover check: turns green and posts 1027 (1) when the mouse came
    // over the control, red and 1027 (0) when it left; nothing otherwise.
    void OnTimer();
    std::uint32_t getHoverColor() const { return hoverColor; }
    // Period of the hover check in ms; 0 before init().
    int hoverCheckIntervalMs() const { return hoverTimer.isActive() ? hoverTimer.interval() : 0; }

protected:
    // Whether the window under the mouse cursor is this control.
    virtual bool mouseIsOver() const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::uint32_t hoverColor = colorRed;
    QTimer hoverTimer;
};
