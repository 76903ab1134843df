#pragma once

#include "HistoryDialogFixture.h"
#include "PlantAddress.h"
#include "PlantSeed.h"
#include "PlantServerProcess.h"
#include "RateRule.h"

#include <QComboBox>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>

// The history dialog over a real plant server seeded with three lines
// (PlantSeed::ThreeLines), its store configured as line L1. Suites call
// StartServer() from initTestCase(), then Start() and OpenPlantDialog().
class PlantDialogFixture : public HistoryDialogFixture {
protected:
    static inline const QDate Day { 2025, 6, 1 };

    void StartServer()
    {
        QVERIFY2(PlantServerProcess::Available(), "postgresql-15 and libqt5sql5-psql are needed");
        QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
        server.SetPasswordFileEnv();
        seed = PlantSeed::ThreeLines(Day);
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), SeedConnection);
            kestro::PlantAddress::Parse(server.Uri()).ApplyTo(db);
            error = db.open() ? seed.WriteServer(db) : db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(SeedConnection);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The models' folders, so the model list offers them.
    void OpenPlantDialog(const QString& address)
    {
        // Needs Start() to have run, since both the folder and the store come from it.
        for (const char* model : { "modelA", "modelB", "modelC" })
            QVERIFY(QDir(dir->path()).mkpath(QLatin1String(model)));
        store->SetPlantServer(address, QStringLiteral("L1"));
        OpenDialog();
    }

    // Chooses 全厂 and waits for the server's lines in the line filter.
    bool ChoosePlant()
    {
        QSignalSpy lines(store->PlantHistory(), &HistorySource::Signal_FindLinesResult);
        Child<QComboBox>("comboBoxSource")->setCurrentIndex(1);
        return lines.wait(WaitMs) && Child<QComboBox>("comboBoxLine")->count() > 1;
    }

    // A Find over the plant, waiting for the model table and, where a model
    // row was selected, for its item answer (or, for the empty name, its trend).
    bool PlantFind(const QString& from, const QString& to, const QString& prj = QString(),
        const QString& line = QString())
    {
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        Child<QDateTimeEdit>("dateTimeStart")->setDateTime(QDateTime::fromString(from, format));
        Child<QDateTimeEdit>("dateTimeEnd")->setDateTime(QDateTime::fromString(to, format));
        auto* models = Child<QComboBox>("comboBoxPrj");
        models->setCurrentIndex(prj.isEmpty() ? 0 : models->findData(prj));
        auto* lines = Child<QComboBox>("comboBoxLine");
        lines->setCurrentIndex(line.isEmpty() ? 0 : lines->findData(line));
        if ((!prj.isEmpty() && models->currentData() != prj)
            || (!line.isEmpty() && lines->currentData() != line))
            return false;
        HistorySource* plant = store->PlantHistory();
        QSignalSpy found(plant, &HistorySource::Signal_FindResult);
        QSignalSpy items(plant, &HistorySource::Signal_FindItemResult);
        QSignalSpy trend(plant, &HistorySource::Signal_FindTrendResult);
        QTest::mouseClick(Child<QPushButton>("btnFind"), Qt::LeftButton);
        if (!found.wait(WaitMs))
            return false;
        auto* modelTable = Child<QTableWidget>("tblWidProject");
        if (modelTable->rowCount() == 0)
            return true;
        const bool named = !modelTable->item(modelTable->currentRow(), 0)->text().isEmpty();
        QSignalSpy& answer = named ? items : trend;
        return !answer.isEmpty() || answer.wait(WaitMs);
    }

    // The model table the seed's batches give, read straight from them.
    QList<QStringList> ExpectedModels(
        const QString& from, const QString& to, const QString& prj, const QString& line) const
    {
        struct Sums {
            QString first;
            QString last;
            qint64 total = 0;
            qint64 ng = 0;
            qint64 ok = 0;
        };
        QMap<QString, Sums> models;
        for (const PlantSeed::Batch& batch : seed.Batches()) {
            if (batch.key < from || batch.key > to || (!prj.isEmpty() && batch.prj != prj)
                || (!line.isEmpty() && batch.line != line))
                continue;
            Sums& sums = models[batch.prj];
            sums.first = sums.first.isEmpty() ? batch.key : qMin(sums.first, batch.key);
            sums.last = qMax(sums.last, batch.key);
            sums.total += batch.total;
            sums.ng += batch.ng;
            sums.ok += batch.ok;
        }
        QList<QStringList> rows;
        for (auto it = models.cbegin(); it != models.cend(); ++it)
            rows << QStringList { it.key(), it->first, it->last, QString::number(it->total),
                kestro::RateRule::Text(kestro::RateRule::Percent(it->ok, it->total)),
                QString::number(it->ok), QString::number(it->ng) };
        return rows;
    }

    // The lines table the seed's batches give: worst OK rate first.
    QList<QStringList> ExpectedLines(
        const QString& from, const QString& to, const QString& prj) const
    {
        QMap<QString, QPair<qint64, qint64>> lines;
        for (const PlantSeed::Batch& batch : seed.Batches()) {
            if (batch.key < from || batch.key > to || (!prj.isEmpty() && batch.prj != prj))
                continue;
            lines[batch.line].first += batch.total;
            lines[batch.line].second += batch.ok;
        }
        QStringList order = lines.keys();
        std::stable_sort(order.begin(), order.end(), [&lines](const QString& a, const QString& b) {
            return kestro::RateRule::StoreRate(lines[a].second, lines[a].first)
                < kestro::RateRule::StoreRate(lines[b].second, lines[b].first);
        });
        QList<QStringList> rows;
        for (const QString& line : qAsConst(order)) {
            const qint64 total = lines[line].first;
            const qint64 ok = lines[line].second;
            rows << QStringList { line, QString::number(total),
                kestro::RateRule::Text(kestro::RateRule::Percent(ok, total)), QString::number(ok),
                QString::number(total - ok) };
        }
        return rows;
    }

    PlantServerProcess server;
    PlantSeed seed;

private:
    static inline const QString SeedConnection = QStringLiteral("plant-dialog-seed");
};
