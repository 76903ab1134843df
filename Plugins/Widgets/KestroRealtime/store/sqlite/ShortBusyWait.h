#pragma once

namespace kestro {

class StoreConnection;

// Caps the connection's wait for another program's lock at
// StoreConnection::WriteBusyTimeoutMs while it lives; a shorter wait (a
// test's) stays as it is.
class ShortBusyWait {
public:
    explicit ShortBusyWait(StoreConnection& connection);
    ~ShortBusyWait();
    ShortBusyWait(const ShortBusyWait&) = delete;
    ShortBusyWait& operator=(const ShortBusyWait&) = delete;

private:
    StoreConnection& connection;
    int restoreMs;
};

} // namespace kestro
