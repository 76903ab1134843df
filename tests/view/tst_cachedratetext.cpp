#include "CachedRateText.h"
#include "MessageGuard.h"

#include <QtTest>

using kestro::CachedRateText;

class tst_CachedRateText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void followsTheRate();
};

// Each rate reads as the rate rule shows it, a repeated one included.
void tst_CachedRateText::followsTheRate()
{
    CachedRateText text;
    QCOMPARE(text.Of(0.0), QStringLiteral("0.0%"));
    QCOMPARE(text.Of(97.5), QStringLiteral("97.5%"));
    QCOMPARE(text.Of(97.5), QStringLiteral("97.5%"));
    // Differs from the rate before it, yet gives the same text at one decimal.
    QCOMPARE(text.Of(97.54), QStringLiteral("97.5%"));
    QCOMPARE(text.Of(100.0), QStringLiteral("100.0%"));
    QCOMPARE(text.Of(0.0), QStringLiteral("0.0%"));
}

KESTRO_TEST_GUILESS_MAIN(tst_CachedRateText)
#include "tst_cachedratetext.moc"
