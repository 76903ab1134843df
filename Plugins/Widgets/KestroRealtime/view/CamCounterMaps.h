#pragma once

#include <QMap>
#include <QString>
#include <QVector>

namespace kestro {

// The camera counter map a product hands to the store: camera number ->
// {"camTotalCount", "camNGCount", "camOKCount"}. A line's products mostly
// count alike and the store keeps every product's map until its batch is
// written, so maps equal to the last ones are shared, not built and kept anew.
class CamCounterMaps {
public:
    using Counters = QMap<QString, int>;
    using Cameras = QMap<int, Counters>;

    // One camera's counters; cam is not negative.
    Counters Of(int cam, int total, int ng, int ok);
    // The product's whole map.
    Cameras Shared(const Cameras& cameras);

private:
    struct Counted {
        int total = -1;
        int ng = -1;
        int ok = -1;
        Counters counters;
    };

    QVector<Counted> lastOf;
    Cameras last;
};

} // namespace kestro
