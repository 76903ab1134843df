#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QSqlDatabase;

namespace kestro {

// A PostgreSQL connection string, in libpq's URI form
// (postgresql://user@host:port/db?key=value) or its key=value form, taken
// apart so that Qt's QPSQL driver can be given it. Passwords belong in
// libpq's password file; one written in the string is used but never shown.
class PlantAddress {
public:
    // Fails with a reason for text that is neither form.
    static PlantAddress Parse(const QString& text);

    bool IsValid() const;
    QString ErrorText() const;
    QString Value(const QString& key) const;
    // The parameters as key=value text without any password, for logs and tooltips.
    QString Shown() const;
    // Sets the driver's fields and options; a connect timeout of
    // DefaultConnectTimeoutS unless the string names one.
    void ApplyTo(QSqlDatabase& db) const;

    static constexpr int DefaultConnectTimeoutS = 5;

private:
    bool ParseUri(const QString& text);
    bool ParseKeywords(const QString& text);
    void Set(const QString& key, const QString& value);
    bool Fail(const QString& reason);

    QList<QPair<QString, QString>> params;
    QString error;
};

} // namespace kestro
