#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real PostgreSQL 15 server of Debian's package in a temporary folder, on
// a free loopback port, for tests and benchmarks. postgres refuses to run
// as root, so under root it runs as the package's "postgres" user. Logins
// use passwords (scram-sha-256), kept in a libpq password file of its own.
class PlantServerProcess {
public:
    static const QString Admin;
    static const QString Database;

    PlantServerProcess();
    // Stops the server at once and removes its folder.
    ~PlantServerProcess();

    // The first start makes the cluster and the database Database.
    bool Start();
    // "immediate" is a crash as far as the server can tell.
    bool Stop(bool immediate = true);
    bool IsRunning() const;
    QString ErrorText() const;

    int Port() const;
    // A URI for the role, password not included: libpq reads it from
    // PasswordFile(), which SetPasswordFileEnv() names to this process.
    QString Uri(const QString& role = Admin, const QString& db = Database) const;
    QString PasswordFile() const;
    void SetPasswordFileEnv() const;

    // Runs statements as the administrator; false with ErrorText() on failure.
    bool Exec(const QStringList& statements, const QString& db = Database);
    // A login role with the password, written to the password file; readOnly
    // roles may read the schema "kestro" but change nothing.
    bool AddRole(const QString& role, const QString& password, bool readOnly = false);
    // Puts a wrong password for the role in the password file.
    void ForgetPassword(const QString& role, const QString& wrongPassword);

    static bool Available();

private:
    bool InitCluster();
    // Beyond pg_ctl's own wait of 60 s, so a slow start says why it failed.
    bool RunTool(const QString& tool, const QStringList& arguments, int timeoutMs = 120000);
    void WritePasswordFile();

    std::unique_ptr<QTemporaryDir> folder;
    QString dataDir;
    QString socketDir;
    int port = 0;
    bool running = false;
    bool initialised = false;
    QString error;
    QStringList passwordLines;
};
