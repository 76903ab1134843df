#include "AlarmLimits.h"
#include "CameraResultFactory.h"
#include "KestroDataWid.h"
#include "LineSimulator.h"
#include "MessageGuard.h"
#include "OkRateWatch.h"
#include "RateRule.h"
#include "RateSparkline.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>

using kestro::AlarmLimits;
using kestro::MinuteRates;
using kestro::OkRateWatch;
using kestro::RateSparkline;
namespace RateRule = kestro::RateRule;

namespace f = CameraResultFactory;

namespace {

constexpr qint64 MinuteMs = 60 * 1000;
const QColor AlarmRed(0xD3, 0x2F, 0x2F);
const QColor SparklineLine(0x00, 0xBC, 0xD4);

// The alarm's log lines, warning or info, in the order they came; each is
// passed on to the message guard below.
class AlarmLines {
public:
    // The handler is a plain function, so its lines and the handler below are static and only one
    // AlarmLines may live at a time: a second would store Handle as its own handler below, and the
    // first message would recurse without end.
    AlarmLines()
    {
        lines().clear();
        below() = qInstallMessageHandler(&AlarmLines::Handle);
    }
    ~AlarmLines() { qInstallMessageHandler(below()); }
    // Taking also clears, so each comparison covers just the lines logged since the previous one.
    QStringList Take()
    {
        const QStringList taken = lines();
        lines().clear();
        return taken;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // The line that ends an alarm starts with the same words, so both kinds are kept. Warnings
        // about bad parameters start differently and are only passed on.
        if (text.startsWith(QStringLiteral("合格率报警")))
            lines().append((type == QtWarningMsg       ? "warning "
                                   : type == QtInfoMsg ? "info "
                                                       : "other ")
                + text);
        below()(type, context, text);
    }
    static QStringList& lines()
    {
        static QStringList taken;
        return taken;
    }
    static QtMessageHandler& below()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

// A shown panel on a simulated host whose alarm parameters are set before
// the panel starts; the panel's clock is the test's.
struct AlarmFixture {
    explicit AlarmFixture(std::optional<double> rate, std::optional<double> window = {})
    {
        host.setDataDir(dir.path());
        host.setTaskName(QStringLiteral("KX-100"));
        if (rate)
            host.setUserParam(AlarmLimits::RateParam, *rate);
        if (window)
            host.setUserParam(AlarmLimits::WindowParam, *window);
        proxy = std::make_unique<SysInterface>(&host);
        view = std::make_unique<KestroDataWid>(proxy.get());
        // The clock reads this fixture's now through a captured this, so the fixture must stay at
        // its address as long as the view lives.
        view->SetClock([this] { return now; });
        view->show();
    }

    // One product of 10 rows whose first ng rows camera 0 marks NG.
    void product(int ng)
    {
        QSet<int> members;
        for (int j = 0; j < ng; ++j)
            members.insert(j);
        // The camera's verdicts go out before the product is reported complete. With ng = 3, rows
        // 0 to 2 are NG and the product brings 7 OK of 10.
        emit host.cameraDetectionCompleted(f::cameraResult(0, f::verdicts(members)));
        emit host.productDetectionCompleted(f::productResult(++productId));
    }
    void products(int count, int ng)
    {
        for (int i = 0; i < count; ++i)
            product(ng);
    }
    void setParam(const QString& name, double value)
    {
        // The value is stored before the signal goes out, so a panel that reads the parameter on
        // the signal finds the new one.
        host.setUserParam(name, value);
        emit host.userParamChanged(name);
    }
    void minutePasses(qint64 ms = MinuteMs)
    {
        // The slot is called directly instead of waiting for a timer. One call is one tick however
        // far the clock moves, so a large ms stands for a long stretch without any tick.
        now += ms;
        QVERIFY(QMetaObject::invokeMethod(watch(), "Slot_MinuteElapsed"));
    }

    QLabel* alarm() const { return view->findChild<QLabel*>(QStringLiteral("lbAlarm")); }
    // A child widget counts as visible only while its window is shown, which is why the fixture
    // shows the view.
    bool alarmShown() const { return alarm()->isVisible(); }
    QString alarmText() const { return alarm()->text(); }
    RateSparkline* sparkline() const { return view->findChild<RateSparkline*>(); }
    OkRateWatch* watch() const { return view->findChild<OkRateWatch*>(); }

    // Members are destroyed in reverse order: the view goes first, then the proxy and the host it
    // was built on, and the data folder last.
    QTemporaryDir dir;
    SimSystem host;
    std::unique_ptr<SysInterface> proxy;
    std::unique_ptr<KestroDataWid> view;
    qint64 now = 100000;
    int productId = 0;
};

// The line logged on entering is also the label's text. Both rates are filled in together, so the
// percent sign in the first cannot be taken for a place marker.
QString Entering(int window, double rate, double limit)
{
    return QStringLiteral("合格率报警：最近%1件合格率 %2，低于下限 %3")
        .arg(window)
        .arg(RateRule::Text(rate), RateRule::Text(limit));
}

// Covers only a recovery over a full window; an alarm that ends because the window grew or the
// limit was switched off has a text of its own.
QString Recovered(int window, double rate, double limit)
{
    return QStringLiteral("合格率报警解除：最近%1件合格率 %2，不低于下限 %3")
        .arg(window)
        .arg(RateRule::Text(rate), RateRule::Text(limit));
}

void ExpectWarning(const QString& text)
{
    MessageGuard::expect(QtWarningMsg, qPrintable(text));
}

// The match is exact, so a blended edge pixel does not count, while a single pixel of the full
// colour is enough.
bool HasColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

class tst_OkRateAlarm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void alarmFollowsTheRollingRate();
    void judgedOnlyOverAFullWindow();
    void offWithoutALimit_data();
    void offWithoutALimit();
    void badWindowCountsTheDefault_data();
    void badWindowCountsTheDefault();
    void limitsFollowUserParamChanged();
    void changeFromAnotherThread();
    void alarmMatchesTheLine();
    void sparklinePointsPerMinute();
    void sparklineDrawsItsMinutes();
};

// Products fall below the limit and recover: the label and the log lines
// follow, entering and leaving each logged once.
void tst_OkRateAlarm::alarmFollowsTheRollingRate()
{
    AlarmFixture fx(95.0, 200);
    AlarmLines lines;
    fx.products(20, 0);
    QVERIFY(!fx.alarmShown());
    fx.product(10);
    // 190 of 200: equal to the limit is not below it.
    QVERIFY(!fx.alarmShown());

    ExpectWarning(Entering(200, 90.0, 95.0));
    // The second NG product pushes out another good one: 180 of 200 is 90.0, the first rate below
    // the limit.
    fx.product(10);
    QVERIFY(fx.alarmShown());
    QCOMPARE(fx.alarmText(), QStringLiteral("合格率报警：最近200件合格率 90.0%，低于下限 95.0%"));
    // A pixel near the corner shows the background rather than the text.
    QCOMPARE(fx.alarm()->grab().toImage().pixelColor(2, 2), AlarmRed);

    fx.products(3, 10);
    QCOMPARE(fx.alarmText(), Entering(200, 75.0, 95.0));
    // The oldest NG product leaves the window after 15 more good ones.
    fx.products(15, 0);
    QCOMPARE(fx.alarmText(), Entering(200, 75.0, 95.0));
    // Three of the five NG products leave and two stay, so the rate is 180 of 200 again. The label
    // follows each change of the rate, but the log still holds only the line of entering.
    fx.products(3, 0);
    QCOMPARE(fx.alarmText(), Entering(200, 90.0, 95.0));
    QCOMPARE(lines.Take(), QStringList { "warning " + Entering(200, 90.0, 95.0) });

    MessageGuard::expect(QtInfoMsg, qPrintable(Recovered(200, 95.0, 95.0)));
    fx.product(0);
    QVERIFY(!fx.alarmShown());
    fx.products(5, 0);
    QCOMPARE(lines.Take(), QStringList { "info " + Recovered(200, 95.0, 95.0) });

    // A second fall is a second entering.
    ExpectWarning(Entering(200, 90.0, 95.0));
    // The first of the two brings the rate to exactly 95.0, so only the second one enters the
    // alarm.
    fx.products(2, 10);
    QVERIFY(fx.alarmShown());
    QCOMPARE(lines.Take(), QStringList { "warning " + Entering(200, 90.0, 95.0) });
}

// Fewer pieces than the window give no alarm, however bad.
void tst_OkRateAlarm::judgedOnlyOverAFullWindow()
{
    AlarmFixture fx(95.0);
    AlarmLines lines;
    // Without a window parameter 200 pieces are counted: 19 products make 190, and the twentieth
    // fills the window.
    fx.products(19, 10);
    QVERIFY(!fx.alarmShown());
    QVERIFY(lines.Take().isEmpty());
    ExpectWarning(Entering(200, 0.0, 95.0));
    fx.product(10);
    QVERIFY(fx.alarmShown());
}

void tst_OkRateAlarm::offWithoutALimit_data()
{
    QTest::addColumn<bool>("hasRate");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("warning");
    // An absent limit and a limit of 0 both switch the alarm off without a warning; a value
    // outside 0 to 100 switches it off with one.
    QTest::newRow("absent") << false << 0.0 << QString();
    QTest::newRow("zero") << true << 0.0 << QString();
    QTest::newRow("negative") << true << -5.0
                              << QStringLiteral(
                                     "参数kestro_alarm_rate的值-5不在0~100之间，不做合格率报警。");
    QTest::newRow("above 100")
        << true << 100.5
        << QStringLiteral("参数kestro_alarm_rate的值100.5不在0~100之间，不做合格率报警。");
}

void tst_OkRateAlarm::offWithoutALimit()
{
    QFETCH(bool, hasRate);
    QFETCH(double, rate);
    QFETCH(QString, warning);
    // The parameters are read while the fixture starts the panel, so the warning has to be
    // announced before the fixture exists.
    if (!warning.isEmpty())
        ExpectWarning(warning);
    AlarmFixture fx(hasRate ? std::optional<double>(rate) : std::nullopt, 50);
    AlarmLines lines;
    // 300 NG pieces fill the window of 50 many times over, so only the missing limit can keep the
    // alarm silent.
    fx.products(30, 10);
    QVERIFY(!fx.alarmShown());
    QVERIFY(fx.alarmText().isEmpty());
    QCOMPARE(fx.sparkline()->Limit(), std::optional<double>());
    QVERIFY(lines.Take().isEmpty());
}

void tst_OkRateAlarm::badWindowCountsTheDefault_data()
{
    QTest::addColumn<double>("window");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -1.0;
    QTest::newRow("not whole") << 2.5;
    QTest::newRow("over a million") << 2e6;
}

void tst_OkRateAlarm::badWindowCountsTheDefault()
{
    QFETCH(double, window);
    MessageGuard::expect(QtWarningMsg,
        qPrintable(QStringLiteral("参数kestro_alarm_window的值%1不是1~1000000的整数，按200件计。")
                       .arg(window)));
    AlarmFixture fx(95.0, window);
    // 190 NG pieces would already fill a smaller window, and 200 would not yet fill a larger one,
    // so the two checks together pin the default at 200.
    fx.products(19, 10);
    QVERIFY(!fx.alarmShown());
    ExpectWarning(Entering(200, 0.0, 95.0));
    fx.product(10);
    QVERIFY(fx.alarmShown());
}

// Both limits change while the panel runs; the window keeps its newest pieces.
void tst_OkRateAlarm::limitsFollowUserParamChanged()
{
    AlarmFixture fx(95.0);
    AlarmLines lines;
    fx.products(15, 0);
    ExpectWarning(Entering(200, 75.0, 95.0));
    // The window fills only with the last of these products, so the alarm enters at once with 150
    // of 200 and not at a higher rate before.
    fx.products(5, 10);
    QVERIFY(fx.alarmShown());

    // The newest 50 pieces are the five NG products. The alarm was already on, so the label
    // changes but no second line is logged.
    fx.setParam(AlarmLimits::WindowParam, 50);
    QCOMPARE(fx.alarmText(), Entering(50, 0.0, 95.0));
    QVERIFY(fx.alarmShown());
    QCOMPARE(lines.Take(), QStringList { "warning " + Entering(200, 75.0, 95.0) });

    // A parameter the alarm does not read changes nothing, even when the
    // alarm's own was set meanwhile without a word.
    fx.host.setUserParam(AlarmLimits::WindowParam, 10);
    emit fx.host.userParamChanged(QStringLiteral("detect_step"));
    QCOMPARE(fx.alarmText(), Entering(50, 0.0, 95.0));

    const QString tooFew = QStringLiteral("合格率报警解除：最近1000件尚未计满，已计50件");
    MessageGuard::expect(QtInfoMsg, qPrintable(tooFew));
    // Shrinking dropped all but 50 pieces and growing cannot bring them back, so the count starts
    // from 50 and the alarm ends for want of a full window.
    fx.setParam(AlarmLimits::WindowParam, 1000);
    QVERIFY(!fx.alarmShown());
    fx.products(95, 0);
    QVERIFY(!fx.alarmShown()); // 950 of 1000: on the limit
    // The oldest NG product leaves and 9 OK pieces come in: 959 of 1000, which is above 95 but
    // below the 96 set next.
    fx.product(1);
    QVERIFY(!fx.alarmShown());

    ExpectWarning(Entering(1000, 95.9, 96.0));
    // The new limit is judged at once against the pieces already counted, without waiting for a
    // product.
    fx.setParam(AlarmLimits::RateParam, 96);
    QVERIFY(fx.alarmShown());
    QCOMPARE(fx.sparkline()->Limit(), std::optional<double>(96.0));

    const QString off = QStringLiteral("合格率报警解除：合格率下限已关闭");
    MessageGuard::expect(QtInfoMsg, qPrintable(off));
    fx.setParam(AlarmLimits::RateParam, 0);
    QVERIFY(!fx.alarmShown());
    QCOMPARE(fx.sparkline()->Limit(), std::optional<double>());
    fx.products(10, 10);
    QVERIFY(!fx.alarmShown());
    QCOMPARE(lines.Take(),
        QStringList({ "info " + tooFew, "warning " + Entering(1000, 95.9, 96.0), "info " + off }));
}

// A host may emit from a thread of its own; the panel reads on its own thread.
void tst_OkRateAlarm::changeFromAnotherThread()
{
    AlarmFixture fx(std::nullopt);
    fx.products(20, 2);
    QThread* emitter = QThread::create([&fx] {
        fx.host.setUserParam(AlarmLimits::RateParam, 85);
        emit fx.host.userParamChanged(AlarmLimits::RateParam);
    });
    // 160 of 200 pieces are OK. The line is announced before the thread starts, since it may be
    // logged at any time after that.
    ExpectWarning(Entering(200, 80.0, 85.0));
    emitter->start();
    QVERIFY(emitter->wait(5000));
    delete emitter;
    // This thread was blocked in wait(), so a change queued for the panel is delivered only now,
    // by the event loop that QTRY_VERIFY runs.
    QTRY_VERIFY(fx.alarmShown());
}

// The simulated line's own verdicts, merged and windowed the plain way, tell
// when the panel must alarm; every entering and leaving is logged once.
void tst_OkRateAlarm::alarmMatchesTheLine()
{
    constexpr int Window = 100;
    constexpr double Limit = 94.0;
    constexpr int Cycles = 400;
    constexpr int Rows = 10;
    AlarmFixture fx(Limit, Window);
    LineSimulator line(&fx.host);
    line.setSeed(11);
    line.setNgRate(0.02);

    std::deque<bool> window;
    bool active = false;
    QStringList wanted;
    QVector<bool> shownAfter;
    // This first pass only predicts: isNg answers by position before any cycle has run, so the
    // seed and the NG rate must be set beforehand. A piece is NG if any of the three cameras says
    // so, and the alarm is judged once per cycle, not per row.
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        for (int row = 0; row < Rows; ++row) {
            const quint64 position = quint64(cycle * Rows + row);
            const bool ng
                = line.isNg(0, position) || line.isNg(1, position) || line.isNg(2, position);
            window.push_back(!ng);
            if (window.size() > size_t(Window))
                window.pop_front();
        }
        const int ok = int(std::count(window.cbegin(), window.cend(), true));
        // 94 OK of 100 is on the limit and gives no alarm; 93 does.
        const bool below = window.size() == size_t(Window) && 100.0 * ok / Window < Limit;
        const double rate = RateRule::Percent(ok, Window);
        if (below && !active) {
            wanted << "warning " + Entering(Window, rate, Limit);
            ExpectWarning(Entering(Window, rate, Limit));
        } else if (!below && active) {
            wanted << "info " + Recovered(Window, rate, Limit);
        }
        active = below;
        shownAfter << below;
    }
    // Entering and leaving alternate, starting with entering, so four lines mean at least two full
    // alarms; without them the comparison below would prove little.
    QVERIFY2(wanted.size() >= 4, "the line should cross the limit a few times");

    AlarmLines lines;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        line.runCycles(1);
        QVERIFY2(fx.alarmShown() == shownAfter.at(cycle), qPrintable(QString::number(cycle)));
    }
    QCOMPARE(lines.Take(), wanted);
}

// One point per completed minute of the last hour, moved on by the minute.
void tst_OkRateAlarm::sparklinePointsPerMinute()
{
    AlarmFixture fx(95.0);
    const int last = MinuteRates::Minutes - 1;
    const std::optional<double> none;
    fx.now = 5 * MinuteMs + 100;
    fx.products(3, 1);
    fx.minutePasses(MinuteMs / 2);
    // The current minute shows once it is over.
    QCOMPARE(fx.sparkline()->Rates(), QVector<std::optional<double>>(MinuteRates::Minutes));
    fx.minutePasses(MinuteMs / 2);
    QCOMPARE(fx.sparkline()->Rates().at(last), std::optional<double>(RateRule::Percent(27, 30)));

    fx.products(2, 0);
    fx.minutePasses();
    // The empty minute takes the last place and moves the two earlier ones back by one each.
    fx.minutePasses(); // a minute without products
    QVector<std::optional<double>> rates = fx.sparkline()->Rates();
    QCOMPARE(rates.size(), MinuteRates::Minutes);
    QCOMPARE(rates.at(last), none);
    QCOMPARE(rates.at(last - 1), std::optional<double>(100.0));
    QCOMPARE(rates.at(last - 2), std::optional<double>(RateRule::Percent(27, 30)));
    QCOMPARE(std::count(rates.cbegin(), rates.cend(), none), qsizetype(MinuteRates::Minutes - 2));
    QCOMPARE(fx.sparkline()->Limit(), std::optional<double>(95.0));

    // The first minute is the hour's oldest 57 minutes later, then gone.
    fx.minutePasses(57 * MinuteMs);
    // The first minute stood two places before the last, at index 57, so 57 minutes move it to
    // index 0.
    QCOMPARE(fx.sparkline()->Rates().at(0), std::optional<double>(RateRule::Percent(27, 30)));
    fx.minutePasses();
    rates = fx.sparkline()->Rates();
    QCOMPARE(rates.at(0), std::optional<double>(100.0));
    QCOMPARE(std::count(rates.cbegin(), rates.cend(), none), qsizetype(MinuteRates::Minutes - 1));
    fx.minutePasses(3 * 60 * MinuteMs);
    QCOMPARE(fx.sparkline()->Rates(), QVector<std::optional<double>>(MinuteRates::Minutes));
}

void tst_OkRateAlarm::sparklineDrawsItsMinutes()
{
    AlarmFixture fx(std::nullopt);
    RateSparkline* sparkline = fx.sparkline();
    QVERIFY(sparkline->isVisible());
    QVERIFY(sparkline->width() >= 100 && sparkline->height() >= 60);
    // Without products the line's colour must be absent; otherwise finding it after the loop would
    // prove nothing.
    QVERIFY(!HasColour(sparkline->grab().toImage(), SparklineLine));
    for (int minute = 0; minute < 5; ++minute) {
        // The NG rows rise with the minute, so the five points fall from 100 to 60 percent and the
        // line has a slope.
        fx.products(3, minute);
        fx.minutePasses();
    }
    QVERIFY(HasColour(sparkline->grab().toImage(), SparklineLine));
}

KESTRO_TEST_MAIN(tst_OkRateAlarm)
#include "tst_okratealarm.moc"
