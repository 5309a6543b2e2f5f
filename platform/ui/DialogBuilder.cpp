/*
 * Turns a dialog template, sized in dialog units and shaped by resource-style flags (WS_, ES_, BS_
 * and so on), into Qt widgets on a given dialog. build sets the template font, derives dialog
 * units from it and stores them as dialog properties, and frames the window. It then walks the
 * controls in template order: it creates each widget or adopts the one the binder holds for its
 * id, configures it from its flags and places it. Along the way it groups consecutive radio
 * buttons, wires OK and Cancel and extends the tab chain. Each widget carries its id as a
 * property, which the lookup and text helpers below read back.
 */
#include "platform/ui/DialogBuilder.h"

#include "platform/Trace.h"
#include "platform/ui/QtText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>

#include <set>
#include <type_traits>

namespace platform::ui {
namespace {

// Dialog properties holding the unit bases build computed, so dialogUnitsOf can give them back
// later without the font.
constexpr const char* unitsXProperty = "dialogUnitBaseX";
constexpr const char* unitsYProperty = "dialogUnitBaseY";

// Flags the builder acts on or knowingly ignores; anything else is traced so
// a misspelt flag in a template does not go unnoticed.
const std::set<std::string>& knownFlags() {
    // Built once on first call; the list also holds flags the builder only tolerates, such as
    // DS_SETFONT, so they are not traced.
    static const std::set<std::string> flags = {
        "WS_CHILD",
        "WS_POPUP",
        "WS_CAPTION",
        "WS_SYSMENU",
        "WS_THICKFRAME",
        "WS_VISIBLE",
        "NOT WS_VISIBLE",
        "WS_DISABLED",
        "WS_TABSTOP",
        "WS_GROUP",
        "WS_BORDER",
        "WS_VSCROLL",
        "WS_HSCROLL",
        "WS_EX_CLIENTEDGE",
        "DS_MODALFRAME",
        "DS_SETFONT",
        "DS_FIXEDSYS",
        "DS_SHELLFONT",
        "DS_3DLOOK",
        "DS_CONTROL",
        "DS_CENTER",
        "SS_LEFT",
        "SS_CENTER",
        "SS_RIGHT",
        "SS_LEFTNOWORDWRAP",
        "SS_SIMPLE",
        "SS_SUNKEN",
        "SS_NOPREFIX",
        "SS_CENTERIMAGE",
        "SS_BITMAP",
        "SS_NOTIFY",
        "ES_MULTILINE",
        "ES_READONLY",
        "ES_NUMBER",
        "ES_PASSWORD",
        "ES_LEFT",
        "ES_CENTER",
        "ES_RIGHT",
        "ES_AUTOHSCROLL",
        "ES_AUTOVSCROLL",
        "ES_WANTRETURN",
        "BS_PUSHBUTTON",
        "BS_DEFPUSHBUTTON",
        "BS_AUTOCHECKBOX",
        "BS_CHECKBOX",
        "BS_3STATE",
        "BS_AUTO3STATE",
        "BS_AUTORADIOBUTTON",
        "BS_RADIOBUTTON",
        "BS_MULTILINE",
        "BS_GROUPBOX",
        "CBS_DROPDOWN",
        "CBS_DROPDOWNLIST",
        "CBS_SIMPLE",
        "CBS_SORT",
        "CBS_AUTOHSCROLL",
        "LBS_SORT",
        "LBS_NOTIFY",
        "LBS_MULTIPLESEL",
        "LBS_EXTENDEDSEL",
        "LBS_NOINTEGRALHEIGHT",
        "LVS_REPORT",
        "LVS_SINGLESEL",
        "LVS_SHOWSELALWAYS",
        "LVS_NOCOLUMNHEADER",
        "LVS_EDITLABELS",
        "LVS_NOSORTHEADER",
        "PBS_SMOOTH",
        "PBS_VERTICAL",
        "TBS_VERT",
        "TBS_HORZ",
        "TBS_AUTOTICKS",
        "TCS_TABS",
    };
    return flags;
}

// Only traces: unknown flags never fail a build, and trace does nothing unless tracing is enabled.
void traceUnknownFlags(const std::vector<std::string>& styles, const std::string& where) {
    for (const std::string& flag : styles) {
        if (knownFlags().count(flag) == 0) {
            platform::trace("dialog builder: " + where + " has unknown style flag " + flag);
        }
    }
}

void applyBorder(QFrame& frame, const ControlTemplate& c) {
    // A sunken border wins over WS_BORDER when both are set.
    if (c.hasStyle("SS_SUNKEN") || c.hasStyle("WS_EX_CLIENTEDGE")) {
        frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    } else if (c.hasStyle("WS_BORDER")) {
        frame.setFrameStyle(QFrame::Box | QFrame::Plain);
    }
}

Qt::Alignment horizontalAlignment(const ControlTemplate& c, const char* center, const char* right) {
    // The centre flag is checked first, so centre and right together give centred text.
    if (c.hasStyle(center)) {
        return Qt::AlignHCenter;
    }
    if (c.hasStyle(right)) {
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

// Makes the widget for one control, or checks that the bound one fits.
// Returns nullptr with `error` set when a bound widget is of the wrong class.
QWidget* makeWidget(const ControlTemplate& c, QWidget* bound, std::string& error) {
    // pick always constructs a widget of the kind's class; with a bound widget it serves only as
    // the type to check against and is deleted at once. qobject_cast accepts subclasses, so a
    // subclass of QLineEdit fits a plain Edit, while a QLineEdit bound to an ES_MULTILINE Edit
    // fails.
    auto pick = [&](auto* made) -> QWidget* {
        using Widget = std::remove_pointer_t<decltype(made)>;
        if (bound == nullptr) {
            return made;
        }
        delete made;
        if (qobject_cast<Widget*>(bound) == nullptr) {
            error = "control " + std::to_string(c.id) + " (" + controlKindName(c.kind) +
                    ") cannot be bound to a " + bound->metaObject()->className();
            return nullptr;
        }
        return bound;
    };
    switch (c.kind) {
    case ControlKind::Static:
    case ControlKind::Bitmap:
        return pick(new QLabel);
    case ControlKind::Edit:
        // The edit class depends on ES_MULTILINE, so the same flag decides which bound class is
        // accepted.
        if (c.hasStyle("ES_MULTILINE")) {
            return pick(new QPlainTextEdit);
        }
        return pick(new QLineEdit);
    case ControlKind::Button:
    case ControlKind::DefaultButton:
        return pick(new QPushButton);
    case ControlKind::CheckBox:
        return pick(new QCheckBox);
    case ControlKind::Radio:
        return pick(new QRadioButton);
    case ControlKind::GroupBox:
        return pick(new QGroupBox);
    case ControlKind::ComboBox:
        return pick(new QComboBox);
    case ControlKind::ListBox:
        return pick(new QListWidget);
    case ControlKind::ListView:
        return pick(new QTreeWidget);
    case ControlKind::Tab:
        return pick(new QTabWidget);
    case ControlKind::Progress:
        return pick(new QProgressBar);
    case ControlKind::Slider:
        return pick(new QSlider);
    }
    error = "control " + std::to_string(c.id) + " has no widget kind";
    return nullptr;
}

// Applies the kind-specific text and style flags.
void configure(QWidget& widget, const ControlTemplate& c) {
    const QString text = toQString(c.text);
    // The static_casts below rely on makeWidget having made or checked a widget of the matching
    // class (or a subclass) for c.kind and its flags.
    switch (c.kind) {
    case ControlKind::Static:
    case ControlKind::Bitmap: {
        auto& label = static_cast<QLabel&>(widget);
        label.setText(text);
        // Only Static text wraps, and not with SS_LEFTNOWORDWRAP or SS_SIMPLE; Bitmap labels never
        // wrap.
        label.setWordWrap(c.kind == ControlKind::Static && !c.hasStyle("SS_LEFTNOWORDWRAP") &&
                          !c.hasStyle("SS_SIMPLE"));
        const Qt::Alignment vertical = c.hasStyle("SS_CENTERIMAGE") ? Qt::AlignVCenter : Qt::AlignTop;
        label.setAlignment(horizontalAlignment(c, "SS_CENTER", "SS_RIGHT") | vertical);
        applyBorder(label, c);
        break;
    }
    case ControlKind::Edit:
        // A cast test rather than a flag test, since makeWidget already fixed the class by
        // ES_MULTILINE.
        if (auto* multi = qobject_cast<QPlainTextEdit*>(&widget)) {
            multi->setPlainText(text);
            multi->setReadOnly(c.hasStyle("ES_READONLY"));
            multi->setVerticalScrollBarPolicy(c.hasStyle("WS_VSCROLL") ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
            multi->setHorizontalScrollBarPolicy(c.hasStyle("WS_HSCROLL") ? Qt::ScrollBarAsNeeded
                                                                         : Qt::ScrollBarAlwaysOff);
            multi->setLineWrapMode(c.hasStyle("ES_AUTOHSCROLL") ? QPlainTextEdit::NoWrap
                                                                : QPlainTextEdit::WidgetWidth);
        } else {
            auto& line = static_cast<QLineEdit&>(widget);
            line.setText(text);
            line.setReadOnly(c.hasStyle("ES_READONLY"));
            line.setAlignment(horizontalAlignment(c, "ES_CENTER", "ES_RIGHT") | Qt::AlignVCenter);
            if (c.hasStyle("ES_PASSWORD")) {
                line.setEchoMode(QLineEdit::Password);
            }
            if (c.hasStyle("ES_NUMBER")) {
                // The validator is parented to the line edit, which deletes it; [0-9]* also allows
                // an empty field.
                line.setValidator(
                    new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &line));
            }
        }
        break;
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto& button = static_cast<QPushButton&>(widget);
        button.setText(text);
        button.setDefault(c.kind == ControlKind::DefaultButton || c.hasStyle("BS_DEFPUSHBUTTON"));
        break;
    }
    case ControlKind::CheckBox: {
        auto& box = static_cast<QCheckBox&>(widget);
        box.setText(text);
        // Either three-state flag allows the partial state; the auto and plain variants are not
        // told apart.
        box.setTristate(c.hasStyle("BS_3STATE") || c.hasStyle("BS_AUTO3STATE"));
        break;
    }
    case ControlKind::Radio:
        static_cast<QRadioButton&>(widget).setText(text);
        break;
    case ControlKind::GroupBox:
        static_cast<QGroupBox&>(widget).setTitle(text);
        break;
    case ControlKind::ComboBox: {
        auto& combo = static_cast<QComboBox&>(widget);
        // CBS_DROPDOWN and CBS_SIMPLE give an editable field; CBS_DROPDOWNLIST or no flag gives a
        // fixed list. NoInsert keeps typed text out of the item list.
        combo.setEditable(c.hasStyle("CBS_DROPDOWN") || c.hasStyle("CBS_SIMPLE"));
        combo.setInsertPolicy(QComboBox::NoInsert);
        // Combo boxes only record CBS_SORT in a property; unlike list boxes, they get no built-in
        // sorting here.
        combo.setProperty(sortedItemsProperty, c.hasStyle("CBS_SORT"));
        if (combo.isEditable()) {
            // The template text is ignored for a non-editable combo.
            combo.setEditText(text);
        }
        break;
    }
    case ControlKind::ListBox: {
        auto& list = static_cast<QListWidget&>(widget);
        list.setProperty(sortedItemsProperty, c.hasStyle("LBS_SORT"));
        list.setSortingEnabled(c.hasStyle("LBS_SORT"));
        list.setSelectionMode(c.hasStyle("LBS_MULTIPLESEL")   ? QAbstractItemView::MultiSelection
                              : c.hasStyle("LBS_EXTENDEDSEL") ? QAbstractItemView::ExtendedSelection
                                                              : QAbstractItemView::SingleSelection);
        break;
    }
    case ControlKind::ListView: {
        auto& view = static_cast<QTreeWidget&>(widget);
        // A list view is shown as a flat, single-level list whose rows take focus as a whole; the
        // first column's header text starts empty.
        view.setRootIsDecorated(false);
        view.setAllColumnsShowFocus(true);
        view.setHeaderHidden(c.hasStyle("LVS_NOCOLUMNHEADER"));
        view.headerItem()->setText(0, QString());
        // Without LVS_SINGLESEL several rows may be selected, with Shift and Ctrl extending the
        // selection.
        view.setSelectionMode(c.hasStyle("LVS_SINGLESEL") ? QAbstractItemView::SingleSelection
                                                          : QAbstractItemView::ExtendedSelection);
        break;
    }
    case ControlKind::Tab:
        break;
    case ControlKind::Progress: {
        auto& bar = static_cast<QProgressBar&>(widget);
        bar.setTextVisible(false);
        // Progress bars and sliders both start with the range 0 to 100; the bar starts at 0 and
        // hides its text.
        bar.setRange(0, 100);
        bar.setValue(0);
        bar.setOrientation(c.hasStyle("PBS_VERTICAL") ? Qt::Vertical : Qt::Horizontal);
        break;
    }
    case ControlKind::Slider: {
        auto& slider = static_cast<QSlider&>(widget);
        slider.setOrientation(c.hasStyle("TBS_VERT") ? Qt::Vertical : Qt::Horizontal);
        slider.setRange(0, 100);
        break;
    }
    }
}

// A combo box's template height includes its dropped-down list; the field
// itself keeps the height the style gives it.
QRect placeCombo(QComboBox& combo, const QRect& templateRect) {
    // Example: a template 150 px high, a field hint of 24 px and a 16 px font line give (150 - 24)
    // / 16 = 7 visible items; a template no taller than the field still allows one.
    const int fieldHeight = combo.sizeHint().height();
    const int itemHeight = std::max(1, QFontMetrics(combo.font()).height());
    combo.setMaxVisibleItems(std::max(1, (templateRect.height() - fieldHeight) / itemHeight));
    // The returned rect keeps the template's position and width but only the field's height.
    return QRect(templateRect.topLeft(), QSize(templateRect.width(), fieldHeight));
}

void applyWindowFrame(const DialogTemplate& t, QWidget& dialog, const QSize& clientSize) {
    // A dialog embedded in another widget gets no window flags or title, only its size.
    if (!dialog.isWindow()) {
        dialog.resize(clientSize);
        return;
    }
    // Keeps the window type and drops other hints; with CustomizeWindowHint only the hints added
    // below are shown. WS_CAPTION takes precedence over the frameless look of WS_POPUP.
    Qt::WindowFlags flags = (dialog.windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint;
    if (t.hasStyle("WS_CAPTION")) {
        flags |= Qt::WindowTitleHint;
    } else if (t.hasStyle("WS_POPUP")) {
        flags |= Qt::FramelessWindowHint;
    }
    if (t.hasStyle("WS_SYSMENU")) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    dialog.setWindowFlags(flags);
    dialog.setWindowTitle(toQString(t.caption));
    if (t.hasStyle("WS_THICKFRAME")) {
        dialog.resize(clientSize);
    } else {
        dialog.setFixedSize(clientSize);
    }
}

} // namespace

QWidget* ControlBinder::boundWidget(int id) const {
    const auto it = bound_.find(id);
    // nullptr, meaning no bound widget, makes makeWidget create a fresh one.
    return it == bound_.end() ? nullptr : it->second;
}

bool DialogBuilder::build(const DialogTemplate& t, QWidget& dialog, const ControlBinder& binder,
                          std::string& error) {
    traceUnknownFlags(t.styles, "dialog " + t.name);
    // The font is set before units are derived so pixel geometry matches the font the controls
    // use.
    const QFont font = dialogFont(t.fontName, t.fontPointSize);
    dialog.setFont(font);
    const DialogUnits units = DialogUnits::fromFont(font);
    dialog.setProperty(unitsXProperty, units.baseX);
    dialog.setProperty(unitsYProperty, units.baseY);
    applyWindowFrame(t, dialog, QSize(units.toPixelsX(t.width), units.toPixelsY(t.height)));

    // Radio grouping and tab order carry across iterations, so controls must be visited in
    // template order.
    QButtonGroup* radioGroup = nullptr;
    QWidget* previousFocusable = nullptr;
    for (const ControlTemplate& c : t.controls) {
        traceUnknownFlags(c.styles, "control " + std::to_string(c.id) + " of dialog " + t.name);
        std::string why;
        QWidget* widget = makeWidget(c, binder.boundWidget(c.id), why);
        if (widget == nullptr) {
            error = "Dialog template " + t.name + ": " + why;
            return false;
        }
        // Adopted widgets are moved onto the dialog; ones already there are left alone.
        if (widget->parentWidget() != &dialog) {
            widget->setParent(&dialog);
        }
        widget->setFont(font);
        widget->setProperty(controlIdProperty, c.id);
        configure(*widget, c);

        // Geometry comes after configure so that placeCombo measures the combo as configure has
        // set it up.
        QRect rect = units.toPixels(c.x, c.y, c.width, c.height);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            rect = placeCombo(*combo, rect);
        }
        widget->setGeometry(rect);
        widget->setEnabled(!c.hasStyle("WS_DISABLED"));
        // Only the exact flag text "NOT WS_VISIBLE" hides a control; WS_VISIBLE alone changes
        // nothing.
        widget->setHidden(c.hasStyle("NOT WS_VISIBLE"));

        // Radio buttons in a row form one exclusive group; WS_GROUP starts a new one.
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            if (radioGroup == nullptr || c.hasStyle("WS_GROUP")) {
                radioGroup = new QButtonGroup(&dialog);
            }
            // Qt's own auto-exclusivity works per parent and would join every radio on the dialog,
            // so it is turned off in favour of the group.
            radio->setAutoExclusive(false);
            radioGroup->addButton(radio);
        } else {
            // Any other control ends the run, so the next radio opens a new group.
            radioGroup = nullptr;
        }
        if (c.kind == ControlKind::GroupBox) {
            widget->lower(); // a frame behind the controls it surrounds
        }
        // Buttons 1 and 2 are OK and Cancel of a dialog, whatever their caption.
        auto* button = qobject_cast<QPushButton*>(widget);
        auto* asDialog = qobject_cast<QDialog*>(&dialog);
        // Applies only when the dialog is a QDialog; on a plain widget buttons 1 and 2 get no
        // automatic action.
        if (button != nullptr && asDialog != nullptr && (c.id == okButtonId || c.id == cancelButtonId)) {
            const bool ok = c.id == okButtonId;
            // The dialog is the connection's context, so the connection goes away with the dialog.
            QObject::connect(button, &QPushButton::clicked, asDialog, [asDialog, ok] {
                if (ok) {
                    asDialog->accept();
                } else {
                    asDialog->reject();
                }
            });
        }
        // Tab order follows template order among widgets that take focus; labels and other NoFocus
        // widgets are skipped.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousFocusable != nullptr) {
                QWidget::setTabOrder(previousFocusable, widget);
            }
            previousFocusable = widget;
        }
    }
    return true;
}

QWidget* findControl(const QWidget& dialog, int id) {
    // Only direct children are searched, so a control reparented deeper is not found; the first
    // widget with the id wins when ids repeat.
    const auto children = dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        const QVariant value = child->property(controlIdProperty);
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

int controlId(const QWidget& control) {
    const QVariant value = control.property(controlIdProperty);
    return value.isValid() ? value.toInt() : staticControlId;
}

bool setControlText(QWidget& control, const std::string& text) {
    const QString value = toQString(text);
    // QLabel comes first, and QAbstractButton covers push, check and radio buttons; list-type
    // widgets and non-editable combos return false.
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(&control)) {
        group->setTitle(value);
    } else if (auto* line = qobject_cast<QLineEdit*>(&control)) {
        line->setText(value);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(&control)) {
        multi->setPlainText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(&control); combo != nullptr && combo->isEditable()) {
        combo->setEditText(value);
    } else {
        return false;
    }
    return true;
}

std::string controlText(const QWidget& control) {
    if (auto* label = qobject_cast<const QLabel*>(&control)) {
        return fromQString(label->text());
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        return fromQString(button->text());
    }
    if (auto* group = qobject_cast<const QGroupBox*>(&control)) {
        return fromQString(group->title());
    }
    if (auto* line = qobject_cast<const QLineEdit*>(&control)) {
        return fromQString(line->text());
    }
    if (auto* multi = qobject_cast<const QPlainTextEdit*>(&control)) {
        return fromQString(multi->toPlainText());
    }
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        // A non-editable combo returns the selected item's text, or an empty string when none is
        // selected.
        return fromQString(combo->currentText());
    }
    return {};
}

DialogUnits dialogUnitsOf(const QWidget& dialog) {
    // Returns zero bases for a widget that build never ran on, since missing properties convert to
    // 0.
    return DialogUnits{dialog.property(unitsXProperty).toInt(), dialog.property(unitsYProperty).toInt()};
}

} // namespace platform::ui
