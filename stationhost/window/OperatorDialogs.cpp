// The modal questions of a run and the answers the framework expects.
#include "stationhost/window/OperatorDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace stationhost {

// Yes is the default button, so Enter answers 1. Escape or the window's close button reject the
// dialog, which gives 0.
QuestionDialog::QuestionDialog(const QString& question, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Question"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(question, this);
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(this);
    yes_ = buttons->addButton(QDialogButtonBox::Yes);
    no_ = buttons->addButton(QDialogButtonBox::No);
    yes_->setDefault(true);
    layout->addWidget(buttons);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
}

// exec() runs a nested event loop until the dialog closes. Only acceptance through Yes gives 1.
int QuestionDialog::ask() {
    return exec() == QDialog::Accepted ? 1 : 0;
}

OverrideDialog::OverrideDialog(const OverrideQuestion& result, const CStringToCStringAssoc& operators,
                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Result override"));
    setModal(true);
    // Keeps only the entries for which lookup returns nonzero. Their order becomes the combo box
    // order, and tryAccept relies on that order to index operators_.
    for (int k = 0; k < operators.getCount(); ++k) {
        std::string name;
        std::string password;
        if (operators.lookup(k, name, password) != 0) {
            operators_.emplace_back(name, password);
        }
    }
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("DUT %1: the result \"%2\" is outside its limits.")
                                   .arg(result.dut + 1)
                                   .arg(QString::fromStdString(result.name)),
                               this);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Value:"),
                 new QLabel(QString::fromStdString(result.value + " " + result.units).trimmed(), this));
    form->addRow(QStringLiteral("Limits:"),
                 new QLabel(QString::fromStdString(result.low + " .. " + result.high), this));
    operatorBox_ = new QComboBox(this);
    for (const auto& [name, password] : operators_) {
        operatorBox_->addItem(QString::fromStdString(name));
    }
    form->addRow(QStringLiteral("Operator:"), operatorBox_);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password_);
    layout->addLayout(form);
    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(this);
    accept_ = buttons->addButton(QStringLiteral("Accept result"), QDialogButtonBox::AcceptRole);
    keep_ = buttons->addButton(QStringLiteral("Keep as judged"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    if (operators_.empty()) {
        // Nobody may override: the result can only be kept.
        accept_->setEnabled(false);
        password_->setEnabled(false);
        problem_->setText(QStringLiteral("No override operators are listed in the database."));
    }
    // Keep is the default button, so Enter keeps the result unless Accept has focus.
    keep_->setDefault(true);
    // Accept does not close the dialog by itself; tryAccept closes it only after the password
    // matches.
    connect(accept_, &QPushButton::clicked, this, [this] { tryAccept(); });
    connect(keep_, &QPushButton::clicked, this, &QDialog::reject);
}

// With an empty operator list there is no current index (-1), so nothing happens.
void OverrideDialog::tryAccept() {
    const int chosen = operatorBox_->currentIndex();
    if (chosen < 0 || chosen >= static_cast<int>(operators_.size())) {
        return;
    }
    const auto& [name, password] = operators_[static_cast<std::size_t>(chosen)];
    // Compares the typed text exactly with the listed password. An operator listed with an empty
    // password is matched by an empty field.
    if (password_->text().toStdString() != password) {
        problem_->setText(QStringLiteral("Wrong password for %1.").arg(QString::fromStdString(name)));
        password_->clear();
        password_->setFocus();
        return;
    }
    // Set before accept() so that ask(), which reads it once exec() returns, sees who accepted.
    acceptedBy_ = name;
    accept();
}

// Cleared first so that an earlier acceptance cannot carry over. An answer of 1 needs both an
// accepted dialog and a recorded operator.
int OverrideDialog::ask() {
    acceptedBy_.clear();
    return exec() == QDialog::Accepted && !acceptedBy_.empty() ? 1 : 0;
}

} // namespace stationhost
