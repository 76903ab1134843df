#include "DemoProcess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>

namespace {

// The captures are table, key and payload, numbered alike in ItemLine so that ParseLine can treat
// both matches the same. "COMMIT TBL_STATS 2024-01-01 00:00:04 20 2 18" has the key "2024-01-01
// 00:00:04" and the payload "20 2 18".
const QRegularExpression StatsLine(
    QStringLiteral("^COMMIT (TBL_STATS) (\\S+ \\S+) (-?\\d+ -?\\d+ -?\\d+)$"));
const QRegularExpression ItemLine(QStringLiteral("^COMMIT (TBL_ITEM) (\\S+ \\S+) (\\{.*\\})$"));
const QRegularExpression ProductLine(QStringLiteral("^PRODUCT (\\d+)$"));

} // namespace

DemoProcess::DemoProcess(const QStringList& arguments, bool verbose)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A value from the surrounding shell must not reach the child; a test that wants one sets it
    // with setEnvironment().
    environment.remove(QStringLiteral("KESTRO_BATCH_INTERVAL_MS"));
    if (verbose)
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(DEMO_FILE));
    process.setArguments(
        verbose ? arguments + QStringList { QStringLiteral("--verbose") } : arguments);
}

// A test that ends early on a failed check leaves no demo running behind it.
DemoProcess::~DemoProcess()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

void DemoProcess::setEnvironment(const QString& name, const QString& value)
{
    // processEnvironment() returns a copy, so the change has to be written back, and a child
    // already started does not see it.
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(name, value);
    process.setProcessEnvironment(environment);
}

bool DemoProcess::start()
{
    // Product times and the kill moment are both read from this clock, which makes them
    // comparable.
    clock.start();
    process.start();
    return process.waitForStarted();
}

bool DemoProcess::waitForCommits(int count, int timeoutMs)
{
    // At least count, as one read can bring several lines at once.
    return WaitForOutput([this, count] { return reported.size() >= count; }, timeoutMs);
}

bool DemoProcess::waitForProducts(int count, int timeoutMs)
{
    return WaitForOutput([this, count] { return productCount >= count; }, timeoutMs);
}

template <class Done> bool DemoProcess::WaitForOutput(Done done, int timeoutMs)
{
    // waitForReadyRead() answers for the current read channel only, and waitForErrorText()
    // switches it to standard error.
    process.setReadChannel(QProcess::StandardOutput);
    const QDeadlineTimer deadline(timeoutMs);
    // Lines already buffered raise no new signal, so they are taken before the first wait;
    // otherwise it could time out with the answer at hand.
    ReadOutput();
    while (!done()) {
        // The remaining time shrinks with each round, so timeoutMs bounds the whole wait and not
        // each read.
        if (!process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        ReadOutput();
    }
    return true;
}

bool DemoProcess::waitForErrorText(const QString& text, int timeoutMs, int count)
{
    process.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(timeoutMs);
    ReadErrors();
    const QByteArray wanted = text.toUtf8();
    while (errors.count(wanted) < count) {
        if (!process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        ReadErrors();
    }
    return true;
}

// Does not set killedAt, so piecesBeforeKill() stays at 0 after a signal sent this way.
void DemoProcess::sendSignal(int signalNumber)
{
    ::kill(pid_t(process.processId()), signalNumber);
}

void DemoProcess::kill()
{
    killedAt = clock.elapsed();
    process.kill();
}

// With the kill at 5000 and ms at 200, products read at 4800 or later count, including those
// drained after the kill. Without a kill() the sum is 0.
qint64 DemoProcess::piecesBeforeKill(int ms) const
{
    qint64 sum = 0;
    for (const QPair<qint64, qint64>& product : productTimes) {
        if (killedAt >= 0 && product.first >= killedAt - ms)
            sum += product.second;
    }
    return sum;
}

bool DemoProcess::waitForExit(int timeoutMs)
{
    const bool finished = process.waitForFinished(timeoutMs);
    ReadOutput();
    ReadErrors();
    return finished;
}

QProcess::ExitStatus DemoProcess::exitStatus() const
{
    return process.exitStatus();
}

int DemoProcess::exitCode() const
{
    return process.exitCode();
}

QList<ReportedCommit> DemoProcess::commits() const
{
    return reported;
}

QStringList DemoProcess::strayLines() const
{
    return stray;
}

QString DemoProcess::errorOutput() const
{
    return QString::fromUtf8(errors);
}

// A line cut short by a kill has no newline yet and is never parsed.
void DemoProcess::ReadOutput()
{
    // What follows the last newline waits for the next read: "PRODUCT 1" and then "2\n" make one
    // product of 12 pieces.
    partialLine += process.readAllStandardOutput();
    int end = 0;
    while ((end = partialLine.indexOf('\n')) >= 0) {
        ParseLine(QString::fromUtf8(partialLine.left(end)));
        partialLine.remove(0, end + 1);
    }
}

void DemoProcess::ReadErrors()
{
    errors += process.readAllStandardError();
}

void DemoProcess::ParseLine(const QString& line)
{
    const QRegularExpressionMatch product = ProductLine.match(line);
    if (product.hasMatch()) {
        ++productCount;
        productPieces += product.captured(1).toLongLong();
        // The time is that of reading, which can be later than the moment the child printed the
        // line.
        productTimes.append({ clock.elapsed(), product.captured(1).toLongLong() });
        return;
    }
    QRegularExpressionMatch match = StatsLine.match(line);
    if (!match.hasMatch())
        match = ItemLine.match(line);
    if (match.hasMatch())
        reported.append({ match.captured(1), match.captured(2), match.captured(3) });
    else
        stray.append(line);
}
