#include "PlantSource.h"

#include "PlantReader.h"

#include <QDebug>
#include <QThread>

#include <utility>

namespace kestro {

PlantSource::PlantSource(QObject* parent)
    : HistorySource(parent)
{
}

PlantSource::~PlantSource()
{
    Stop();
}

void PlantSource::SetCloseBudget(int ms)
{
    closeBudgetMs = ms;
}

void PlantSource::SetServer(const QString& address)
{
    Stop();
    if (!address.isEmpty())
        Start(address);
}

bool PlantSource::HasServer() const
{
    return reader != nullptr;
}

void PlantSource::Start(const QString& address)
{
    thread = new QThread;
    thread->setObjectName(QStringLiteral("KestroPlantReader"));
    reader = new PlantReader(address);
    connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(reader, &HistorySource::Signal_FindResult, this, &HistorySource::Signal_FindResult);
    connect(
        reader, &HistorySource::Signal_FindItemResult, this, &HistorySource::Signal_FindItemResult);
    connect(reader, &HistorySource::Signal_FindTrendResult, this,
        &HistorySource::Signal_FindTrendResult);
    connect(reader, &HistorySource::Signal_FindLinesResult, this,
        &HistorySource::Signal_FindLinesResult);
    connect(reader, &HistorySource::Signal_FindError, this, &HistorySource::Signal_FindError);
    reader->moveToThread(thread);
    thread->start();
}

void PlantSource::Stop()
{
    if (!thread)
        return;
    QThread* stopping = std::exchange(thread, nullptr);
    PlantReader* stopped = std::exchange(reader, nullptr);
    // Results still on their way are dropped with the connections.
    disconnect(stopped, nullptr, this, nullptr);
    stopping->quit();
    if (stopping->wait(closeBudgetMs)) {
        delete stopping;
        return;
    }
    qWarning().noquote() << QStringLiteral("全厂服务器仍在应答，查询线程将在应答后自行结束。");
}

void PlantSource::Post(std::function<void(HistorySource& target)> find)
{
    if (!reader)
        return;
    PlantReader* answering = reader;
    QMetaObject::invokeMethod(
        reader, [answering, find] { find(*answering); }, Qt::QueuedConnection);
}

void PlantSource::FindData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
{
    Post([=](HistorySource& target) { target.FindData(tmStart, tmEnd, prj, line); });
}

void PlantSource::FindItemData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
{
    Post([=](HistorySource& target) { target.FindItemData(tmStart, tmEnd, prj, line); });
}

void PlantSource::FindTrendData(
    const QString& tmStart, const QString& tmEnd, const QString& prj, const QString& line)
{
    Post([=](HistorySource& target) { target.FindTrendData(tmStart, tmEnd, prj, line); });
}

void PlantSource::FindLines()
{
    Post([](HistorySource& target) { target.FindLines(); });
}

} // namespace kestro
