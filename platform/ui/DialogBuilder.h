#pragma once
// Turns a dialog template into child widgets of a dialog: positions and sizes
// converted from dialog units with the dialog font, style flags applied, each
// control tagged with its id so code finds it the way the template names it.
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"

#include <QWidget>

#include <map>
#include <string>

namespace platform::ui {

// Push buttons with these ids end a QDialog through its (virtual) accept()
// and reject(), the way OK and Cancel do whatever their caption says.
inline constexpr int okButtonId = 1;
inline constexpr int cancelButtonId = 2;

// Dynamic property carrying a control's id.
inline constexpr const char* controlIdProperty = "controlId";
// Dynamic property set on combo and list boxes whose template asks for sorted
// entries; item helpers read it to insert at the sorted position.
inline constexpr const char* sortedItemsProperty = "sortedItems";

// Widgets a dialog class already owns (members) that stand for template
// controls; the builder places and styles them instead of creating new ones.
class ControlBinder {
public:
    void bind(int id, QWidget& widget) { bound_[id] = &widget; }
    QWidget* boundWidget(int id) const;

private:
    std::map<int, QWidget*> bound_;
};

class DialogBuilder {
public:
    // Sets the dialog's font, size and (for a top-level window) caption and
    // frame, then creates or places every control. False with `error` set
    // when a bound widget does not fit its control's kind; the dialog may then
    // hold some of the controls.
    static bool build(const DialogTemplate& dialogTemplate, QWidget& dialog, const ControlBinder& binder,
                      std::string& error);
};

// The direct child control of `dialog` with that id, or nullptr.
QWidget* findControl(const QWidget& dialog, int id);
template <class Widget> Widget* findControlAs(const QWidget& dialog, int id) {
    return qobject_cast<Widget*>(findControl(dialog, id));
}
// The id a control was built with; staticControlId when it has none.
int controlId(const QWidget& control);

// A control's text, whatever kind of control it is: label, button, group
// box caption, line or multi-line edit, editable combo text. False when the
// control has no text to set.
bool setControlText(QWidget& control, const std::string& text);
std::string controlText(const QWidget& control);

// The dialog-unit base of a built dialog (zero before it was built).
DialogUnits dialogUnitsOf(const QWidget& dialog);

} // namespace platform::ui
