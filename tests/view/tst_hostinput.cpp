/*
 * Feeds a real panel with malformed, oversized and random camera results and checks that it logs,
 * counts and reports sensibly. A signal emitted by the simulated host passes through the
 * SysInterface proxy to KestroDataWid, which merges camera images by position and, on each product
 * signal, sends a result back that the host records. The tests therefore look at three places
 * after a product: the captured log lines, the panel's labels and tables, and the host's last
 * product result. A new Panel is built for each data row, so no positions or totals carry over
 * between rows.
 */
#include "CameraResultFactory.h"
#include "KestroDataWid.h"
#include "MessageGuard.h"
#include "PanelProbe.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

namespace f = CameraResultFactory;

namespace {

// Both texts begin with the "C: " that Warnings::handle puts before critical lines, so they can be
// compared with the captured list directly. The same text covers a wrong type as well as a wrong
// member count.
const QString VerdictSize = QStringLiteral("C: ROI结果Plus，数量不是50.");
const QString CategorySize = QStringLiteral("C: ROI结果类别，数量不是50.");

// The number is -1 when the result does not hold exactly one image, whatever camera its images
// name.
QString DroppedCamera(int cam)
{
    return QStringLiteral("C: 相机编号不在0~2，结果不参与合并，已丢弃。相机： %1").arg(cam);
}

// Keeps the warning and critical lines while it lives, as "W: text" and
// "C: text"; every other line is dropped.
struct Warnings {
    Warnings()
    {
        // The list is static and outlives each instance, so it is emptied here or the lines of an
        // earlier row would still be in it.
        lines().clear();
        previous = qInstallMessageHandler(&Warnings::handle);
    }
    // Puts the earlier handler back. While an instance lives that handler gets nothing, because
    // handle() does not pass messages on.
    ~Warnings() { qInstallMessageHandler(previous); }
    static QStringList& lines()
    {
        // A Qt message handler is a plain function without an object to write to, hence the static
        // list.
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        if (type == QtWarningMsg)
            lines() << QStringLiteral("W: ") + msg;
        else if (type == QtCriticalMsg)
            lines() << QStringLiteral("C: ") + msg;
    }
    QtMessageHandler previous;
};

// A panel with its host and data folder. Members are destroyed in reverse order: the view goes
// first, then the proxy it uses, then the host, and the folder last. Reordering the fields would
// leave the view or proxy with a dangling pointer.
struct Panel {
    Panel()
    {
        // Camera count and folder are set before the proxy and the view exist, so both are in
        // place when the view is constructed.
        host.setCameraCount(3);
        host.setDataDir(dir.path());
        proxy = std::make_unique<SysInterface>(&host);
        view = std::make_unique<KestroDataWid>(proxy.get());
    }
    // Camera 0's rows are under "roiResult" and camera 2's under "roi2Result". A missing member
    // reads as an empty object, the same as a camera without rows. At least one product must have
    // been sent, since last() needs a non-empty list.
    QJsonObject lastRows(const char* camKey = "roiResult") const
    {
        return host.productResults()
            .last()
            .result.value(QStringLiteral("1"))
            .toObject()
            .value(QLatin1String(camKey))
            .toObject();
    }
    QString text(const char* name) const { return PanelProbe::label(view.get(), name); }

    // Every count the panel shows is a whole number of at least 0.
    bool countsNonNegative() const
    {
        for (const char* name : { "lbTotal", "lbNGCount", "lbOKCount" }) {
            // toLongLong() gives 0 for text it cannot parse, so the empty cells of a camera
            // without results pass.
            if (text(name).toLongLong() < 0)
                return false;
        }
        for (int cam = 0; cam < 3; ++cam) {
            // Columns 1 to 3 hold total, OK and NG; column 0 is the camera number and column 4 a
            // percentage.
            for (int column = 1; column <= 3; ++column) {
                if (PanelProbe::camCell(view.get(), cam, column).toLongLong() < 0)
                    return false;
            }
            const QMap<QString, int> counts = PanelProbe::stationCounts(view.get(), cam);
            for (const int count : counts) {
                if (count < 0)
                    return false;
            }
        }
        return true;
    }

    // Declared first so that the folder is removed only after the view and the host are gone.
    QTemporaryDir dir;
    SimSystem host;
    std::unique_ptr<SysInterface> proxy;
    std::unique_ptr<KestroDataWid> view;
};

// Builds the row object a product result is expected to carry: names "0" to n-1, with "NG" at the
// given rows and "OK" elsewhere.
QJsonObject RowsWithNg(int n, const QSet<int>& ngRows)
{
    QJsonObject rows;
    for (int i = 0; i < n; ++i)
        rows.insert(QString::number(i), ngRows.contains(i) ? "NG" : "OK");
    return rows;
}

// QJsonObject keeps its members sorted by name, so equal objects give equal text whatever the
// order of insertion, and a failed comparison prints both in full.
QString Compact(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// An invalid QVariant, written {} by the callers, leaves that output out altogether, which is a
// different case from an output with a bad value.
ProductProcessData Image(int cam, const QVariant& verdicts, const QVariant& categories)
{
    QVariantMap outputs;
    if (verdicts.isValid())
        outputs.insert(f::VerdictOutput, verdicts);
    if (categories.isValid())
        outputs.insert(f::CategoryOutput, categories);
    ProductProcessData data;
    data.imageDatas.append(f::image(cam, 1, outputs));
    return data;
}

// Stores the object itself in the variant; the rows that pass a variant map or a text instead test
// other types for the same content.
QVariant Json(const QJsonObject& obj)
{
    return QVariant::fromValue(obj);
}

// Members named by the given names in order, "NG" at the given indexes.
QJsonObject Named(const QStringList& names, const QSet<int>& ng)
{
    QJsonObject obj;
    for (int i = 0; i < names.size(); ++i)
        obj.insert(names.at(i), ng.contains(i) ? "NG" : "OK");
    return obj;
}

// "p%1" gives p0, p1 and so on, while "0%1" gives 00 up to 049 for 50 names, so the padded names
// differ in length.
QStringList Names(const QString& pattern, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << pattern.arg(i);
    return names;
}

// A huge object is parsed from text: inserting member by member is quadratic.
QJsonObject HugeCategories(int members)
{
    QByteArray text = "{";
    // Only the first member goes without a leading comma: two members give {"0":"","1":""}.
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"" : "\"") + QByteArray::number(i) + "\":\"\"";
    text += '}';
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestHostInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void badCameraResults_data();
    void badCameraResults();
    void productIds_data();
    void productIds();
    void backlogIsBounded_data();
    void backlogIsBounded();
    void mutatedOutputs();
};

// Each row holds one camera result and what must follow from it: the log lines, camera 0's rows,
// the NG label and one station item per NG position. An item listed twice stands for a count of 2.
void TestHostInput::badCameraResults_data()
{
    QTest::addColumn<ProductProcessData>("image");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QJsonObject>("rows");
    QTest::addColumn<QString>("ngLabel");
    QTest::addColumn<QStringList>("stationItems");

    const QVariant ok = Json(f::verdicts());
    const QVariant ng3 = Json(f::verdicts({ 3 }));
    const QVariant noCategory = Json(f::categories());
    const QJsonObject allOK = RowsWithNg(10, {});
    const QJsonObject row3 = RowsWithNg(10, { 3 });
    const QStringList none;
    const QStringList emptyName { "" };

    // Without either output no positions come into being, so the rows are empty and not ten times
    // "OK", and nothing is logged.
    QTest::newRow("neither output") << Image(0, {}, {}) << none << QJsonObject() << "0" << none;
    // The output here is named otherwise than f::VerdictOutput, so its NG at 3 is ignored without
    // a log line.
    QTest::newRow("only outputs of other names") << [] {
        ProductProcessData data;
        data.imageDatas.append(f::image(0, 1, { { "ROI结果", Json(f::verdicts({ 3 })) } }));
        return data;
    }() << none << QJsonObject() << "0" << none;
    QTest::newRow("verdicts only") << Image(0, ng3, {}) << none << row3 << "1" << emptyName;
    // Categories alone create positions, all OK. The "A" at position 3 is not counted because only
    // NG positions reach the station table.
    QTest::newRow("categories only")
        << Image(0, {}, Json(f::categories({ { 3, "A" } }))) << none << allOK << "0" << none;

    // The unusable verdicts are logged and skipped, but the well-sized categories of the same
    // image still apply, which is why ten OK rows are expected.
    QTest::newRow("verdicts a number")
        << Image(0, 42, noCategory) << QStringList { VerdictSize } << allOK << "0" << none;
    QTest::newRow("verdicts a JSON array")
        << Image(0, QVariant::fromValue(QJsonArray { "NG", "NG" }), noCategory)
        << QStringList { VerdictSize } << allOK << "0" << none;
    QTest::newRow("verdicts a text that is no JSON")
        << Image(0, QStringLiteral("NG,NG,OK"), noCategory) << QStringList { VerdictSize } << allOK
        << "0" << none;
    // A text is not parsed even if it holds a valid verdict object: it is turned down like any
    // other text.
    QTest::newRow("verdicts a text holding a JSON object")
        << Image(0, Compact(f::verdicts({ 3 })), noCategory) << QStringList { VerdictSize } << allOK
        << "0" << none;
    QTest::newRow("verdicts a text holding a JSON array")
        << Image(0, QStringLiteral("[\"NG\"]"), noCategory) << QStringList { VerdictSize } << allOK
        << "0" << none;
    // A QVariantMap, unlike a text, converts to a JSON object and counts as valid verdicts.
    QTest::newRow("verdicts a variant map convert to their object")
        << Image(0, f::verdicts({ 3 }).toVariantMap(), noCategory) << none << row3 << "1"
        << emptyName;
    // Both outputs are turned down, verdicts first in the log, so nothing creates positions and
    // the rows stay empty.
    QTest::newRow("both outputs a 10 MB text")
        << Image(0, QString(10 << 20, QLatin1Char('N')), QString(10 << 20, QLatin1Char(',')))
        << QStringList { VerdictSize, CategorySize } << QJsonObject() << "0" << none;

    // Only exactly 50 members are accepted. 49 and 51 lie on either side of that, 0 and 10000 far
    // from it; an object of another size is dropped whole, not cut or filled up. The other output
    // of the image still counts.
    for (const int members : { 0, 49, 51, 10000 }) {
        QTest::addRow("%d verdicts", members)
            << Image(0, Json(f::verdicts({ 3 }, members)), noCategory)
            << QStringList { VerdictSize } << allOK << "0" << none;
        QTest::addRow("%d categories", members)
            << Image(0, ng3, Json(f::categories({ { 3, "A" } }, members)))
            << QStringList { CategorySize } << row3 << "1" << emptyName;
    }
    QTest::newRow("a million categories")
        << Image(0, ng3, Json(HugeCategories(1000000))) << QStringList { CategorySize } << row3
        << "1" << emptyName;

    // The verdicts are accepted under names with a letter, and p3 lands in row 3. The categories
    // are turned down for having one member instead of 50, so the NG counts under the empty name.
    QTest::newRow("names that are not numbers")
        << Image(0, Json(Named(Names("p%1", 50), { 3 })),
               Json(QJsonObject::fromVariantMap({ { "p3", "A" } })))
        << QStringList { CategorySize } << row3 << "1" << emptyName;
    // p10 is position 10, outside the first product's rows 0 to 9, so no NG is expected. In plain
    // text order it would follow p0 and p1 and mark row 2.
    QTest::newRow("names with letters, numeric order")
        << Image(0, Json(Named(Names("p%1", 50), { 10 })), noCategory) << none << RowsWithNg(10, {})
        << "0" << none;
    QTest::newRow("names with leading zeros") << Image(0, Json(Named(Names("0%1", 50), { 3 })),
        noCategory) << none << row3 << "1" << emptyName;
    // The names run from "1" to "50" and index 3 is "4", yet row 3 is NG: a position is the rank
    // of the name, not the number in it.
    QTest::newRow("names counted from 1") << Image(0, Json(Named(Names("%1", 51).mid(1), { 3 })),
        noCategory) << none << row3 << "1" << emptyName;

    // Nine values other than the exact text "NG" replace positions 0 to 8, all within the first
    // product. None may count as NG, so case and spaces matter and no conversion takes place.
    QJsonObject odd = f::verdicts();
    const QJsonValue others[] = { "ng", "Ng", " NG", "NG ", 1, true, QJsonValue::Null,
        QJsonObject { { "NG", "NG" } }, QJsonArray { "NG" } };
    for (int i = 0; i < int(std::size(others)); ++i)
        odd.insert(QString::number(i), others[i]);
    QTest::newRow("values other than OK and NG")
        << Image(0, Json(odd), noCategory) << none << allOK << "0" << none;
    // Values at 4 and 5 that are not texts read as an empty category, so those two NG positions
    // count under the empty name and position 3 under "A".
    QJsonObject texts = f::categories({ { 3, "A" } });
    texts.insert("4", 7);
    texts.insert("5", QJsonObject { { "A", "B" } });
    QTest::newRow("category values that are no texts")
        << Image(0, Json(f::verdicts({ 3, 4, 5 })), Json(texts)) << none
        << RowsWithNg(10, { 3, 4, 5 }) << "3" << QStringList { "", "", "A" };
    // 10,000 mentions of one name of 1,000 characters: the position is still counted once, under
    // the name in full.
    const QString longName(1000, QLatin1Char('A'));
    QTest::newRow("a 10 MB category text") << Image(0, ng3,
        Json(f::categories({ { 3, QVector<QString>(10000, longName).toList().join(',') } })))
                                           << none << row3 << "1" << QStringList { longName };

    // Cameras 0 to 2 are merged. The values next to that range and the lowest int must be dropped
    // before they can serve as an index.
    for (const int cam : { -1, 3, 99, std::numeric_limits<int>::min() }) {
        QTest::addRow("camera %d", cam)
            << Image(cam, ng3, noCategory) << QStringList { DroppedCamera(cam) } << QJsonObject()
            << "0" << none;
    }
    // Both images name camera 0, but a result must hold exactly one image, so the whole result is
    // dropped and logged as camera -1.
    QTest::newRow("two images in one result") <<
        [&] {
            ProductProcessData data = Image(0, ng3, noCategory);
            data.imageDatas.append(data.imageDatas.first());
            return data;
        }() << QStringList { DroppedCamera(-1) }
                                              << QJsonObject() << "0" << none;
    QTest::newRow("no image") << ProductProcessData() << QStringList { DroppedCamera(-1) }
                              << QJsonObject() << "0" << none;
}

// One camera result from the host, then its product result: what the log,
// the panel and the motion control get.
void TestHostInput::badCameraResults()
{
    QFETCH(ProductProcessData, image);
    QFETCH(QStringList, lines);
    QFETCH(QJsonObject, rows);
    QFETCH(QString, ngLabel);
    QFETCH(QStringList, stationItems);
    Panel panel;
    {
        // The capture covers just the two signals; the inner block ends it before the panel is
        // examined.
        Warnings log;
        emit panel.host.cameraDetectionCompleted(image);
        emit panel.host.productDetectionCompleted(f::productResult(1));
        QCOMPARE(Warnings::lines(), lines);
    }
    QCOMPARE(Compact(panel.lastRows()), Compact(rows));
    // Camera 1 sent nothing, so its rows must stay empty: camera 0's data may not show up under
    // another camera.
    QCOMPARE(Compact(panel.lastRows("colorResult")), Compact(QJsonObject()));
    // A product counts its ten rows even if the camera result was dropped or had no usable output.
    QCOMPARE(panel.text("lbTotal"), QStringLiteral("10"));
    QCOMPARE(panel.text("lbNGCount"), ngLabel);
    QMap<QString, int> items;
    // Turns the list into counts: "", "", "A" becomes 2 for the empty name and 1 for "A".
    for (const QString& item : stationItems)
        ++items[item];
    QCOMPARE(PanelProbe::stationCounts(panel.view.get(), 0), items);
    QVERIFY(panel.countsNonNegative());
}

// The host's index is the product id less one. The rows cover both ends of int and the step across
// zero, where index -1 is an ordinary value.
void TestHostInput::productIds_data()
{
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("index");
    constexpr int min = std::numeric_limits<int>::min();
    constexpr int max = std::numeric_limits<int>::max();
    // INT_MIN has no predecessor: the host gets INT_MIN, never INT_MAX.
    QTest::newRow("INT_MIN") << min << min;
    QTest::newRow("INT_MIN + 1") << min + 1 << min;
    QTest::newRow("-5") << -5 << -6;
    QTest::newRow("0") << 0 << -1;
    QTest::newRow("1") << 1 << 0;
    QTest::newRow("INT_MAX") << max << max - 1;
}

void TestHostInput::productIds()
{
    QFETCH(int, productId);
    QFETCH(int, index);
    Panel panel;
    // No camera image comes first, so the id alone decides the message. "pid" keeps the id
    // unchanged as text while the index is one less.
    emit panel.host.productDetectionCompleted(f::productResult(productId));
    const ProductResultMessage message = panel.host.productResults().last();
    QCOMPARE(message.index, index);
    QCOMPARE(
        message.result.value("1").toObject().value("pid").toString(), QString::number(productId));
}

void TestHostInput::backlogIsBounded_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<bool>("bounded");
    // 100 images is the last count without a loss; 101 is the first that costs the oldest
    // positions.
    QTest::newRow("100 images ahead are kept") << 100 << false;
    QTest::newRow("101 images drop the oldest") << 101 << true;
    QTest::newRow("100,000 images") << 100000 << true;
}

// A camera whose images never get product results: the oldest positions go
// (with one warning), so the first product after them starts 100 images back.
void TestHostInput::backlogIsBounded()
{
    QFETCH(int, images);
    QFETCH(bool, bounded);
    Panel panel;
    {
        Warnings log;
        // Position 0 is NG; image k covers positions 10k .. 10k + 49.
        emit panel.host.cameraDetectionCompleted(Image(0, Json(f::verdicts({ 0 })), {}));
        // Built once and sent again each time, which keeps the 100,000 image row from spending its
        // time on making JSON.
        const ProductProcessData okImage = Image(0, Json(f::verdicts()), {});
        for (int k = 1; k < images; ++k)
            emit panel.host.cameraDetectionCompleted(okImage);
        const QString warning
            = QStringLiteral("W: 相机0的结果超过100张图像未被产品结果取走，丢弃最旧的位置。");
        // One line is expected for 101 images and for 100,000 alike, so the warning must not
        // repeat with every dropped image.
        QCOMPARE(Warnings::lines(), bounded ? QStringList { warning } : QStringList {});
    }
    emit panel.host.productDetectionCompleted(f::productResult(1));
    // With 101 images the first product starts at image 1, position 10, and the NG at position 0
    // is gone. With 100 images position 0 is still the oldest and marks row 0.
    QCOMPARE(
        Compact(panel.lastRows()), Compact(RowsWithNg(10, bounded ? QSet<int>() : QSet { 0 })));
    QCOMPARE(panel.text("lbNGCount"), bounded ? QStringLiteral("0") : QStringLiteral("1"));
}

namespace {

// One mutation of a valid output text, chosen and shaped by the generator.
QByteArray Mutate(QByteArray text, QRandomGenerator& random)
{
    // Picks an index from 0 to size - 1, or 0 for an empty text, since bounded() needs a positive
    // limit.
    const auto at = [&random](int size) { return size > 0 ? int(random.bounded(size)) : 0; };
    switch (random.bounded(7)) {
    case 0: // bytes flipped
        // One to three bytes are changed, as the upper limit of bounded() is excluded. The XOR
        // value runs from 1 to 255, so each step really alters its byte.
        for (int n = int(random.bounded(1, 4)); n > 0 && !text.isEmpty(); --n) {
            const int i = at(text.size());
            text[i] = char(text.at(i) ^ char(random.bounded(1, 256)));
        }
        return text;
    case 1: // cut
        // At most size - 1 bytes stay, so the closing brace is lost.
        return text.left(at(text.size()));
    case 2: { // a slice duplicated
        const int from = at(text.size());
        // The length may be 0 and reaches at most the end of the text; the + 1 makes the full
        // remainder possible.
        const int length = at(text.size() - from + 1);
        return text.insert(at(text.size()), text.mid(from, length));
    }
    case 3: // nested
        switch (random.bounded(3)) {
        case 0:
            return "{\"0\":" + text + "}";
        case 1:
            return "[" + text + "]";
        default: {
            // The copy is needed because the text is put into itself. Every match is replaced, so
            // one object ends up nested in many members; a text without the sought value stays as
            // it was.
            const QByteArray whole = text;
            return text.replace(at(text.size()) % 2 ? "\"OK\"" : "\"\"", whole);
        }
        }
    case 4: { // numbers replaced
        static const QByteArray numbers[] = { "-1", "1e9", "99999999999999999999", "0.5", "007",
            "-0", "2147483648", "-2147483649", "1E400", "NaN" };
        const QByteArray number = numbers[random.bounded(int(std::size(numbers)))];
        const QByteArray name = '"' + QByteArray::number(random.bounded(50)) + '"';
        // Either the quoted member name is replaced or its bare digits wherever they occur: with 1
        // and "-1" the second way also turns "10" into "-10" and "21" into "2-1".
        return random.bounded(2) ? text.replace(name, '"' + number + '"')
                                 : text.replace(name.mid(1, name.size() - 2), number);
    }
    case 5: { // names changed
        static const QByteArray names[]
            = { "\"\"", "\"a\"", "\"1a\"", "\"１\"", "\"ROI\"", "\"-3\"", "\" 4\"", "\"0\"" };
        const QByteArray name = '"' + QByteArray::number(random.bounded(50)) + '"';
        // A new name may equal one already there: renaming "7" to "0" leaves 49 members after
        // parsing, as an object holds a name once.
        return text.replace(name, names[random.bounded(int(std::size(names)))]);
    }
    default: { // values changed
        static const QByteArray values[]
            = { "\"NG\"", "\"OK\"", "null", "true", "12", "{}", "[]", "\"A,,B\"", "\",\"" };
        // All values equal to the sought one change together, so a single mutation can make nearly
        // the whole object unusable.
        return text.replace(
            random.bounded(2) ? "\"OK\"" : "\"\"", values[random.bounded(int(std::size(values)))]);
    }
    }
}

// What a host would put in an output for a mutated text: the object it
// parses to, another JSON value, or the text itself.
QVariant AsOutput(const QByteArray& text)
{
    // A text that does not parse gives a null document, which is neither object nor array, and so
    // falls through to the plain string.
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (doc.isObject())
        return QVariant::fromValue(doc.object());
    if (doc.isArray())
        return QVariant::fromValue(doc.array());
    return QString::fromUtf8(text);
}

} // namespace

// Valid outputs mutated at random, with a fixed seed: no crash, no sanitizer
// report, no count below zero, never more rows than the cycle has.
void TestHostInput::mutatedOutputs()
{
    Panel panel;
    panel.host.setUserParam(QStringLiteral("detect_step"), 10);
    const QByteArray verdicts = Compact(f::verdicts({ 1, 7, 20, 33 })).toUtf8();
    const QByteArray categories
        = Compact(f::categories({ { 1, "A,B" }, { 7, "B" }, { 20, "" }, { 33, "C,,A" } })).toUtf8();
    // The constant seed gives the same rounds on each run, so the round number printed on failure
    // is enough to find the input again.
    QRandomGenerator random(20250601);
    // Lives to the end of the test so that the many expected complaints do not reach the earlier
    // handler; the lines themselves are not checked.
    Warnings log;
    for (int round = 0; round < 3000; ++round) {
        const int cam = int(random.bounded(3));
        // Each output is mutated in about two of three rounds, so valid and damaged outputs also
        // meet in one image.
        const bool mutateVerdicts = random.bounded(3) != 0;
        const bool mutateCategories = random.bounded(3) != 0;
        const QVariant verdictOutput
            = AsOutput(mutateVerdicts ? Mutate(verdicts, random) : verdicts);
        const QVariant categoryOutput
            = AsOutput(mutateCategories ? Mutate(categories, random) : categories);
        emit panel.host.cameraDetectionCompleted(Image(cam, verdictOutput, categoryOutput));
        // A product comes in about one of three rounds, as often as each camera gets an image. A
        // camera's pending positions therefore both pile up and run out during the test.
        if (random.bounded(3) == 0) {
            emit panel.host.productDetectionCompleted(f::productResult(round));
            // 50 is the largest step set below and also the number of positions in one image.
            for (const char* key : { "roiResult", "colorResult", "roi2Result" })
                QVERIFY(panel.lastRows(key).size() <= 50);
            QVERIFY2(panel.countsNonNegative(), qPrintable(QString::number(round)));
        }
        if (random.bounded(200) == 0) {
            // The step becomes 10, 20, 30, 40 or 50. The mode signal must follow, since the view
            // takes up a new step on that signal; images may be pending at that moment.
            panel.host.setUserParam(QStringLiteral("detect_step"), 10 + 10 * random.bounded(5));
            emit panel.host.curRunningModeChanged(CurModeRunning);
        }
    }
    // One more product after the last round makes sure the total is above 0 and exercises whatever
    // is still pending.
    emit panel.host.productDetectionCompleted(f::productResult(1));
    QVERIFY(panel.countsNonNegative());
    QVERIFY(panel.text("lbTotal").toLongLong() > 0);
}

KESTRO_TEST_MAIN(TestHostInput)
#include "tst_hostinput.moc"
