#pragma once
// A dialog template as data: the dialog's size and font and, per control, its
// id, kind, position and size in dialog units, style flags and text. Templates
// are JSON files compiled into the program as Qt resources; one builder
// (DialogBuilder) turns them into widgets.
#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

enum class ControlKind {
    Static,        // text label ("static" or "label")
    Bitmap,        // picture holder
    Edit,          // single- or multi-line text field
    Button,        // push button
    DefaultButton, // push button that Enter triggers
    CheckBox,
    Radio,
    GroupBox,
    ComboBox,
    ListBox,
    ListView, // report-style list with columns
    Tab,
    Progress,
    Slider,
};

// The id of controls the code never looks up (labels, frames).
constexpr int staticControlId = -1;

struct ControlTemplate {
    int id = staticControlId;
    ControlKind kind = ControlKind::Static;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::string> styles;
    std::string text;

    bool hasStyle(const std::string& flag) const;
};

struct DialogTemplate {
    std::string name; // "122" or "ZMF_DLG_PROGRESS"
    int width = 0;
    int height = 0;
    std::string fontName = "MS Shell Dlg";
    int fontPointSize = 8;
    std::string caption;
    std::vector<std::string> styles;
    std::vector<ControlTemplate> controls;

    bool hasStyle(const std::string& flag) const;
    const ControlTemplate* control(int id) const;
};

// Parses one template. On failure returns nothing and sets `error` to a text
// naming the template (`origin`) and the offending entry.
std::optional<DialogTemplate> parseDialogTemplate(const QByteArray& json, const std::string& origin,
                                                  std::string& error);
// Reads and parses a template file or Qt resource (":/...").
std::optional<DialogTemplate> loadDialogTemplate(const QString& path, std::string& error);

const char* controlKindName(ControlKind kind);

} // namespace platform::ui
