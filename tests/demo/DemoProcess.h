#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// One batch the demo reported committed (--print-commits).
struct ReportedCommit {
    QString table; // "TBL_STATS" or "TBL_ITEM"
    QString key;
    QString payload; // "<total> <ng> <ok>" or the detect-item text
};

// The demo host as a child process on the offscreen platform, with the
// commit lines it prints on standard output parsed as they arrive.
class DemoProcess {
public:
    // verbose passes --verbose and lets the child's debug traces through the
    // test's own logging rules.
    DemoProcess(const QStringList& arguments, bool verbose = false);
    ~DemoProcess();

    bool start();
    // Waits until count commits in all have been reported.
    bool waitForCommits(int count, int timeoutMs);
    // Waits until the child's standard error holds text.
    bool waitForErrorText(const QString& text, int timeoutMs);
    void sendSignal(int signalNumber);
    void kill();
    // Waits for the end and takes the output still in the pipe.
    bool waitForExit(int timeoutMs);

    QProcess::ExitStatus exitStatus() const;
    int exitCode() const;
    QList<ReportedCommit> commits() const;
    // Standard output lines that are no commit line.
    QStringList strayLines() const;
    QString errorOutput() const;

private:
    void ReadOutput();
    void ReadErrors();
    void ParseLine(const QString& line);

    QProcess process;
    QByteArray partialLine;
    QList<ReportedCommit> reported;
    QStringList stray;
    QByteArray errors;
};
