#include "LineSource.h"

#include "KestroDatas.h"

namespace kestro {

LineSource::LineSource(KestroDatas* datas)
    : datas(datas)
{
    connect(datas, &KestroDatas::Signal_FindResult, this,
        [this](QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas) {
            emit Signal_FindResult(prjDatas, nullptr);
        });
    connect(
        datas, &KestroDatas::Signal_FindItemResult, this, &HistorySource::Signal_FindItemResult);
    connect(
        datas, &KestroDatas::Signal_FindTrendResult, this, &HistorySource::Signal_FindTrendResult);
}

// The file holds this line alone: the line filter has nothing to choose.
void LineSource::FindData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString&)
{
    datas->FindData(tmStart, tmEnd, prj);
}

void LineSource::FindItemData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString&)
{
    datas->FindItemData(tmStart, tmEnd, prj);
}

void LineSource::FindTrendData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString&)
{
    datas->FindTrendData(tmStart, tmEnd, prj);
}

} // namespace kestro
