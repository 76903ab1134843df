#pragma once

#include <QString>
#include <QtGlobal>

// Puts every batch the store reports committed on standard output, one line
// per batch, flushed at once, so a parent process knows what must be in the
// file even if it kills the demo the next moment:
//   COMMIT TBL_STATS <key> <total> <ng> <ok>
//   COMMIT TBL_ITEM <key> <detect-item JSON text>
class CommitPrinter {
public:
    // The logging rule that turns the store's commit lines on.
    static QString FilterRule();
    // Installs the message handler; other messages go to the one before it.
    static void Install();

private:
    // The output line for a commit message, or an empty text for any other.
    static QString CommitLine(const QString& message);
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    static QtMessageHandler previous;
};
