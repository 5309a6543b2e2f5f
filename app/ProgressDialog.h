#pragma once
// Modeless window with a message and a progress bar, shown while the
// program connects to the transmitter. It shows itself when constructed and
// goes away when destroyed. Its Cancel button only hides it.
#include <QDialog>

class QPlainTextEdit;
class QProgressBar;

class ProgressDialog : public QDialog {
public:
    static constexpr int messageEditId = 1005;
    static constexpr int progressBarId = 1006;
    static constexpr int cancelButtonId = 2;

    // `messageId`: string id of the message.
    explicit ProgressDialog(unsigned messageId);
    ~ProgressDialog() override;

    // Shows the progress bar with the range 0 .. n.
    void setRange(int n);

    QPlainTextEdit* messageEdit = nullptr;
    QProgressBar* progressBar = nullptr;
    unsigned messageId;

private:
    void initDialog();
};
