/*
 * Drives PostgreSQL's own command-line tools to create, start and stop a private server, and talks
 * to it over Qt SQL as its administrator. Start() creates the cluster if needed, launches the
 * server and then uses Exec() to make the database; AddRole() also goes through Exec() and so
 * needs a running server. Passwords exist twice, in the server and in the password file, and the
 * list behind that file is what AddRole() and ForgetPassword() edit. The temporary folder holds
 * the cluster, socket and password file and goes away with the object.
 */
#include "PlantServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

const QString PlantServerProcess::Admin = QStringLiteral("kestro_admin");
const QString PlantServerProcess::Database = QStringLiteral("kestro");

namespace {

const QString BinDir = QStringLiteral("/usr/lib/postgresql/15/bin/");
// Made once per process, so all instances in it share this password.
const QString AdminPassword
    = QStringLiteral("admin-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));

// Binds to port 0, which makes the kernel pick an unused port, then reads the choice back with
// getsockname(). The socket is closed so that the server can bind the port itself. Returns 0 if
// either call fails.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Null when not root, and also when root finds no such account; callers then run the tools
// directly and leave ownership alone. The result points to getpwnam()'s static storage, so use it
// before the next lookup.
const passwd* ServerUser()
{
    return ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr;
}

void GiveToServerUser(const QString& path)
{
    if (const passwd* user = ServerUser()) {
        if (::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0)
            qWarning("cannot hand %s to the postgres user", qPrintable(path));
    }
}

} // namespace

PlantServerProcess::PlantServerProcess()
    : folder(
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestro-pg-XXXXXX")))
    , dataDir(folder->path() + QStringLiteral("/data"))
    , socketDir(folder->path() + QStringLiteral("/socket"))
{
    QDir().mkpath(socketDir);
    // QTemporaryDir creates the folder for its owner alone. Under root the server runs as another
    // user, who needs search permission here to reach the data and socket folders inside.
    QFile::setPermissions(folder->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther
            | QFile::ReadOther);
    GiveToServerUser(socketDir);
    // A libpq line is host:port:database:user:password; the stars match any host, port and
    // database.
    passwordLines << QStringLiteral("*:*:*:%1:%2").arg(Admin, AdminPassword);
    WritePasswordFile();
}

PlantServerProcess::~PlantServerProcess()
{
    // The body runs before the members are destroyed, so the server is down before its folder is
    // deleted.
    if (running)
        Stop(true);
}

bool PlantServerProcess::Available()
{
    return QFileInfo(BinDir + QStringLiteral("postgres")).isExecutable()
        && QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"));
}

// True only if the tool started, ended within timeoutMs and returned 0. Otherwise error keeps its
// output, with stderr merged in because the tools report problems there.
bool PlantServerProcess::RunTool(const QString& tool, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The "--" ends runuser's own options, so those in arguments reach the tool.
    if (ServerUser())
        process.start(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                BinDir + tool }
                + arguments);
    else
        process.start(BinDir + tool, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        error
            = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PlantServerProcess::InitCluster()
{
    const QString pwFile = folder->path() + QStringLiteral("/admin-password");
    QFile file(pwFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(AdminPassword.toUtf8() + '\n');
    // Closing flushes the password to disk before initdb reads it from there.
    file.close();
    GiveToServerUser(pwFile);
    // Made here because the parent folder belongs to root in that case, and the postgres user
    // couldn't create it. initdb accepts an existing folder if it is empty.
    QDir().mkpath(dataDir);
    GiveToServerUser(dataDir);
    const bool made = RunTool(QStringLiteral("initdb"),
        { QStringLiteral("-D"), dataDir, QStringLiteral("-U"), Admin, QStringLiteral("--pwfile"),
            pwFile, QStringLiteral("-A"), QStringLiteral("scram-sha-256"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--no-locale") });
    // Removed whether or not initdb succeeded, as nothing reads it afterwards.
    QFile::remove(pwFile);
    return made;
}

bool PlantServerProcess::Start()
{
    if (running)
        return true;
    if (!initialised && !InitCluster())
        return false;
    // Chosen once and kept over restarts, so a Uri() handed out earlier still works after Stop()
    // and Start().
    if (port == 0)
        port = FreePort();
    const QString options
        = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(port).arg(socketDir);
    // With -w pg_ctl returns once the server is ready, which the CREATE DATABASE below relies on.
    if (!RunTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), dataDir, QStringLiteral("-l"),
                dataDir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start") }))
        return false;
    // Set before the database is made, so the destructor stops the server even if that step fails.
    running = true;
    if (!initialised) {
        // Connects to the built-in "postgres" database, since Database doesn't exist yet.
        initialised = Exec(
            { QStringLiteral("CREATE DATABASE %1").arg(Database) }, QStringLiteral("postgres"));
        return initialised;
    }
    return true;
}

bool PlantServerProcess::Stop(bool immediate)
{
    const bool stopped = RunTool(QStringLiteral("pg_ctl"),
        { QStringLiteral("-D"), dataDir, QStringLiteral("-m"),
            immediate ? QStringLiteral("immediate") : QStringLiteral("fast"), QStringLiteral("-w"),
            QStringLiteral("stop") });
    // A failed stop leaves running set, so the destructor tries again.
    running = running && !stopped;
    return stopped;
}

bool PlantServerProcess::IsRunning() const
{
    return running;
}

QString PlantServerProcess::ErrorText() const
{
    return error;
}

int PlantServerProcess::Port() const
{
    return port;
}

QString PlantServerProcess::Uri(const QString& role, const QString& db) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(role).arg(port).arg(db);
}

QString PlantServerProcess::PasswordFile() const
{
    return folder->path() + QStringLiteral("/pgpass");
}

void PlantServerProcess::SetPasswordFileEnv() const
{
    qputenv("PGPASSFILE", QFile::encodeName(PasswordFile()));
}

void PlantServerProcess::WritePasswordFile()
{
    QFile file(PasswordFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Narrowed before the passwords are written; libpq also ignores a password file that group or
    // others can access.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(passwordLines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

bool PlantServerProcess::Exec(const QStringList& statements, const QString& db)
{
    // A fresh name for each call keeps this connection from replacing another in Qt's global
    // registry.
    const QString name = QStringLiteral("plant-admin-%1").arg(QUuid::createUuid().toString());
    bool done = true;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        connection.setHostName(QStringLiteral("127.0.0.1"));
        connection.setPort(port);
        connection.setDatabaseName(db);
        connection.setUserName(Admin);
        connection.setPassword(AdminPassword);
        if (!connection.open()) {
            error = connection.lastError().text();
            done = false;
        }
        QSqlQuery query(connection);
        // Stops at the first failure. No transaction is opened here, so the statements before it
        // keep their effect.
        for (const QString& statement : statements) {
            if (!done)
                break;
            done = query.exec(statement);
            if (!done)
                error = QStringLiteral("%1: %2").arg(statement, query.lastError().text());
        }
    }
    // Must come after the inner scope, where the connection and query are destroyed; Qt warns if a
    // connection is removed while in use.
    QSqlDatabase::removeDatabase(name);
    return done;
}

bool PlantServerProcess::AddRole(const QString& role, const QString& password, bool readOnly)
{
    QStringList statements {
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password),
        QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(Database, role),
    };
    // The readOnly grants need the schema to exist already and cover the tables it has now, not
    // ones created later. Other roles get CREATE on the database, which lets them make the schema
    // themselves.
    if (readOnly)
        statements << QStringLiteral("GRANT USAGE ON SCHEMA kestro TO %1").arg(role)
                   << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA kestro TO %1").arg(role);
    else
        statements << QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2").arg(Database, role);
    if (!Exec(statements))
        return false;
    // libpq takes the first matching line, so a newer entry for the same role wins over an older
    // one.
    passwordLines.prepend(QStringLiteral("*:*:*:%1:%2").arg(role, password));
    WritePasswordFile();
    return true;
}

void PlantServerProcess::ForgetPassword(const QString& role, const QString& wrongPassword)
{
    // The closing colon keeps the match exact: "*:*:*:line1:" doesn't hit the entry of "line10".
    // Only the file changes, so the role's next login through it fails while the server's password
    // stays.
    const QString prefix = QStringLiteral("*:*:*:%1:").arg(role);
    passwordLines.erase(std::remove_if(passwordLines.begin(), passwordLines.end(),
                            [&](const QString& line) { return line.startsWith(prefix); }),
        passwordLines.end());
    passwordLines.prepend(prefix + wrongPassword);
    WritePasswordFile();
}
