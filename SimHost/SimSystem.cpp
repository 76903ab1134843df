/*
 * Test or demo code fills in values through the setters, the host interface reads them back, and
 * sent product results pile up in order of arrival. A single mutex guards all of that state, so
 * the two sides may live on different threads. Getters hand out copies, which later calls don't
 * change.
 */
#include "SimSystem.h"

#include <QMutexLocker>
#include <QThread>

SimSystem::SimSystem(QObject* parent)
    : SysInterfaceImpl(parent)
{
}

SimSystem::~SimSystem() = default;

void SimSystem::setCameraCount(int count)
{
    QMutexLocker lock(&mutex);
    cameras = count;
}

void SimSystem::setDataDir(const QString& newDir)
{
    QMutexLocker lock(&mutex);
    dir = newDir;
}

void SimSystem::setTaskName(const QString& name)
{
    QMutexLocker lock(&mutex);
    taskName = name;
}

void SimSystem::setUserParam(const QString& name, double number)
{
    QMutexLocker lock(&mutex);
    UserParamValue value;
    value.number = number;
    // Replaces any earlier entry of this name, so a text set before is gone.
    params.insert(name, value);
}

void SimSystem::setUserParamText(const QString& name, const QString& text)
{
    QMutexLocker lock(&mutex);
    UserParamValue value;
    value.text = text;
    params.insert(name, value);
}

void SimSystem::removeUserParam(const QString& name)
{
    QMutexLocker lock(&mutex);
    params.remove(name);
}

int SimSystem::cameraCount()
{
    QMutexLocker lock(&mutex);
    return cameras;
}

bool SimSystem::userParam(const QString& name, UserParamValue& value)
{
    QMutexLocker lock(&mutex);
    const auto it = params.constFind(name);
    if (it == params.constEnd())
        return false;
    // Written only on a hit: after false the caller's value is as it was.
    value = it.value();
    return true;
}

void SimSystem::sendProductResult(ProductResultMessage message)
{
    // Copied under the lock but called after its release, since QMutex isn't recursive and an
    // observer calling productResults() would deadlock.
    std::function<void(const ProductResultMessage&)> observer;
    {
        QMutexLocker lock(&mutex);
        observer = resultObserver;
        results.append(message);
        // Appended under the same lock as the result, so equal indexes belong together;
        // clearProductResults() empties both lists for that reason.
        resultThreads.append(QThread::currentThread());
    }
    if (observer)
        observer(message);
}

void SimSystem::setProductResultObserver(std::function<void(const ProductResultMessage&)> observer)
{
    QMutexLocker lock(&mutex);
    resultObserver = std::move(observer);
}

QString SimSystem::dataDir()
{
    QMutexLocker lock(&mutex);
    return dir;
}

QString SimSystem::currentTaskName()
{
    QMutexLocker lock(&mutex);
    return taskName;
}

QList<ProductResultMessage> SimSystem::productResults() const
{
    QMutexLocker lock(&mutex);
    return results;
}

int SimSystem::productResultCount() const
{
    QMutexLocker lock(&mutex);
    return results.size();
}

QList<QThread*> SimSystem::productResultThreads() const
{
    QMutexLocker lock(&mutex);
    return resultThreads;
}

void SimSystem::clearProductResults()
{
    QMutexLocker lock(&mutex);
    results.clear();
    resultThreads.clear();
}
