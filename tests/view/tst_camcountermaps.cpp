#include "CamCounterMaps.h"
#include "MessageGuard.h"

#include <QRandomGenerator>
#include <QtTest>

using kestro::CamCounterMaps;

namespace {

CamCounterMaps::Counters Fresh(int total, int ng, int ok)
{
    return { { "camTotalCount", total }, { "camNGCount", ng }, { "camOKCount", ok } };
}

} // namespace

class tst_CamCounterMaps : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void mapsHoldTheCountsOfEachProduct();
};

// Seeded products that often repeat the last counts: every map handed out
// holds its own product's counts, also after later products changed them.
void tst_CamCounterMaps::mapsHoldTheCountsOfEachProduct()
{
    CamCounterMaps maps;
    QRandomGenerator random(3);
    QVector<QPair<CamCounterMaps::Cameras, CamCounterMaps::Cameras>> held;
    for (int product = 0; product < 400; ++product) {
        CamCounterMaps::Cameras made;
        CamCounterMaps::Cameras fresh;
        for (int cam = 0; cam < 3; ++cam) {
            // About one camera in six is left out, so the set of keys varies and can be empty.
            if (random.bounded(6) == 0)
                continue;
            const int total = 10;
            // Nonzero in about one case in six (1/4 times 2/3), so 10, 0, 10 comes up most often.
            const int ng = random.bounded(4) == 0 ? random.bounded(3) : 0;
            made[cam] = maps.Of(cam, total, ng, total - ng);
            fresh[cam] = Fresh(total, ng, total - ng);
        }
        const CamCounterMaps::Cameras shared = maps.Shared(made);
        QCOMPARE(shared, fresh);
        held.append({ shared, fresh });
    }
    // Compared again after the last product, which catches a held map that a later call changed.
    for (const auto& pair : qAsConst(held))
        QCOMPARE(pair.first, pair.second);
}

KESTRO_TEST_GUILESS_MAIN(tst_CamCounterMaps)
#include "tst_camcountermaps.moc"
