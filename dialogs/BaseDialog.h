#pragma once
// Base of the framework's and the bricks' dialogs. One dialog template serves
// every language: the dialog keeps a map of control id to string id and
// relabels its controls from the loaded language texts (translate).
#include "core/CObject.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Window.h"

#include <QDialog>

#include <map>

class BaseDialog : public QDialog, public platform::ui::Window {
public:
    BaseDialog();
    // A dialog on template `templateId` (kept for the derived dialog that
    // builds it), owned by `parent`.
    BaseDialog(unsigned templateId, QWidget* parent);
    ~BaseDialog() override;

    // Creates the modeless dialog for its owner object (a component, a
    // profile). The base does nothing.
    virtual void makeDialog(QWidget* parent, CObject* owner);
    // The owner shows the dialog, wants it to refresh, hides it. Nothing in the base.
    virtual void gainingFocus();
    virtual void update();
    virtual void losingFocus();

    // Relabels every mapped control that exists with its text, if the text
    // exists, and sets the caption when a caption string is set. Missing
    // controls and texts are skipped.
    void translate();

    int isDirty() const { return dirty; }
    void makeDirty(int value) { dirty = value; }
    unsigned getTemplateID() const { return templateID; }

    // Makes the controls from `dialogTemplate`, after the data exchange has
    // filled the translation map. False (reported) when the template does not
    // fit the dialog's bound controls.
    bool createFromTemplate(const platform::ui::DialogTemplate& dialogTemplate);

protected:
    // Runs once before the controls are made; the base fills the translation
    // map. Derived dialogs call the base, then bind their member controls.
    virtual void doDataExchange(platform::ui::ControlBinder& dx);
    // One addMap per translated control, and the caption string id.
    virtual void setupTranslationMap();
    // Enters or replaces the string of one control.
    void addMap(int controlId, int stringId);

    int captionStringID = -1; // -1: the caption stays as the template has it
    int dirty = 0;
    std::map<int, int> translationMap; // control id -> string id

private:
    unsigned templateID = 0;
};
