#pragma once
// transmittertool's own string table and dialog templates, compiled into the
// program as Qt resources (resources/transmittertool/).
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/StringTable.h"

#include <optional>
#include <string>

class QWidget;

// String ids of the program's string table used by more than one class.
constexpr unsigned progressCaptionStringId = 134; // "Ostrel Zelmar Field Utility"
constexpr unsigned cancelStringId = 135;          // "Cancel"
constexpr unsigned initializingHardwareStringId = 133;

const platform::ui::StringTable& appStrings();
// True and `out` set when string `id` is in the table.
bool loadAppString(unsigned id, std::string& out);

// The template named `name` ("122", "ZMF_DLG_PROGRESS").
std::optional<platform::ui::DialogTemplate> appDialogTemplate(const std::string& name, std::string& error);
// Builds template `name` into `dialog`. A missing or broken template is
// reported to the operator and gives false.
bool buildAppDialog(QWidget& dialog, const std::string& name, const platform::ui::ControlBinder& binder);
