#pragma once

#include <QString>

// The operating-system account the process runs as, asked of the system
// itself, never of the host.
class SystemUser {
public:
    // The name of the effective user in the user database; else $USER; else
    // the numeric user id, so an audit row always names someone.
    static QString Name();
};
