#pragma once
// "Save Configuration..." and "Load Configuration..." of the File menu: the
// transmitter's settings into a file and back (a backup, or the settings of a
// replaced transmitter cloned onto its successor). Loading shows the changes
// and writes only when the user confirms them; every write is read back.
#include "hart/TransmitterBackup.h"

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class BaseCommunicator;
class QTreeWidget;
class QWidget;

// The confirmation before a load writes: the settings that will change, with
// the transmitter's value and the file's, and "Write" / "Cancel".
class LoadConfigurationDialog : public QDialog {
    Q_OBJECT
public:
    LoadConfigurationDialog(QWidget* parent, const QString& file,
                            const std::vector<ConfigurationChange>& changes, const QString& warning = {});
    QTreeWidget* changeList() const { return list_; }

private:
    QTreeWidget* list_ = nullptr;
};

class ConfigurationFileActions : public QObject {
    Q_OBJECT
public:
    // Asks for a file name (`forSaving` for a new file); empty when cancelled.
    using FileChooser = std::function<QString(QWidget* parent, bool forSaving)>;
    // Asks whether to write `changes`; true to write. `warning` is not empty
    // for a file from another device type.
    using Confirmer =
        std::function<bool(QWidget* parent, const QString& file,
                           const std::vector<ConfigurationChange>& changes, const QString& warning)>;

    // `factory`: the EEPROM fields belong to the saved settings (the factory mode's pages).
    ConfigurationFileActions(QWidget* parent, BaseCommunicator* communicator, bool factory);

    // Defaults: the standard file dialogs and LoadConfigurationDialog.
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    void setConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }

    // Each returns true when the file was saved / the settings were written
    // and verified; what went wrong is reported to the user.
    bool save();
    bool load();

private:
    QWidget* parent_;
    BaseCommunicator* communicator_;
    bool factory_;
    FileChooser chooser_;
    Confirmer confirmer_;
};
