/*
 * Times one find in a live dialog, then compares the tables it shows with sums worked out
 * elsewhere. Open comes first, since Find and the mismatch checks work on the dialog it creates;
 * Mismatch reads whatever the last Find left on show. The checks return text, empty for agreement,
 * and stop at the first difference.
 */
#include "HistoryFindDriver.h"

#include "FilledDialog.h"
#include "GuiGapMeter.h"
#include "HistoryDataWid.h"
#include "PeakMemory.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// A cell without an item reads as empty text, which then differs from every number.
QString Cell(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// "what: shown A, floor B" when the two differ.
QString Differs(const QString& what, const QString& shown, long long floor)
{
    // Compares text, not values, so a shown "1,000" differs from a floor of 1000.
    if (shown == QString::number(floor))
        return QString();
    return QStringLiteral("%1: shown %2, floor %3").arg(what, shown).arg(floor);
}

} // namespace

HistoryFindDriver::HistoryFindDriver(SysInterface* proxy, std::shared_ptr<KestroDatas> store)
    : proxy(proxy)
    , store(std::move(store))
{
}

HistoryFindDriver::~HistoryFindDriver()
{
    Close();
}

bool HistoryFindDriver::Open()
{
    // Drops an earlier dialog first, so one driver never holds two.
    Close();
    dialog = new HistoryDataWid(proxy, store);
    dialog->resize(1300, 920);
    dialog->show();
    return QTest::qWaitForWindowExposed(dialog);
}

void HistoryFindDriver::Close()
{
    // The QPointer becomes null once its dialog is deleted, so closing again, as the destructor
    // may, does nothing.
    delete dialog;
}

QTableWidget* HistoryFindDriver::Table(const char* name) const
{
    return dialog->findChild<QTableWidget*>(QLatin1String(name));
}

HistoryFindDriver::Figures HistoryFindDriver::Find(
    const QDateTime& from, const QDateTime& to, const QString& model, int timeoutMs)
{
    dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeStart"))->setDateTime(from);
    dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeEnd"))->setDateTime(to);
    auto* models = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPrj"));
    // Entry 0 stands for all models. A model is looked up by its item data, not by the text on
    // show.
    models->setCurrentIndex(model.isEmpty() ? 0 : models->findData(model));
    auto* find = dialog->findChild<QPushButton*>(QStringLiteral("btnFind"));

    Figures figures;
    PeakMemory memory;
    // The peak is restarted after the editors are set, so that their cost stays out of the growth.
    const bool peakRestarted = memory.Start();
    GuiGapMeter gaps;
    QElapsedTimer clock;
    gaps.Start();
    clock.start();
    // Click runs the connected slots before it returns, so the meters and the clock must already
    // be running.
    find->click();
    // Filled is tested before the time, so an answer that is complete when the limit passes still
    // counts. Waiting for events keeps the loop from spinning.
    while (!(figures.filled = FilledDialog::Filled(dialog)) && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Read before the gap meter stops, to keep that work out of the time. 12,500,000 ns give 12.5
    // ms.
    figures.findMs = double(clock.nsecsElapsed()) / 1e6;
    gaps.Stop();
    figures.gapMs = gaps.MaxGapMs();
    figures.peakGrowthBytes = peakRestarted ? memory.GrowthBytes() : -1;
    return figures;
}

QString HistoryFindDriver::Mismatch(const RawFloorScan::Models& floor) const
{
    const QString models = ModelMismatch(floor);
    return models.isEmpty() ? StationMismatch(floor) : models;
}

QString HistoryFindDriver::ModelMismatch(const RawFloorScan::Models& floor) const
{
    const QTableWidget* table = Table("tblWidProject");
    // With equal counts and distinct names, finding every shown model in the floor also proves
    // that the floor has none the table lacks.
    if (table->rowCount() != int(floor.size()))
        return QStringLiteral("%1 model rows, floor %2").arg(table->rowCount()).arg(floor.size());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString name = Cell(table, row, 0);
        const auto found = floor.find(name.toStdString());
        if (found == floor.end())
            return QStringLiteral("model %1 not in the floor").arg(name);
        const RawFloorScan::Model& sums = found->second;
        for (const QString& differs :
            { Differs(name + QStringLiteral(" total"), Cell(table, row, 3), sums.total),
                Differs(name + QStringLiteral(" OK"), Cell(table, row, 5), sums.ok),
                Differs(name + QStringLiteral(" NG"), Cell(table, row, 6), sums.ng) }) {
            if (!differs.isEmpty())
                return differs;
        }
    }
    return QString();
}

QString HistoryFindDriver::StationMismatch(const RawFloorScan::Models& floor) const
{
    const QTableWidget* models = Table("tblWidProject");
    // With no current row the name is empty, and unless the floor has a model of that name, this
    // ends in the message below.
    const QString name = Cell(models, models->currentRow(), 0);
    const auto found = floor.find(name.toStdString());
    if (found == floor.end())
        return QStringLiteral("selected model %1 not in the floor").arg(name);
    const QTableWidget* table = Table("tblWidCam");
    const auto& cameras = found->second.cameras;
    if (table->rowCount() != int(cameras.size()))
        return QStringLiteral("%1 camera rows, floor %2")
            .arg(table->rowCount())
            .arg(cameras.size());
    int row = 0;
    // The map runs in ascending camera order and is matched row by row, so the table must be
    // sorted the same way: cameras 0, 1 and 2 belong in rows 0, 1 and 2.
    for (const auto& [camera, sums] : cameras) {
        const QString what = QStringLiteral("%1 camera %2").arg(name).arg(camera);
        for (const QString& differs : { Differs(what, Cell(table, row, 0), camera),
                 Differs(what + QStringLiteral(" total"), Cell(table, row, 1), sums.total),
                 Differs(what + QStringLiteral(" OK"), Cell(table, row, 3), sums.ok),
                 Differs(what + QStringLiteral(" NG"), Cell(table, row, 4), sums.ng) }) {
            if (!differs.isEmpty())
                return differs;
        }
        ++row;
    }
    return QString();
}
