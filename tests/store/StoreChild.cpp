// A store in a process of its own, driven line by line on standard input, so
// a test can run it as an unprivileged user (file modes do not stop root):
// started as root, it becomes "nobody" before it touches a file.
//
//   add <total>     writes a batch of each table; answers "waiting <n>"
//   drain <ms>      turns the event loop until nothing waits or the time is
//                   up; answers "waiting <n>"
//   quit            closes the store as a closing panel does; answers "quit"
//
// It answers "started <n>" once the store has started. The connection closes
// as soon as the event loop turns, so every command opens the file anew.

#include "KestroDatasWork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool BecomeNobody()
{
    if (::geteuid() != 0)
        return true;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0
        || ::setuid(nobody->pw_uid) != 0)
        return false;
    // Changing the user makes the process undumpable, which the leak checker
    // of the sanitizer build needs it to be.
    return ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

// Lets the upkeep of the sums finish its steps, each of which opens the
// file, and then the idle close, which is due at once, close it. The
// deadline only guards against a hang.
void Settle(KestroDatasWork& worker)
{
    QEventLoop loop;
    const QMetaObject::Connection idle
        = QObject::connect(&worker, &KestroDatasWork::Signal_SumsIdle, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &worker, [&worker] { worker.ReportSumsIdle(); });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(idle);
    QEventLoop closing;
    QTimer::singleShot(1, &closing, &QEventLoop::quit);
    closing.exec();
}

void Answer(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !BecomeNobody()) {
        std::fprintf(
            stderr, "usage: %s <data folder>, run by root or an unprivileged user\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    KestroDatasWork worker(QString::fromLocal8Bit(argv[1]));
    QDateTime now = QDateTime::fromString("2024-03-05 08:00:00.000", "yyyy-MM-dd hh:mm:ss.zzz");
    worker.SetClock([&now] { return now; });
    worker.SetIdleClose(0);
    worker.SetBusyTimeout(50);
    worker.SetRetryInterval(10);
    int waiting = 0;
    QObject::connect(&worker, &KestroDatasWork::Signal_WriteQueueChanged,
        [&waiting](int count) { waiting = count; });
    worker.Start();
    Settle(worker);
    Answer(QStringLiteral("started %1").arg(waiting));

    std::string text;
    while (std::getline(std::cin, text)) {
        const QStringList words = QString::fromStdString(text).split(' ');
        if (words.value(0) == "add") {
            now = now.addSecs(4);
            const int total = words.value(1).toInt();
            worker.Slot_AddProduct("M", total, 0, total, "[]");
            worker.Slot_AddDetectItem("M", "{}");
            Settle(worker);
        } else if (words.value(0) == "drain") {
            QElapsedTimer elapsed;
            elapsed.start();
            while (waiting > 0 && elapsed.elapsed() < words.value(1).toInt())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        } else if (words.value(0) == "quit") {
            worker.Shutdown();
            Answer(QStringLiteral("quit"));
            return 0;
        }
        Answer(QStringLiteral("waiting %1").arg(waiting));
    }
    return 1;
}
