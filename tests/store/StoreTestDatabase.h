#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVector>

// A test's own connection to a store's database file, to prepare files and to
// read back exactly what the store wrote.
class StoreTestDatabase {
public:
    explicit StoreTestDatabase(const QString& path)
        : name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }

    ~StoreTestDatabase()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    StoreTestDatabase(const StoreTestDatabase&) = delete;
    StoreTestDatabase& operator=(const StoreTestDatabase&) = delete;

    // Runs one statement with bound values; the error text on failure.
    QString Exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        if (!query.prepare(sql))
            return query.lastError().text();
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        return query.exec() ? QString() : query.lastError().text();
    }

    // All rows of a select, each as its column values.
    QVector<QVariantList> Rows(const QString& sql)
    {
        QVector<QVariantList> rows;
        QSqlQuery query(QSqlDatabase::database(name, false));
        query.exec(sql);
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            rows.append(row);
        }
        return rows;
    }

    QStringList Tables() { return QSqlDatabase::database(name, false).tables(); }
    // For the store's own readers of the file, e.g. its hourly sums.
    QSqlDatabase Database() { return QSqlDatabase::database(name, false); }

private:
    QString name;
};
