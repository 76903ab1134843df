#include "SumsBuilder.h"

#include "KestroDatas.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

namespace kestro {

namespace {

// The store reports its failures only as log lines, some from its own thread.
QMutex failureMutex;
QString failure;
QPointer<QEventLoop> waiting;
QtMessageHandler previousHandler = nullptr;

void NoteCritical(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        QMutexLocker lock(&failureMutex);
        if (failure.isEmpty())
            failure = message;
        // Queued, so the quit runs in the application's thread and still counts when the message
        // came before the loop started.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (waiting)
                    waiting->quit();
            },
            Qt::QueuedConnection);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

QString SumsBuilder::Build(const QString& dataDir)
{
    previousHandler = qInstallMessageHandler(NoteCritical);
    {
        // The inner scope destroys the store while the handler is still installed, so a critical
        // line logged during shutdown is caught too.
        KestroDatas store(dataDir);
        QEventLoop loop;
        waiting = &loop;
        // Connected before the request, so the signal cannot be missed.
        QObject::connect(&store, &KestroDatas::Signal_SumsIdle, &loop, &QEventLoop::quit);
        store.RequestSumsIdle();
        loop.exec();
    }
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&failureMutex);
    return failure;
}

} // namespace kestro
