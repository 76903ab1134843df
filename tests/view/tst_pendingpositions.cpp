/*
 * Checks PendingPositions, which keeps results by position number until they are taken or dropped
 * from the low end. Window gives pointers to the results of count positions from base on, adding
 * those not yet held and keeping the others; TakeOldest and DropBefore then remove from the front.
 * Two tests trace small cases by hand, and the last runs random steps against Reference, a plain
 * map that must agree after each one.
 */
#include "MessageGuard.h"
#include "PendingPositions.h"

#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

using kestro::PendingPositions;
using kestro::ProdResult;

namespace {

// What a map by position number would hold: the reference the run must match.
// Keys are copied before a removal: firstKey() refers into the removed node.
struct Reference {
    void Window(quint64 base, int count, const QVector<ProdResult*>& window, int mark)
    {
        for (int j = 0; j < count; ++j) {
            // The map's operator adds a missing position as a new result and leaves a held one as
            // it is, so an earlier NG survives an overlapping window.
            ProdResult& result = positions[base + quint64(j)];
            // The same position is marked in the map and, through the pointer, in the run. A mark
            // of count or more marks nothing.
            if (mark == j) {
                result.isOK = false;
                window.at(j)->isOK = false;
            }
        }
    }
    QList<bool> TakeOldest(int count)
    {
        QList<bool> taken;
        while (count-- > 0 && !positions.isEmpty())
            taken << positions.take(quint64(positions.firstKey())).isOK;
        return taken;
    }
    int DropBefore(quint64 key)
    {
        int dropped = 0;
        while (!positions.isEmpty() && positions.firstKey() < key) {
            positions.remove(quint64(positions.firstKey()));
            ++dropped;
        }
        return dropped;
    }
    QMap<quint64, ProdResult> positions;
};

} // namespace

class tst_PendingPositions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void windowsAndTakes();
    void gapsAndPositionsBeforeTheRun();
    void matchesAMapOfPositions_data();
    void matchesAMapOfPositions();
};

void tst_PendingPositions::windowsAndTakes()
{
    PendingPositions run;
    QVERIFY(run.isEmpty());
    QVector<ProdResult*> window = run.Window(0, 50);
    window.at(12)->isOK = false;
    QCOMPARE(run.size(), 50);
    QCOMPARE(run.firstKey(), quint64(0));

    QList<bool> taken;
    QCOMPARE(run.TakeOldest(10, [&](const ProdResult& r) { taken << r.isOK; }), 10);
    QCOMPARE(taken, QVector<bool>(10, true).toList());
    // The next image overlaps: position 12 keeps its NG.
    window = run.Window(10, 50);
    // Positions 10 to 49 were still held and 50 to 59 are new, so an overlap is not counted twice.
    QCOMPARE(run.size(), 50);
    taken.clear();
    run.TakeOldest(10, [&](const ProdResult& r) { taken << r.isOK; });
    QCOMPARE(taken.indexOf(false), 2);
}

// A rejected image leaves a gap; a later image may cover positions already
// taken, which come back new.
void tst_PendingPositions::gapsAndPositionsBeforeTheRun()
{
    PendingPositions run;
    run.Window(0, 50);
    run.Window(100, 50);
    QCOMPARE(run.size(), 100);
    // The take crosses the gap: 50 results from 0 to 49, then 10 from 100 to 109. Positions inside
    // the gap are never handed out.
    int taken = run.TakeOldest(60, [](const ProdResult&) {});
    QCOMPARE(taken, 60);
    QCOMPARE(run.firstKey(), quint64(110));
    run.Window(20, 10);
    QCOMPARE(run.firstKey(), quint64(20));
    QCOMPARE(run.size(), 50);
    // Drops 20 to 29 and 110 to 119; the 80 positions between them were not held and do not count.
    QCOMPARE(run.DropBefore(120), 20);
    QCOMPARE(run.firstKey(), quint64(120));
    taken = run.TakeOldest(100, [](const ProdResult&) {});
    QCOMPARE(taken, 30);
    QVERIFY(run.isEmpty());
    // An emptied run may start again anywhere, even below the positions it held before.
    run.Window(7, 3);
    QCOMPARE(run.firstKey(), quint64(7));
    QCOMPARE(run.size(), 3);
}

void tst_PendingPositions::matchesAMapOfPositions_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make a failure repeatable, and the row's name tells which one to run.
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

// Random images, takes and drops, as a host with gaps, stalls and rejected
// images would cause them: the run gives what a map of positions gives.
void tst_PendingPositions::matchesAMapOfPositions()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    PendingPositions run;
    Reference reference;
    quint64 base = 0;
    for (int step = 0; step < 2000; ++step) {
        switch (random.bounded(4)) {
        case 0:
        case 1: {
            const int count = int(random.bounded(0, 51));
            const int mark = int(random.bounded(0, 60));
            reference.Window(base, count, run.Window(base, count), mark);
            // The base may move on by less than count, so the next window overlaps, or by more,
            // which leaves a gap.
            base += quint64(random.bounded(0, 51));
            break;
        }
        case 2: {
            const int count = int(random.bounded(0, 60));
            QList<bool> taken;
            run.TakeOldest(count, [&](const ProdResult& r) { taken << r.isOK; });
            QCOMPARE(taken, reference.TakeOldest(count));
            break;
        }
        default: {
            // Up to 79 is subtracted from an unsigned base, so a base of 80 or less uses key 0,
            // which drops nothing, instead of risking a wrap to a huge key.
            const quint64 key = base > 80 ? base - quint64(random.bounded(0, 80)) : 0;
            QCOMPARE(run.DropBefore(key), reference.DropBefore(key));
            break;
        }
        }
        QCOMPARE(run.size(), reference.positions.size());
        // An empty map has no first key to ask for.
        if (!run.isEmpty())
            QCOMPARE(run.firstKey(), reference.positions.firstKey());
    }
}

KESTRO_TEST_GUILESS_MAIN(tst_PendingPositions)
#include "tst_pendingpositions.moc"
