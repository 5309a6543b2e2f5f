#pragma once
// The modal questions of a run: the profile's yes/no question and the
// override of a result outside its limits. Each gives
// the answer the framework expects, also when the operator just closes it.
#include "core/CStringToCStringAssoc.h"
#include "stationhost/session/HostListener.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace stationhost {

// A question of the profile (message 1079 code 0): Yes answers 1 (for the
// wiring check: check again), No or closing answers 0.
class QuestionDialog : public QDialog {
public:
    QuestionDialog(const QString& question, QWidget* parent = nullptr);
    // Shows the dialog modally; the answer for setUIEventResult.
    int ask();
    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }

private:
    QPushButton* yes_;
    QPushButton* no_;
};

// The override question of a result (message 1082): an operator of the
// override list, with that operator's password when one is set, accepts the
// result. Any other ending keeps the result as judged.
class OverrideDialog : public QDialog {
public:
    // `operators`: name -> password, as the database lists them.
    OverrideDialog(const OverrideQuestion& result, const CStringToCStringAssoc& operators,
                   QWidget* parent = nullptr);
    // Shows the dialog modally; 1 when an operator accepted the result.
    int ask();
    // The accepting operator; empty unless accepted.
    const std::string& acceptedBy() const { return acceptedBy_; }

    QComboBox* operatorBox() const { return operatorBox_; }
    QLineEdit* passwordEdit() const { return password_; }
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* keepButton() const { return keep_; }
    QLabel* problemLabel() const { return problem_; }

private:
    void tryAccept();

    std::vector<std::pair<std::string, std::string>> operators_;
    std::string acceptedBy_;
    QComboBox* operatorBox_;
    QLineEdit* password_;
    QLabel* problem_;
    QPushButton* accept_;
    QPushButton* keep_;
};

} // namespace stationhost
