/*
 * Supplies the dialog base's default behaviour: the creation, focus and update hooks do nothing,
 * translate relabels controls from the control-to-string map, and createFromTemplate builds the
 * controls. createFromTemplate runs doDataExchange on a fresh binder before building, so the base
 * has filled the translation map and derived dialogs have bound their member controls before any
 * control exists.
 */
#include "dialogs/BaseDialog.h"

#include "core/LanguageManager.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

BaseDialog::BaseDialog() = default;

BaseDialog::BaseDialog(unsigned templateId, QWidget* parent) : QDialog(parent), templateID(templateId) {}

BaseDialog::~BaseDialog() = default;

void BaseDialog::makeDialog(QWidget* /*parent*/, CObject* /*owner*/) {}

void BaseDialog::gainingFocus() {}

void BaseDialog::update() {}

void BaseDialog::losingFocus() {}

void BaseDialog::translate() {
    // A control that is missing, has a negative string id or has a text that fails to load keeps
    // its template text.
    for (const auto& [controlId, stringId] : translationMap) {
        QWidget* control = platform::ui::findControl(*this, controlId);
        std::string text;
        if (control != nullptr && stringId >= 0 && loadString(static_cast<unsigned>(stringId), text)) {
            platform::ui::setControlText(*control, text);
        }
    }
    std::string caption;
    if (captionStringID >= 0 && loadString(static_cast<unsigned>(captionStringID), caption)) {
        setWindowTitle(platform::ui::toQString(caption));
    }
}

bool BaseDialog::createFromTemplate(const platform::ui::DialogTemplate& dialogTemplate) {
    platform::ui::ControlBinder binder;
    doDataExchange(binder);
    std::string error;
    if (!platform::ui::DialogBuilder::build(dialogTemplate, *this, binder, error)) {
        platform::report(error);
        return false;
    }
    return true;
}

void BaseDialog::doDataExchange(platform::ui::ControlBinder& /*dx*/) {
    setupTranslationMap();
}

void BaseDialog::setupTranslationMap() {}

void BaseDialog::addMap(int controlId, int stringId) {
    // A second addMap for the same control replaces its string id.
    translationMap[controlId] = stringId;
}
