/*
 * Saves the transmitter's settings to a file and loads them back after confirmation. save reads
 * the settings through TransmitterBackup and writes the file. load checks the file, reads what the
 * transmitter holds, compares device types, shows the differences and restores only when the user
 * confirms. The file chooser and the confirmer are replaceable function members that default to
 * the file dialogs and LoadConfigurationDialog. A failure is reported and gives false, while a
 * cancel gives false with no report.
 */
#include "app/ConfigurationFileActions.h"

#include "hart/BaseCommunicator.h"
#include "hart/FoundationHARTCommunicator.h"
#include "platform/Report.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Qt filter syntax: two entries separated by ";;".
const QString fileFilter = QStringLiteral("Transmitter configuration (*.json);;All files (*)");

QString chooseFile(QWidget* parent, bool forSaving) {
    return forSaving ? QFileDialog::getSaveFileName(parent, QStringLiteral("Save Configuration"), QString(),
                                                    fileFilter)
                     : QFileDialog::getOpenFileName(parent, QStringLiteral("Load Configuration"), QString(),
                                                    fileFilter);
}

bool confirmChanges(QWidget* parent, const QString& file, const std::vector<ConfigurationChange>& changes,
                    const QString& warning) {
    // Modal: Write accepts, and Cancel or closing the window rejects.
    LoadConfigurationDialog dialog(parent, file, changes, warning);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

LoadConfigurationDialog::LoadConfigurationDialog(QWidget* parent, const QString& file,
                                                 const std::vector<ConfigurationChange>& changes,
                                                 const QString& warning)
    : QDialog(parent) {
    setObjectName(QStringLiteral("loadConfigurationDialog"));
    setWindowTitle(QStringLiteral("Load Configuration"));
    auto* layout = new QVBoxLayout(this);
    const QString name = QFileInfo(file).fileName();
    // An empty change list means the file matches the transmitter; the dialog still offers to
    // write it again.
    auto* intro = new QLabel(
        changes.empty()
            ? QStringLiteral("The transmitter already holds every setting of %1. Write them again?").arg(name)
            : QStringLiteral("Writing %1 changes these settings of the transmitter:").arg(name),
        this);
    // The label shows only the file name, so the full path goes in the tooltip.
    intro->setToolTip(file);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    if (!warning.isEmpty()) {
        auto* note = new QLabel(warning, this);
        note->setObjectName(QStringLiteral("warning"));
        note->setWordWrap(true);
        // Red text marks the device-type warning.
        note->setStyleSheet(QStringLiteral("color: #b00000;"));
        layout->addWidget(note);
    }
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("changeList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(
        {QStringLiteral("Setting"), QStringLiteral("Transmitter"), QStringLiteral("File")});
    for (const ConfigurationChange& change : changes) {
        // The item is parented to list_, which owns and deletes it.
        new QTreeWidgetItem(list_, {QString::fromStdString(change.setting),
                                    QString::fromStdString(change.transmitter),
                                    QString::fromStdString(change.file)});
    }
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* write = buttons->addButton(QStringLiteral("Write"), QDialogButtonBox::AcceptRole);
    write->setObjectName(QStringLiteral("writeButton"));
    // Cancel is the default, so Enter alone never writes to the transmitter.
    buttons->addButton(QDialogButtonBox::Cancel)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 360);
}

ConfigurationFileActions::ConfigurationFileActions(QWidget* parent, BaseCommunicator* communicator,
                                                   bool factory)
    : QObject(parent), parent_(parent), communicator_(communicator), factory_(factory), chooser_(chooseFile),
      confirmer_(confirmChanges) {}

bool ConfigurationFileActions::save() {
    // Only a HART communicator can be read; null or another kind gives false with no report.
    auto* communicator = dynamic_cast<FoundationHARTCommunicator*>(communicator_);
    if (communicator == nullptr) {
        return false;
    }
    const QString file = chooser_(parent_, true);
    // An empty name means the user cancelled the file dialog.
    if (file.isEmpty()) {
        return false;
    }
    TransmitterConfiguration configuration;
    std::string error;
    // factory_ decides whether the EEPROM fields go into the saved configuration.
    if (!TransmitterBackup::read(*communicator, factory_, configuration, error)) {
        platform::report("The configuration was not saved: " + error + ".");
        return false;
    }
    // Reached only after a successful read, so a failed read never leaves a file behind.
    if (!TransmitterBackup::save(file.toStdString(), configuration, error)) {
        platform::report("The configuration was not saved: " + error + ".");
        return false;
    }
    return true;
}

bool ConfigurationFileActions::load() {
    auto* communicator = dynamic_cast<FoundationHARTCommunicator*>(communicator_);
    if (communicator == nullptr) {
        return false;
    }
    const QString file = chooser_(parent_, false);
    if (file.isEmpty()) {
        return false;
    }
    // A file that is not ours, damaged or out of range is refused before anything is read or written.
    TransmitterConfiguration wanted;
    std::string error;
    // The file is checked before any traffic to the transmitter, so a bad file leaves the device
    // untouched.
    if (!TransmitterBackup::load(file.toStdString(), wanted, error)) {
        platform::report("The configuration was not loaded: " + error + ".");
        return false;
    }
    TransmitterConfiguration held;
    // Uses the file's factory flag, not factory_, so the transmitter is read for the same fields
    // the file holds.
    if (!TransmitterBackup::read(*communicator, wanted.factory, held, error)) {
        platform::report("The configuration was not loaded: " + error + "; nothing was written.");
        return false;
    }
    QString warning;
    // Another device type only adds a warning to the confirmation; the user may still write.
    if (!TransmitterBackup::sameDeviceType(wanted.identity, held.identity)) {
        warning = QStringLiteral("The file comes from another device type (manufacturer %1, device type %2); "
                                 "this transmitter is manufacturer %3, device type %4.")
                      .arg(wanted.identity.manufacturer)
                      .arg(wanted.identity.deviceType)
                      .arg(held.identity.manufacturer)
                      .arg(held.identity.deviceType);
    }
    // differences takes the transmitter's values first and the file's second, in the order of the
    // dialog's columns.
    if (!confirmer_(parent_, file, TransmitterBackup::differences(held, wanted), warning)) {
        return false;
    }
    const RestoreReport report = TransmitterBackup::restore(*communicator, wanted);
    if (!report.succeeded()) {
        // The report's own text follows the summary on a new line.
        platform::report("The configuration was not completely written.\n" + report.text());
        return false;
    }
    return true;
}
