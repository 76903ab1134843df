#include "BackgroundQuickCheck.h"

#include "StoreConnection.h"
#include "StoreFileCheck.h"

#include <QFile>

#include <sqlite3.h>

namespace kestro {

namespace {

constexpr int BusyPollMs = 10;

bool Corrupt(int code)
{
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

} // namespace

BackgroundQuickCheck::BackgroundQuickCheck(QString path)
    : path(std::move(path))
{
}

BackgroundQuickCheck::~BackgroundQuickCheck()
{
    Interrupt();
}

void BackgroundQuickCheck::Start()
{
    thread = std::thread([this] { Run(); });
}

void BackgroundQuickCheck::Interrupt()
{
    interrupted = true;
    {
        const std::lock_guard<std::mutex> lock(handleMutex);
        if (handle)
            sqlite3_interrupt(handle);
    }
    if (thread.joinable())
        thread.join();
}

void BackgroundQuickCheck::Run()
{
    sqlite3* opened = Open();
    if (!opened) {
        if (!interrupted)
            emit Signal_Verdict(QString());
        return;
    }
    const QString problem = Problem(opened);
    Close(opened);
    if (!interrupted)
        emit Signal_Verdict(problem);
}

sqlite3* BackgroundQuickCheck::Open()
{
    sqlite3* opened = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &opened, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        sqlite3_close(opened);
        return nullptr;
    }
    sqlite3_busy_handler(opened, &BackgroundQuickCheck::OnBusy, this);
    // Looks at every step, so an interrupt that comes just before the
    // statement starts, which sqlite3_interrupt would miss, ends it too.
    sqlite3_progress_handler(opened, 1, &BackgroundQuickCheck::OnProgress, this);
    const std::lock_guard<std::mutex> lock(handleMutex);
    if (interrupted) {
        sqlite3_close(opened);
        return nullptr;
    }
    handle = opened;
    return opened;
}

void BackgroundQuickCheck::Close(sqlite3* opened)
{
    {
        const std::lock_guard<std::mutex> lock(handleMutex);
        handle = nullptr;
    }
    sqlite3_close(opened);
}

QString BackgroundQuickCheck::Problem(sqlite3* opened) const
{
    const QByteArray statement = StoreFileCheck::BeginQuickCheck().toUtf8();
    sqlite3_stmt* query = nullptr;
    int code = sqlite3_prepare_v2(opened, statement.constData(), -1, &query, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_step(query);
    QString problem;
    if (code == SQLITE_ROW) {
        const QString result
            = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        if (result != QLatin1String("ok"))
            problem = StoreFileCheck::QuickCheckFailure(result);
    } else if (code != SQLITE_DONE && Corrupt(code)) {
        problem = StoreFileCheck::QuickCheckFailure(QString::fromUtf8(sqlite3_errmsg(opened)));
    }
    sqlite3_finalize(query);
    return problem;
}

// Waits like the store's connection for another program's lock, but not
// past an interrupt.
int BackgroundQuickCheck::OnBusy(void* check, int attempts)
{
    if (static_cast<BackgroundQuickCheck*>(check)->interrupted
        || attempts * BusyPollMs >= StoreConnection::DefaultBusyTimeoutMs)
        return 0;
    sqlite3_sleep(BusyPollMs);
    return 1;
}

int BackgroundQuickCheck::OnProgress(void* check)
{
    return static_cast<BackgroundQuickCheck*>(check)->interrupted ? 1 : 0;
}

} // namespace kestro
