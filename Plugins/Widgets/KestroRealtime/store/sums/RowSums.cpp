#include "RowSums.h"

#include "StoreKeys.h"
#include "StoredTexts.h"

#include <cstring>

namespace kestro {

namespace {

// An integer or null count, as StoredTexts::Count reads it; other values
// are left to the general rules.
bool PlainCount(const RowBytes::Column& count, qint64* value)
{
    if (count.type == RowBytes::Type::Null) {
        *value = 0;
        return true;
    }
    // Any other type declines the row, while an integer that Count gives no value for adds 0, as
    // in Stats::Add.
    if (count.type != RowBytes::Type::Integer)
        return false;
    *value = StoredTexts::Count(count.integer).value_or(0);
    return true;
}

// Looks at the first size bytes of the column only, which must hold that many; BucketOf clips the
// size to the key for this.
bool Same(const QByteArray& bytes, const RowBytes::Column& column, int size)
{
    return bytes.size() == size && std::memcmp(bytes.constData(), column.bytes, size_t(size)) == 0;
}

int CompareBytes(const std::string& a, const char* b, int size)
{
    // When the common bytes agree the shorter text comes first: "ab" against "abc" gives 2 - 3 =
    // -1.
    const int common = std::memcmp(a.data(), b, std::min(a.size(), size_t(size)));
    return common != 0 ? common : int(a.size()) - size;
}

// Short names are compared in line, cheaper than a call to memcmp.
bool SameBytes(const std::string& a, const char* b, int size)
{
    if (a.size() != size_t(size))
        return false;
    for (int i = 0; i < size; ++i) {
        if (a[size_t(i)] != b[i])
            return false;
    }
    return true;
}

KeySpan ToKeySpan(const RowSums::ByteSpan& keys)
{
    if (keys.rows == 0)
        return KeySpan();
    // Latin-1 reads these bytes exactly, since KeyIsPlain let only ASCII keys in.
    return KeySpan { keys.rows, QString::fromLatin1(keys.first.data(), int(keys.first.size())),
        QString::fromLatin1(keys.last.data(), int(keys.last.size())) };
}

QByteArray TextBytes(const RowBytes::Column& column)
{
    // Shares the column's memory without copying, so the result must not outlive the row's bytes.
    return QByteArray::fromRawData(column.bytes, column.size);
}

} // namespace

void RowSums::ByteSpan::Add(const char* key, int size)
{
    // The test for no rows is needed: an empty first sorts before every key and would never be
    // replaced.
    if (rows == 0 || CompareBytes(first, key, size) > 0)
        first.assign(key, size_t(size));
    if (rows == 0 || CompareBytes(last, key, size) < 0)
        last.assign(key, size_t(size));
    ++rows;
}

KeySpan RowSums::Keys::Span() const
{
    KeySpan all = span;
    all.Add(ToKeySpan(keys));
    return all;
}

void RowSums::Stats::Add(const StoredRow& row)
{
    span.Add(row.time);
    counts.Add({ StoredTexts::Count(row.total).value_or(0), StoredTexts::Count(row.ng).value_or(0),
        StoredTexts::Count(row.ok).value_or(0) });
    StoredTexts::AddCamData(row.text, cams);
}

void RowSums::Stats::Add(const Stats& other)
{
    span.Add(other.Span());
    counts.Add(other.counts);
    for (auto cam = other.cams.cbegin(); cam != other.cams.cend(); ++cam)
        cams[cam.key()].Add(*cam);
}

void RowSums::Items::Add(const StoredRow& row)
{
    span.Add(row.time);
    // The span counts every row, objectRows only those whose text was accepted, so the two can
    // differ.
    if (StoredTexts::AddDetectItems(row.text, items))
        objectRows.Add(1);
}

RowSums::RowSums(Grouping grouping, bool texts)
    : grouping(grouping)
    , texts(texts)
{
}

RowSums::Stats& RowSums::StatsOf(const QByteArray& hour, const QString& model)
{
    // Creates a missing bucket, so merely asking for one leaves an empty entry in the results.
    return stats[hour][model];
}

RowSums::Items& RowSums::ItemsOf(const QByteArray& hour, const QString& model)
{
    return items[hour][model];
}

// A text key of printable ASCII: its hour is its first HourLength bytes, as
// SQLite counts characters, and its bytes are its text.
bool RowSums::KeyIsPlain(const RowBytes& row) const
{
    if (row.time.type != RowBytes::Type::Text)
        return false;
    for (int i = 0; i < row.time.size; ++i) {
        const unsigned char c = static_cast<unsigned char>(row.time.bytes[i]);
        if (c < 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// A model the way Qt's driver reads it: null is the empty name, a text must
// be valid UTF-8 (its conversion then gives back the same bytes).
bool RowSums::ModelText(const RowBytes::Column& model, QString* text)
{
    if (model.type == RowBytes::Type::Null) {
        *text = QString(QLatin1String(""));
        return true;
    }
    if (model.type != RowBytes::Type::Text)
        return false;
    *text = QString::fromUtf8(model.bytes, model.size);
    // Invalid bytes become replacement characters, so converting back gives other bytes and the
    // row is declined.
    return text->toUtf8() == TextBytes(model);
}

// Feed one RowSums rows of one table only: the remembered bucket is an untyped pointer that does
// not tell stats from items.
template <class Bucket> Bucket* RowSums::BucketOf(const RowBytes& row, Buckets<Bucket>& buckets)
{
    const bool byHour = grouping == Grouping::HourAndModel || grouping == Grouping::Hour;
    const bool byModel = grouping == Grouping::HourAndModel || grouping == Grouping::Model;
    // A key not grouped on gets size 0 and so matches any row: under Whole, every row after the
    // first reuses the same bucket.
    const int hourSize = byHour ? std::min(row.time.size, StoreKeys::HourLength) : 0;
    const bool modelNull = row.prjName.type == RowBytes::Type::Null;
    const int modelSize = byModel && !modelNull ? row.prjName.size : 0;
    if (last.bucket && Same(last.hour, row.time, hourSize)
        && (!byModel || (last.modelNull == modelNull && Same(last.model, row.prjName, modelSize))))
        return static_cast<Bucket*>(last.bucket);
    QString model = QString(QLatin1String(""));
    // When models are not grouped on, the name is never read, so an unreadable one does not
    // decline the row.
    if (byModel && !ModelText(row.prjName, &model))
        return nullptr;
    // Real copies, unlike TextBytes, because they are compared with later rows.
    last.hour = QByteArray(row.time.bytes, hourSize);
    last.model = QByteArray(row.prjName.bytes, modelSize);
    last.modelNull = modelNull;
    // The pointer lasts because QMap nodes stay put when others are inserted. Holding a copy of
    // the map while rows are added would break this, as a write then detaches the map.
    last.bucket = &buckets[last.hour][model];
    return static_cast<Bucket*>(last.bucket);
}

bool RowSums::AddStats(const RowBytes& row)
{
    Counts counts;
    if (!KeyIsPlain(row) || !PlainCount(row.total, &counts.total) || !PlainCount(row.ng, &counts.ng)
        || !PlainCount(row.ok, &counts.ok))
        return false;
    cams.clear();
    if (texts
        && (row.text.type != RowBytes::Type::Text
            || !CanonicalTexts::ReadCamData(TextBytes(row.text), &cams)))
        return false;
    Stats* bucket = BucketOf(row, stats);
    if (!bucket)
        return false;
    bucket->keys.Add(row.time.bytes, row.time.size);
    bucket->counts.Add(counts);
    CanonicalTexts::AddCams(cams, bucket->cams);
    return true;
}

bool RowSums::AddItems(const RowBytes& row)
{
    if (!KeyIsPlain(row) || row.text.type != RowBytes::Type::Text
        || !CanonicalTexts::ReadDetectItems(TextBytes(row.text), &itemRows))
        return false;
    Items* bucket = BucketOf(row, items);
    if (!bucket)
        return false;
    bucket->keys.Add(row.time.bytes, row.time.size);
    bucket->objectRows.Add(1);
    for (const CanonicalTexts::Item& item : qAsConst(itemRows)) {
        const int number = NameNumber(item);
        // With 3 names known and no tallies yet, number 2 grows the vector to 3, of which only the
        // third is marked seen.
        if (bucket->tallies.size() <= size_t(number))
            bucket->tallies.resize(names.size());
        Tally& tally = bucket->tallies[size_t(number)];
        tally.sum.Add(CanonicalTexts::ItemValue(item));
        // Lets an item whose sum is 0 still appear in the results, while slots made only by the
        // resize do not.
        tally.seen = true;
    }
    return true;
}

// Numbers are handed out in order of first sight across all stations and index names; a later
// insertion into known moves places, never numbers.
int RowSums::NameNumber(const CanonicalTexts::Item& item)
{
    if (lastStation >= stations.size() || stations[lastStation].station != item.station) {
        lastStation = 0;
        while (lastStation < stations.size() && stations[lastStation].station != item.station)
            ++lastStation;
        if (lastStation == stations.size())
            stations.push_back({ item.station, {} });
        nextKnown = 0;
    }
    std::vector<Known>& known = stations[lastStation].known;
    // A text leaves out the items it has none of: the name is found a few
    // places on, and only a name never seen before is placed by its order.
    for (size_t at = nextKnown; at < known.size(); ++at) {
        // With a, b, c known, a text naming a and c finds a, then passes b to reach c.
        if (SameBytes(known[at].bytes, item.name, item.size)) {
            nextKnown = at + 1;
            return known[at].number;
        }
    }
    // Also reached by a known name that lies before nextKnown, such as the first item of the next
    // row; the walk from the start then ends with order 0 and inserts nothing.
    size_t at = 0;
    int order = 1;
    while (at < known.size() && (order = CompareBytes(known[at].bytes, item.name, item.size)) < 0)
        ++at;
    if (at == known.size() || order != 0) {
        // The walk stopped at the first greater name, so inserting here keeps byte order. The
        // number is taken before names grows and is thus the index of the entry pushed next.
        known.insert(known.begin() + std::ptrdiff_t(at),
            { std::string(item.name, size_t(item.size)), int(names.size()) });
        names.push_back({ item.station, QString::fromUtf8(item.name, item.size) });
    }
    nextKnown = at + 1;
    return known[at].number;
}

const RowSums::Buckets<RowSums::Items>& RowSums::AllItems()
{
    for (auto& byModel : items) {
        for (Items& bucket : byModel) {
            for (size_t number = 0; number < bucket.tallies.size(); ++number) {
                const Tally& tally = bucket.tallies[number];
                if (tally.seen)
                    bucket.items[names[number].station][names[number].text].Add(tally.sum);
            }
            // Cleared so that a second call does not add the same tallies again; rows added later
            // start new ones.
            bucket.tallies.clear();
        }
    }
    return items;
}

} // namespace kestro
