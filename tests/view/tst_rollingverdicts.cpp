#include "MessageGuard.h"
#include "RollingVerdicts.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <deque>

using kestro::RollingVerdicts;

namespace {

// The plain way: every verdict kept, the newest `capacity` counted each time.
struct NaiveWindow {
    std::deque<bool> all;
    int capacity;

    int Size() const { return int(std::min<size_t>(all.size(), size_t(capacity))); }
    int OkCount() const { return int(std::count(all.end() - Size(), all.end(), true)); }
    // A shorter window forgets what fell out of it, as the ring does.
    void SetCapacity(int newCapacity)
    {
        all.erase(all.begin(), all.end() - Size());
        all.erase(all.begin(), all.end() - std::min(Size(), newCapacity));
        capacity = newCapacity;
    }
};

} // namespace

class tst_RollingVerdicts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void countsTheNewestVerdicts_data();
    void countsTheNewestVerdicts();
    void newCapacityKeepsTheNewest();
};

void tst_RollingVerdicts::countsTheNewestVerdicts_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("one verdict") << 1 << 1u;
    QTest::newRow("seven verdicts") << 7 << 2u;
    QTest::newRow("two hundred verdicts") << 200 << 3u;
}

// Many turns of the ring, with the capacity changed now and then.
void tst_RollingVerdicts::countsTheNewestVerdicts()
{
    QFETCH(int, capacity);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    RollingVerdicts ring(capacity);
    NaiveWindow naive { {}, capacity };
    for (int i = 0; i < 5000; ++i) {
        if (i % 997 == 996) {
            const int newCapacity = 1 + int(random.bounded(3 * capacity));
            ring.SetCapacity(newCapacity);
            naive.SetCapacity(newCapacity);
        }
        const bool ok = random.bounded(10) != 0;
        ring.Add(ok);
        naive.all.push_back(ok);
        QCOMPARE(ring.Size(), naive.Size());
        QCOMPARE(ring.OkCount(), naive.OkCount());
        QCOMPARE(ring.IsFull(), naive.Size() == naive.capacity);
    }
}

void tst_RollingVerdicts::newCapacityKeepsTheNewest()
{
    RollingVerdicts ring(4);
    for (const bool ok : { false, false, true, true, false, true })
        ring.Add(ok);
    // The ring holds true, true, false, true, its oldest in the middle.
    ring.SetCapacity(3);
    QCOMPARE(ring.Size(), 3);
    QCOMPARE(ring.OkCount(), 2);
    ring.Add(false); // drops the oldest kept, true
    QCOMPARE(ring.OkCount(), 1);
    ring.SetCapacity(10);
    QCOMPARE(ring.Size(), 3);
    QVERIFY(!ring.IsFull());
    QCOMPARE(ring.OkCount(), 1);
    ring.SetCapacity(0); // a window of no pieces holds one
    QCOMPARE(ring.Capacity(), 1);
    QCOMPARE(ring.OkCount(), 0);
}

KESTRO_TEST_GUILESS_MAIN(tst_RollingVerdicts)
#include "tst_rollingverdicts.moc"
