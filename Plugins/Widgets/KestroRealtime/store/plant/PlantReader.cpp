#include "PlantReader.h"

#include "PlantSchema.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>

namespace kestro {

// The object's own address makes the connection name unique among living readers.
PlantReader::PlantReader(const QString& text)
    : address(PlantAddress::Parse(text))
    , connectionName(QStringLiteral("kestro-plant-reader-%1").arg(quintptr(this), 0, 16))
{
}

PlantReader::~PlantReader()
{
    // The order matters: Qt wants no QSqlDatabase object left on a connection when it is removed
    // by name.
    if (db) {
        db->close();
        db.reset();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

// Logged once per failed request, and shown by the dialog as it stands.
void PlantReader::Failed(const QString& reason)
{
    const QString message
        = QStringLiteral("全厂服务器查询失败（%1）：%2")
              .arg(address.IsValid() ? address.Shown() : QStringLiteral("-"), reason.simplified());
    qWarning().noquote() << message;
    // The next request starts over with a fresh connection.
    if (db)
        db->close();
    emit Signal_FindError(message);
}

// The reason must be empty on entry, because its being empty is what signals success below.
bool PlantReader::Ready(QString* reason)
{
    if (!address.IsValid()) {
        *reason = QStringLiteral("服务器地址无效：%1").arg(address.ErrorText());
        return false;
    }
    // Created at first use because a Qt database connection belongs to the thread that made it,
    // here the one running the slots.
    if (!db) {
        db = std::make_unique<QSqlDatabase>(
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName));
        address.ApplyTo(*db);
    }
    // The version is checked once per opening. This is sound because a wrong version goes through
    // Failed, which closes the connection; left open, it would pass here next time.
    if (db->isOpen())
        return true;
    if (!db->open()) {
        *reason = db->lastError().text();
        return false;
    }
    const int version = PlantSchema::StoredVersion(*db, reason);
    if (!reason->isEmpty())
        return false;
    if (version == 0)
        *reason = QStringLiteral("服务器上没有统计数据（缺少 kestro 模式）");
    else if (version != PlantSchema::Version)
        *reason = QStringLiteral("服务器数据版本为 %1，本程序只读取版本 %2")
                      .arg(version)
                      .arg(PlantSchema::Version);
    return reason->isEmpty();
}

QSqlDatabase* PlantReader::Open()
{
    QString reason;
    if (Ready(&reason))
        return db.get();
    Failed(reason);
    return nullptr;
}

void PlantReader::FindData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
{
    QSqlDatabase* open = Open();
    if (!open)
        return;
    PlantQuery query(*open);
    QMap<QString, std::shared_ptr<HistoryProDatas>> models;
    std::shared_ptr<HistoryPlantLines> lines;
    if (query.Models({ tmStart, tmEnd, prj, line }, &models, &lines))
        emit Signal_FindResult(models, lines);
    else
        Failed(query.ErrorText());
}

void PlantReader::FindItemData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
{
    if (prj.isEmpty())
        return;
    QSqlDatabase* open = Open();
    if (!open)
        return;
    PlantQuery query(*open);
    std::shared_ptr<HistoryProItems> items;
    if (query.Items({ tmStart, tmEnd, prj, line }, &items))
        emit Signal_FindItemResult(items);
    else
        Failed(query.ErrorText());
}

void PlantReader::FindTrendData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
{
    QSqlDatabase* open = Open();
    if (!open)
        return;
    PlantQuery query(*open);
    std::shared_ptr<HistoryProTrend> trend;
    if (query.Trend({ tmStart, tmEnd, prj, line }, &trend))
        emit Signal_FindTrendResult(trend);
    else
        Failed(query.ErrorText());
}

void PlantReader::FindLines()
{
    QSqlDatabase* open = Open();
    if (!open)
        return;
    PlantQuery query(*open);
    QStringList lines;
    if (query.Lines(&lines))
        emit Signal_FindLinesResult(lines);
    else
        Failed(query.ErrorText());
}

} // namespace kestro
