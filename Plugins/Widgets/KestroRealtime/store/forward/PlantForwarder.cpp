#include "PlantForwarder.h"

#include "PlantSchema.h"
#include "PlantWriter.h"

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QUuid>

namespace kestro {

namespace {

// A server that vanished mid-statement is noticed by TCP keepalives rather
// than after the system's two hours; a libpq string may name its own.
// The server's notices (a schema that exists already) are no news to a line.
const QStringList Defaults { QStringLiteral("keepalives_idle=10"),
    QStringLiteral("keepalives_interval=5"), QStringLiteral("keepalives_count=3"),
    QStringLiteral("options='-c client_min_messages=warning'") };

QString ErrorText(const QSqlError& error)
{
    const QString text = PlantWriter::Reason(error);
    return text.isEmpty() ? error.text().trimmed() : text;
}

// The connection itself went (a server restarted, a network cut): tried
// again at once before the line says the server is away.
bool Dropped(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    return code.isEmpty() || code.startsWith(QLatin1String("08"))
        || code.startsWith(QLatin1String("57"));
}

} // namespace

PlantForwarder::PlantForwarder(QObject* parent)
    : QObject(parent)
    , connectionName(QUuid::createUuid().toString())
    , timer(this)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &PlantForwarder::Work);
}

PlantForwarder::~PlantForwarder()
{
    Disconnect();
}

void PlantForwarder::Configure(QString text, QString lineName)
{
    Disconnect();
    address = PlantAddress::Parse(text);
    line = lineName;
    backoffMs = 0;
    if (!address.IsValid()) {
        Wait(QStringLiteral("服务器地址无法识别：%1").arg(address.ErrorText()));
        return;
    }
    qInfo().noquote()
        << QStringLiteral("统计数据上传到服务器%1，产线%2。").arg(address.Shown(), line);
    WorkSoon();
}

void PlantForwarder::SetRetryInterval(int ms)
{
    retryMs = ms;
}

void PlantForwarder::Ship(ForwardChunk chunk)
{
    chunks.push_back(std::move(chunk));
    if (!timer.isActive())
        WorkSoon();
}

void PlantForwarder::WorkSoon(int delayMs)
{
    timer.start(delayMs);
}

// One chunk per turn of the event loop, so a stop is seen between chunks.
void PlantForwarder::Work()
{
    if (chunks.empty() || !address.IsValid())
        return;
    if (!Connect() || !PrepareMonths(chunks.front()))
        return;
    QVector<ForwardRejected> rejected;
    QSqlError error;
    if (writer->Write(chunks.front(), &rejected, &error) == PlantWriter::Outcome::Wait) {
        if (Dropped(error) && !reconnected) {
            reconnected = true;
            Disconnect();
            WorkSoon();
            return;
        }
        Wait(QStringLiteral("服务器写入失败：%1").arg(ErrorText(error)));
        return;
    }
    reconnected = false;
    ForwardReport report;
    report.chunk = chunks.front().id;
    report.rejected = rejected;
    chunks.pop_front();
    Recovered();
    emit Committed(report);
    if (!chunks.empty())
        WorkSoon();
}

bool PlantForwarder::Connect()
{
    if (writer)
        return true;
    db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    address.ApplyTo(db);
    QStringList options = db.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& option : Defaults) {
        if (address.Value(option.section(QLatin1Char('='), 0, 0)).isEmpty())
            options << option;
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        Wait(QStringLiteral("服务器连接失败（%1）：%2")
                 .arg(address.Shown(), ErrorText(db.lastError())));
        return false;
    }
    QString error;
    switch (PlantSchema::Ensure(db, &error)) {
    case PlantSchema::State::Ready:
        break;
    case PlantSchema::State::OtherVersion:
        Wait(QStringLiteral("服务器数据结构版本为%1，本机需要%2，暂停上传。")
                 .arg(PlantSchema::StoredVersion(db, &error))
                 .arg(PlantSchema::Version));
        return false;
    case PlantSchema::State::Failed:
        Wait(QStringLiteral("服务器数据结构无法建立：%1").arg(error.trimmed()));
        return false;
    }
    writer = std::make_unique<PlantWriter>(db, line);
    QSqlError prepareError;
    if (!writer->Prepare(&prepareError)) {
        Wait(QStringLiteral("服务器写入失败：%1").arg(ErrorText(prepareError)));
        return false;
    }
    return true;
}

bool PlantForwarder::PrepareMonths(const ForwardChunk& chunk)
{
    for (const ForwardBatch& row : chunk.rows) {
        const QString month = row.key.left(7);
        if (monthsReady.contains(month))
            continue;
        const QDate date = QDate::fromString(month + QStringLiteral("-01"), Qt::ISODate);
        bool exists = false;
        QString error;
        if (!PlantSchema::MonthExists(db, date, &exists, &error)
            || (!exists && !PlantSchema::EnsureMonth(db, date, &error))) {
            Wait(QStringLiteral("服务器无法建立%1的分区：%2").arg(month, error.trimmed()));
            return false;
        }
        monthsReady.insert(month);
    }
    return true;
}

// The log says each kind of trouble once (a server that restarts refuses,
// then is "not yet accepting connections": one outage); the tooltip shows
// the latest text.
void PlantForwarder::Wait(const QString& error)
{
    Disconnect();
    const QString kind = error.section(QStringLiteral("："), 0, 0);
    if (kind != state.section(QStringLiteral("："), 0, 0))
        qWarning().noquote() << error;
    if (error != state) {
        state = error;
        emit StateChanged(error);
    }
    backoffMs = backoffMs == 0 ? retryMs : std::min(backoffMs * 2, retryMs * MaxBackoffSteps);
    if (address.IsValid())
        WorkSoon(backoffMs);
}

void PlantForwarder::Recovered()
{
    backoffMs = 0;
    if (state.isEmpty())
        return;
    state.clear();
    qInfo().noquote() << QStringLiteral("服务器已恢复，继续上传。");
    emit StateChanged(QString());
}

// The driver goes before the prepared statements: freeing them on a
// connection the server dropped would only log that it cannot.
void PlantForwarder::Disconnect()
{
    monthsReady.clear();
    db = QSqlDatabase();
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    writer.reset();
}

} // namespace kestro
