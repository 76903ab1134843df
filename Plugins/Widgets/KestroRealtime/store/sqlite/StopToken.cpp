#include "StopToken.h"

#include <chrono>

qint64 StopToken::Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
