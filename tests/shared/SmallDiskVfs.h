#pragma once

#include <QtGlobal>

// A small disk under SQLite, for tests: registered as the default VFS of the
// process, it passes everything to the system's VFS but refuses a write
// that would take the files SQLite opened (with their "-shm") past the
// capacity, the way a full disk refuses it.
class SmallDiskVfs {
public:
    enum class Refusal {
        // A write finds no room: SQLite says "database or disk is full".
        NoRoom,
        // A file cannot grow: SQLite says "disk I/O error", the system ENOSPC.
        NoSpaceToGrow,
    };
    static constexpr qint64 Unlimited = -1;

    // Registers the VFS once; until a capacity is set it refuses nothing.
    static void Install();
    static void SetCapacity(qint64 bytes, Refusal refusal = Refusal::NoRoom);
    // Bytes in the files SQLite opened that are still there.
    static qint64 Used();
    // Writes refused so far.
    static int Refused();
};
