// Looks the brick's templates and bitmaps up among its compiled-in resources.
#include "devices/DeviceResources.h"

#include "platform/Report.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace stationdevices {
namespace {

// Names become resource paths: letters, digits and '_' only, so no name reaches outside the folder.
bool isResourceName(const std::string& name) {
    // An empty name fails, and so does "../x" because of '.' and '/'; only names that can form a
    // single file name inside the resource folder pass.
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}

} // namespace

std::optional<platform::ui::DialogTemplate> deviceDialogTemplate(const std::string& name,
                                                                 std::string& error) {
    if (!isResourceName(name)) {
        error = "Dialog template name \"" + name + "\" is not a valid name";
        return std::nullopt;
    }
    // For example, the name "376" loads ":/stationdevices/dialogs/376.json"; the loader sets
    // `error` on failure.
    return platform::ui::loadDialogTemplate(QStringLiteral(":/stationdevices/dialogs/") +
                                                QString::fromStdString(name) + QStringLiteral(".json"),
                                            error);
}

bool buildDeviceDialog(QWidget& dialog, const std::string& name, const platform::ui::ControlBinder& binder) {
    std::string error;
    const auto dialogTemplate = deviceDialogTemplate(name, error);
    // Whichever step fails has filled `error`, so a bad name, a missing file and a broken template
    // are each reported once.
    if (!dialogTemplate || !platform::ui::DialogBuilder::build(*dialogTemplate, dialog, binder, error)) {
        platform::report(error);
        return false;
    }
    return true;
}

QPixmap deviceBitmap(const std::string& name) {
    // A rejected name gives the same null pixmap as a missing file, so callers cannot tell the two
    // apart.
    if (!isResourceName(name)) {
        return {};
    }
    return QPixmap(QStringLiteral(":/stationdevices/bitmaps/") + QString::fromStdString(name) +
                   QStringLiteral(".xpm"));
}

} // namespace stationdevices
