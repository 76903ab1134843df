#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

struct sqlite3;

namespace kestro {

// SQLite's quick check of a big file on a thread and a read-only connection
// of its own: it reads every page, seconds from a cold disk, while the store
// thread goes on answering finds. The verdict comes back by a queued signal
// to the thread the object lives on.
class BackgroundQuickCheck : public QObject {
    Q_OBJECT

public:
    explicit BackgroundQuickCheck(QString path);
    // Interrupts a check still running.
    ~BackgroundQuickCheck() override;
    BackgroundQuickCheck(const BackgroundQuickCheck&) = delete;
    BackgroundQuickCheck& operator=(const BackgroundQuickCheck&) = delete;

    void Start();
    // Stops the check at once and waits for its thread; no verdict follows.
    void Interrupt();

signals:
    // Why the file is broken; empty when it is whole or the check could not
    // tell (a lock, say).
    void Signal_Verdict(QString problem);

private:
    void Run();
    // Null when the file would not open or the check was interrupted already.
    sqlite3* Open();
    void Close(sqlite3* handle);
    QString Problem(sqlite3* handle) const;
    static int OnBusy(void* check, int attempts);
    static int OnProgress(void* check);

    QString path;
    std::thread thread;
    std::atomic<bool> interrupted { false };
    // Guards handle against an interrupt while it opens or closes.
    std::mutex handleMutex;
    sqlite3* handle = nullptr;
};

} // namespace kestro
