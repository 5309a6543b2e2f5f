/*
 * Gives the program its string table and dialog templates from Qt resources under one root. The
 * string table is loaded on the first call and then shared; a failed load is reported, and the
 * table as load left it is still returned. Each template lookup checks the name first and then
 * reads a file built from it. buildAppDialog combines lookup and build and reports either failure.
 */
#include "app/AppResources.h"

#include "platform/Report.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace {
const QString resourceRoot = QStringLiteral(":/transmittertool/");

// Only letters, digits and underscores, so the name cannot put separators or dots into the
// resource path; an empty name is refused. "ZMF_DLG_PROGRESS" passes, "../x" fails.
bool isTemplateName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}
} // namespace

const platform::ui::StringTable& appStrings() {
    // A function-local static is initialised once, on the first call and thread-safely; every
    // later call returns that same table.
    static const platform::ui::StringTable table = [] {
        platform::ui::StringTable loaded;
        std::string error;
        if (!loaded.load(resourceRoot + QStringLiteral("strings.json"), error)) {
            platform::report(error);
        }
        return loaded;
    }();
    return table;
}

bool loadAppString(unsigned id, std::string& out) {
    return appStrings().load(id, out);
}

std::optional<platform::ui::DialogTemplate> appDialogTemplate(const std::string& name, std::string& error) {
    if (!isTemplateName(name)) {
        error = "Dialog template name \"" + name + "\" is not a valid name";
        return std::nullopt;
    }
    // The name "122" becomes ":/transmittertool/dialogs/122.json".
    return platform::ui::loadDialogTemplate(resourceRoot + QStringLiteral("dialogs/") +
                                                QString::fromStdString(name) + QStringLiteral(".json"),
                                            error);
}

bool buildAppDialog(QWidget& dialog, const std::string& name, const platform::ui::ControlBinder& binder) {
    std::string error;
    const auto dialogTemplate = appDialogTemplate(name, error);
    // Both failures share `error`, filled by whichever step failed, so one report covers either
    // case.
    if (!dialogTemplate || !platform::ui::DialogBuilder::build(*dialogTemplate, dialog, binder, error)) {
        platform::report(error);
        return false;
    }
    return true;
}
