#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPair>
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

    // An environment variable of the child; before start().
    void setEnvironment(const QString& name, const QString& value);
    bool start();
    // Waits until count commits in all have been reported.
    bool waitForCommits(int count, int timeoutMs);
    // Waits until count products in all have been reported (--print-products).
    bool waitForProducts(int count, int timeoutMs);
    // Waits until the child's standard error holds text, count times.
    bool waitForErrorText(const QString& text, int timeoutMs, int count = 1);
    void sendSignal(int signalNumber);
    void kill();
    // Pieces of the products reported from ms before the kill on.
    qint64 piecesBeforeKill(int ms) const;
    // Waits for the end and takes the output still in the pipe.
    bool waitForExit(int timeoutMs);

    QProcess::ExitStatus exitStatus() const;
    int exitCode() const;
    QList<ReportedCommit> commits() const;
    // Products reported and their pieces (--print-products).
    int products() const { return productCount; }
    qint64 pieces() const { return productPieces; }
    // Standard output lines that are no commit line.
    QStringList strayLines() const;
    QString errorOutput() const;

private:
    // Reads standard output until done() or the deadline.
    template <class Done> bool WaitForOutput(Done done, int timeoutMs);
    void ReadOutput();
    void ReadErrors();
    void ParseLine(const QString& line);

    QProcess process;
    QByteArray partialLine;
    QList<ReportedCommit> reported;
    int productCount = 0;
    qint64 productPieces = 0;
    // When each product was read, from the start, and its pieces.
    QList<QPair<qint64, qint64>> productTimes;
    QElapsedTimer clock;
    qint64 killedAt = -1;
    QStringList stray;
    QByteArray errors;
};
