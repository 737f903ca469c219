#pragma once

#include "ui/common/Dialogs.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

// Stands in for the dialogs while it lives: answers the file-open dialogs from queues (or lets the
// real load dialog open) and records every box, missing-style dialog and browser hand-off.
class FakeDialogs final : public Dialogs
{
public:
    FakeDialogs() : m_previous(setDialogs(this)) { }
    ~FakeDialogs() override { setDialogs(m_previous); }
    FakeDialogs(const FakeDialogs &) = delete;
    FakeDialogs &operator=(const FakeDialogs &) = delete;

    // What the load dialog answers, in turn; a null text is a cancel.
    std::deque<QString> logFileAnswers;
    // What the dialog that takes several files answers, in turn; when none is queued, it answers
    // from logFileAnswers as one file.
    std::deque<QStringList> logFileSetAnswers;
    // The load dialog is the real one, for the user (or the test) to answer.
    bool realLoadDialog = false;
    // What the save dialog of an export answers, in turn; a null text is a cancel.
    std::deque<QString> exportFileAnswers;
    int fileDialogsOpened = 0;
    // Runs while the file-open dialog is open, before it answers: what happens behind a modal.
    std::function<void()> whileFileDialogOpen;
    QStringList informations;
    QStringList errors;
    QStringList missingStyles;
    QStringList browserAddresses;

    std::optional<QString> chooseLogFile(QWidget *parent) override
    {
        ++fileDialogsOpened;
        if (whileFileDialogOpen)
            whileFileDialogOpen();
        if (realLoadDialog)
            return realDialogs().chooseLogFile(parent);
        return nextLogFile();
    }
    std::optional<QStringList> chooseLogFiles(QWidget *) override
    {
        ++fileDialogsOpened;
        if (whileFileDialogOpen)
            whileFileDialogOpen();
        if (!logFileSetAnswers.empty()) {
            const QStringList answer = logFileSetAnswers.front();
            logFileSetAnswers.pop_front();
            return answer;
        }
        const std::optional<QString> one = nextLogFile();
        if (!one)
            return std::nullopt;
        return QStringList { *one };
    }
    std::optional<QString> chooseExportFile(QWidget *) override
    {
        if (exportFileAnswers.empty()) {
            ADD_FAILURE() << "the save dialog opened without an answer";
            return std::nullopt;
        }
        const QString answer = exportFileAnswers.front();
        exportFileAnswers.pop_front();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
    void information(const QString &text) override { informations.append(text); }
    void error(const QString &text) override { errors.append(text); }
    void styleNotFound(const QString &text) override { missingStyles.append(text); }
    void openInBrowser(const QString &address) override { browserAddresses.append(address); }

private:
    std::optional<QString> nextLogFile()
    {
        if (logFileAnswers.empty()) {
            ADD_FAILURE() << "the file-open dialog opened without an answer";
            return std::nullopt;
        }
        const QString answer = logFileAnswers.front();
        logFileAnswers.pop_front();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }

    Dialogs *m_previous;
};

// Lets gtest print QStrings in its messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
