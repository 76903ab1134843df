#include "StoreReady.h"

#include "KestroDatas.h"

#include <QEventLoop>
#include <QObject>

void WaitForStoreReady(KestroDatas& store)
{
    // The store folds rows without hourly sums into them, and checks the
    // sums against the rows, in small steps once it has opened its file.
    QEventLoop loop;
    QObject::connect(&store, &KestroDatas::Signal_SumsIdle, &loop, &QEventLoop::quit);
    store.RequestSumsIdle();
    loop.exec();
}
