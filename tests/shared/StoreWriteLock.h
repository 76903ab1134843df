#pragma once

#include "StoreTestDatabase.h"

// Another program's write lock on a store's file, held until released or
// destroyed.
class StoreWriteLock {
public:
    explicit StoreWriteLock(const QString& path)
        : db(path)
    {
        error = db.Exec("BEGIN IMMEDIATE");
    }
    ~StoreWriteLock() { Release(); }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

    const QString& Error() const { return error; }
    void Release()
    {
        if (!released)
            db.Exec("ROLLBACK");
        released = true;
    }

private:
    StoreTestDatabase db;
    QString error;
    bool released = false;
};
