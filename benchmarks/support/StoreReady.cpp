#include "StoreReady.h"

#include "KestroDatas.h"

void WaitForStoreReady(KestroDatas&)
{
    // The store does nothing by itself after opening its file yet.
}
