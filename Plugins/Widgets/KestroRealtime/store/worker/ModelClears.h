#pragma once

#include "StoreConnection.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QSqlDatabase;

namespace kestro {

// The clears of a model's history, each all or nothing with its audit row;
// those that find the file locked wait, in order, for the retry.
class ModelClears : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    // Notes the clear for shipping in the clear's transaction; false on failure.
    using NoteClear = std::function<bool(QSqlDatabase& db, const QString& prj)>;

    ModelClears(StoreConnection& connection, Clock now, QObject* parent);

    void SetNoteClear(NoteClear note);
    // Clears the model now, or once the lock on the file lets go.
    void Clear(const QString& prj);
    // Leaves the clear to the retry, behind what the file is still kept for.
    void Hold(const QString& prj);
    // Runs the clears that found the file locked, in order; false while the
    // first still does, with the retry asked for. Batches wait behind them,
    // so none written after a clear was asked for is deleted by it.
    bool RunWaiting();
    bool Idle() const;
    // Logs the clears a closing store leaves undone.
    void ReportUndone();

signals:
    // A clear found the file locked or closed: the retry is to run it.
    void Signal_RetryWanted();
    // A model was cleared; printed is false when the hours' prints could not follow.
    void Signal_Cleared(bool printed);

private:
    enum class Result { Done, Locked, Failed };

    Result ClearModel(const QString& prj);
    // Deletes the model's rows and sums and records the clear, all or
    // nothing; false in *printed when the hours' prints could not follow.
    bool DeleteModel(const QString& prj, bool* printed, bool* locked);

    StoreConnection& connection;
    Clock now;
    NoteClear noteClear;
    QStringList waiting;
};

} // namespace kestro
