/*
 * Carries a signal from its handler to the event loop through a pipe. The constructor opens the
 * pipe, watches its read end and then installs the handlers. HandleSignal writes one byte, which
 * wakes the notifier; ReadSignal then empties the pipe, restores the default actions and asks the
 * application to quit.
 */
#include "UnixSignalQuitter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int UnixSignalQuitter::writeFd = -1;

UnixSignalQuitter::UnixSignalQuitter(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
{
    int fds[2];
    // Non-blocking: a handler must never stall on a full pipe, and draining
    // the read end stops at empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe no handler is installed, so the signals keep the action they had.
        qCritical().noquote() << "cannot create the signal pipe:" << std::strerror(errno);
        return;
    }
    readFd = fds[0];
    // Must be set before Install(), since a signal can arrive as soon as its handler is in place.
    writeFd = fds[1];
    notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UnixSignalQuitter::ReadSignal);
    for (int signalNumber : signalNumbers) {
        if (Install(signalNumber))
            handled << signalNumber;
    }
}

UnixSignalQuitter::~UnixSignalQuitter()
{
    // The handlers go first: one that ran after the close would write to a closed or reused
    // descriptor.
    RestoreDefaults();
    if (readFd < 0)
        return;
    delete notifier;
    ::close(readFd);
    ::close(writeFd);
    writeFd = -1;
}

void UnixSignalQuitter::HandleSignal(int signalNumber)
{
    // Only async-signal-safe calls here; errno belongs to the interrupted code.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // A full pipe may drop the byte: those already in it wake the notifier just as well.
    [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
    errno = savedErrno;
}

bool UnixSignalQuitter::Install(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = &UnixSignalQuitter::HandleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, nullptr) == 0)
        return true;
    qCritical().noquote() << "cannot handle signal" << signalNumber << ":" << std::strerror(errno);
    return false;
}

void UnixSignalQuitter::RestoreDefaults()
{
    for (int signalNumber : qAsConst(handled))
        ::signal(signalNumber, SIG_DFL);
    handled.clear();
}

void UnixSignalQuitter::ReadSignal()
{
    char byte = 0;
    // Several queued signals lead to one quit; the byte's value is not used.
    while (::read(readFd, &byte, 1) == 1) { }
    RestoreDefaults();
    QCoreApplication::quit();
}
