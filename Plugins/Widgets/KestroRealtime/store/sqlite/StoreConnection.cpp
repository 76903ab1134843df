#include "StoreConnection.h"

#include "RowPrint.h"

#include <QDebug>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

constexpr int BusyPollMs = 10;
// Virtual machine steps between looks at the stop token: a look costs an
// atomic load, the steps some microseconds.
constexpr int StopCheckSteps = 1000;

} // namespace

StoreConnection::StoreConnection(QString path, QObject* owner)
    : path(std::move(path))
    , stop(std::make_shared<StopToken>())
    , idleTimer(new QTimer(owner))
{
    idleTimer->setSingleShot(true);
    idleTimer->setInterval(IdleCloseMs);
    QObject::connect(idleTimer, &QTimer::timeout, idleTimer, [this] { Close(); });
}

StoreConnection::~StoreConnection()
{
    delete idleTimer;
    if (name.isEmpty())
        return;
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void StoreConnection::SetStopToken(std::shared_ptr<const StopToken> token)
{
    stop = std::move(token);
    busyWait.stop = stop.get();
}

QSqlDatabase& StoreConnection::Database()
{
    if (name.isEmpty()) {
        name = QUuid::createUuid().toString();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        busyWait.stop = stop.get();
    }
    return db;
}

bool StoreConnection::OpenQuietly()
{
    QSqlDatabase& database = Database();
    idleTimer->start();
    if (database.isOpen() && !openedIdentity.isEmpty() && FileIdentity() == openedIdentity)
        return true;
    if (database.isOpen())
        Close();
    if (!database.open())
        return false;
    openedIdentity = FileIdentity();
    InstallHandlers();
    if (sqlite3* connection = Handle())
        outside.Opened(connection, path);
    return true;
}

bool StoreConnection::Open(QString failure)
{
    if (OpenQuietly())
        return true;
    const QLatin1String placeholder(failure.contains(QLatin1String("{0}")) ? "{0}" : "%1");
    qCritical().noquote() << failure.replace(placeholder, db.lastError().text());
    return false;
}

void StoreConnection::Close()
{
    if (!db.isOpen())
        return;
    if (sqlite3* connection = Handle())
        outside.Closing(connection);
    db.close();
    openedIdentity.clear();
    outside.Closed(path);
    if (closedHandler)
        closedHandler(outside.ClosedState());
}

bool StoreConnection::TakeOutsideCommit()
{
    return outside.Take(Handle());
}

void StoreConnection::SetClosedHandler(std::function<void(const QByteArray&)> handler)
{
    closedHandler = std::move(handler);
}

QString StoreConnection::FileIdentity() const
{
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(file.st_dev)).arg(quint64(file.st_ino));
}

sqlite3* StoreConnection::Handle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

sqlite3* StoreConnection::Handle() const
{
    return db.isOpen() ? Handle(db) : nullptr;
}

void StoreConnection::InstallHandlers()
{
    sqlite3* connection = Handle();
    if (!connection)
        return;
    sqlite3_busy_handler(connection, &StoreConnection::OnBusy, &busyWait);
    sqlite3_progress_handler(connection, StopCheckSteps, &StoreConnection::StopExpired, this);
    // The upkeep prints rows and sums with it (HourPrints).
    if (!RowPrint::Register(connection))
        qWarning().noquote() << QStringLiteral("无法注册函数%1：%2")
                                    .arg(QLatin1String(RowPrint::Function),
                                        QString::fromUtf8(sqlite3_errmsg(connection)));
}

bool StoreConnection::RunUntilStopRequested(const std::function<void()>& work)
{
    sqlite3* connection = Handle();
    if (connection) {
        // Looks at every step, so a request made just before a statement
        // starts, which sqlite3_interrupt would miss, ends it too.
        sqlite3_progress_handler(connection, 1, &StoreConnection::StopRequested, this);
        stop->SetInterruptible(connection);
    }
    if (!stop->Requested())
        work();
    if (connection) {
        stop->SetInterruptible(nullptr);
        sqlite3_progress_handler(connection, StopCheckSteps, &StoreConnection::StopExpired, this);
    }
    return !stop->Requested();
}

int StoreConnection::StopExpired(void* connection)
{
    return static_cast<StoreConnection*>(connection)->stop->Expired() ? 1 : 0;
}

int StoreConnection::StopRequested(void* connection)
{
    return static_cast<StoreConnection*>(connection)->stop->Requested() ? 1 : 0;
}

// Waits like SQLite's busy timeout, but gives up as soon as a closing facade's
// deadline has passed.
int StoreConnection::OnBusy(void* wait, int attempts)
{
    auto* busy = static_cast<BusyWait*>(wait);
    const qint64 now = StopToken::Now();
    if (attempts == 0)
        busy->since = now;
    if ((busy->stop && busy->stop->Expired()) || now - busy->since >= busy->timeoutMs)
        return 0;
    sqlite3_sleep(BusyPollMs);
    return 1;
}
