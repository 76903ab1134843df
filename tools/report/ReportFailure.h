#pragma once

#include <QString>

namespace kestro {

// Why the report was not printed, with the exit status that tells a script.
struct ReportFailure {
    enum Status {
        // The file could not be read as a store database, or a query failed.
        Failed = 1,
        // The command line asks for something impossible.
        Usage = 2,
        // The model has no row in TBL_STATS at all.
        UnknownModel = 3,
    };

    Status status = Failed;
    QString message;
};

} // namespace kestro
