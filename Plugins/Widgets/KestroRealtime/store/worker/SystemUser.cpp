#include "SystemUser.h"

#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr size_t MaxBuffer = size_t(1) << 20;

// getpwuid_r, as the store thread is not the only one that may look up
// users; a long entry gets a larger buffer.
QString AccountName(uid_t uid)
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(1024));
    passwd entry {};
    passwd* found = nullptr;
    int failure = 0;
    while ((failure = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
        && buffer.size() < MaxBuffer)
        buffer.resize(buffer.size() * 2);
    if (failure != 0 || !found || !found->pw_name)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace

QString SystemUser::Name()
{
    const uid_t uid = geteuid();
    QString name = AccountName(uid);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return name.isEmpty() ? QString::number(uid) : name;
}
