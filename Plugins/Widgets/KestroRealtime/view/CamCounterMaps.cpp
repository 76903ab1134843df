#include "CamCounterMaps.h"

namespace kestro {

CamCounterMaps::Counters CamCounterMaps::Of(int cam, int total, int ng, int ok)
{
    if (lastOf.size() <= cam)
        lastOf.resize(cam + 1);
    Counted& counted = lastOf[cam];
    // The stored counts start at -1, so a camera's first real counts, even all zero, build its
    // map.
    if (counted.total != total || counted.ng != ng || counted.ok != ok) {
        counted = { total, ng, ok,
            { { QStringLiteral("camTotalCount"), total }, { QStringLiteral("camNGCount"), ng },
                { QStringLiteral("camOKCount"), ok } } };
    }
    return counted.counters;
}

CamCounterMaps::Cameras CamCounterMaps::Shared(const Cameras& cameras)
{
    // Equal maps of shared counters compare by their shared data.
    if (cameras != last)
        last = cameras;
    return last;
}

} // namespace kestro
