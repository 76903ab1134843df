/*
 * Sums item values per station and item name by scanning JSON text in place, without a parser. Run
 * empties the tallies, steps the rows of a RawStatement and hands each text to AddDetectItems,
 * which asks StationOf for the station and TallyOf for each item's sum. StationOf has to come
 * before TallyOf for each list, because it resets nextItem, the cursor that TallyOf searches from
 * and moves on.
 */
#include "RawItemScan.h"

#include "RawStatement.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace {

const char* const SelectAll = "SELECT detectItem FROM TBL_ITEM WHERE time >= ?1 AND time <= ?2";
const char* const SelectModel
    = "SELECT detectItem FROM TBL_ITEM WHERE time >= ?1 AND time <= ?2 AND prjName = ?3";

// Steps to just after the next occurrence of the literal; end when there is none.
const char* After(const char* at, const char* end, const char* literal, std::size_t length)
{
    // A literal that ends exactly at end also returns end, so callers treat it like no match:
    // nothing is left to read after it.
    while (at + length <= end) {
        if (std::memcmp(at, literal, length) == 0)
            return at + length;
        ++at;
    }
    return end;
}

// Returns the first place after the digits, so the caller scans on from there: "-12}" stores -12
// and stops at the brace. Without digits the value is 0.
const char* Integer(const char* at, const char* end, long long* value)
{
    const bool negative = at < end && *at == '-';
    if (negative)
        ++at;
    long long number = 0;
    while (at < end && *at >= '0' && *at <= '9')
        number = number * 10 + (*at++ - '0');
    *value = negative ? -number : number;
    return at;
}

} // namespace

RawItemScan::RawItemScan(std::string dbPath)
    : path(std::move(dbPath))
{
}

bool RawItemScan::Run(const std::string& start, const std::string& end, const std::string& model)
{
    stations.clear();
    RawStatement statement;
    // The choice of text must agree with Prepare, which binds ?3 only for a non-empty model.
    if (!statement.Prepare(path, model.empty() ? SelectAll : SelectModel, start, end, model)) {
        failure = statement.error();
        return false;
    }
    while (statement.Step()) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        // A NULL column gives a null pointer and adds nothing.
        if (text)
            AddDetectItems(text, std::size_t(sqlite3_column_bytes(statement.get(), 0)));
    }
    // Step returns false both at the end and on failure; only the error text tells them apart.
    failure = statement.error();
    return failure.empty();
}

// {"0":[{"name":"..","value":n},...],"1":[...]}: a station's name opens its
// list, each element names an item and its value.
void RawItemScan::AddDetectItems(const char* text, std::size_t size)
{
    static const char NameMember[] = "\"name\":\"";
    static const char ValueMember[] = "\"value\":";
    const char* at = text;
    const char* end = text + size;
    while (at < end) {
        at = After(at, end, "\"", 1);
        if (at == end)
            break;
        long long id = 0;
        at = Integer(at, end, &id);
        Station& station = StationOf(id);
        const char* listEnd = at;
        while (listEnd < end && *listEnd != ']')
            ++listEnd;
        while (at < listEnd) {
            const char* name = After(at, listEnd, NameMember, sizeof NameMember - 1);
            if (name == listEnd)
                break;
            const char* nameEnd = name;
            while (nameEnd < listEnd && *nameEnd != '"')
                ++nameEnd;
            long long value = 0;
            at = Integer(
                After(nameEnd, listEnd, ValueMember, sizeof ValueMember - 1), listEnd, &value);
            TallyOf(station, name, std::size_t(nameEnd - name)).sum += value;
        }
        // Moves past the closing bracket. A brace there ends the text; a comma is skipped by the
        // next search for a quote.
        at = listEnd < end ? listEnd + 1 : end;
        if (at < end && *at == '}')
            break;
    }
}

RawItemScan::Station& RawItemScan::StationOf(long long id)
{
    for (Station& station : stations) {
        if (station.id == id) {
            nextItem = 0;
            return station;
        }
    }
    // Growing the vector can move the stations, so a returned reference holds only until the next
    // call.
    stations.push_back({ id, {} });
    nextItem = 0;
    return stations.back();
}

RawItemScan::Tally& RawItemScan::TallyOf(Station& station, const char* name, std::size_t size)
{
    std::vector<Tally>& items = station.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Starts at the cursor and wraps: with three items and nextItem 3 the first one tried is
        // item 0. When the order repeats, each lookup takes one comparison.
        const std::size_t at = (nextItem + i) % items.size();
        if (items[at].name.size() == size && std::memcmp(items[at].name.data(), name, size) == 0) {
            nextItem = at + 1;
            return items[at];
        }
    }
    items.push_back({ std::string(name, size), 0 });
    nextItem = items.size();
    return items.back();
}
