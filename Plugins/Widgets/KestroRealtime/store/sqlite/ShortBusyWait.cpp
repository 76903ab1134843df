#include "ShortBusyWait.h"

#include "StoreConnection.h"

#include <algorithm>

namespace kestro {

ShortBusyWait::ShortBusyWait(StoreConnection& connection)
    : connection(connection)
    , restoreMs(connection.BusyTimeout())
{
    connection.SetBusyTimeout(std::min(restoreMs, StoreConnection::WriteBusyTimeoutMs));
}

ShortBusyWait::~ShortBusyWait()
{
    connection.SetBusyTimeout(restoreMs);
}

} // namespace kestro
