#pragma once
// The brick's dialog templates and bitmaps, compiled into the brick as Qt
// resources (resources/stationdevices/): templates by name
// ("OSTRELTESTCOMMONCOMPS_DLG_OWS_CONTROL_LVDO", "376"), bitmaps by name
// ("OSTRELTESTCOMMONCOMPS_BMP_ARROWLEFT").
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogTemplate.h"

#include <QPixmap>

#include <optional>
#include <string>

class QWidget;

namespace stationdevices {

// The template named `name`; nothing, with `error` set, when there is none.
std::optional<platform::ui::DialogTemplate> deviceDialogTemplate(const std::string& name, std::string& error);
// Builds template `name` into `dialog`. A missing or broken template is
// reported to the operator and gives false.
bool buildDeviceDialog(QWidget& dialog, const std::string& name, const platform::ui::ControlBinder& binder);
// The bitmap named `name`; a null pixmap when there is none.
QPixmap deviceBitmap(const std::string& name);

} // namespace stationdevices
