/*
 * Sums the TBL_STATS rows of a time range per model, and per camera within each model, straight
 * from SQLite's row text. Run prepares one of two statements, steps through the rows and adds
 * their counts to the model's entry in result. It hands each row's camData to AddCamData, which
 * finds the elements and lets ElementScanner pick out four integer members without building a JSON
 * tree. The scanner works on pointers into SQLite's own buffer, so a row must be fully read before
 * the next step.
 */
#include "RawFloorScan.h"

#include "RawStatement.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace {

// Both statements select the same columns in the same order, since Run reads them by index. Both
// ends of the range are included.
const char* const SelectAll = "SELECT prjName,pageTotalCount,pageNGCount,pageOKCount,camData "
                              "FROM TBL_STATS WHERE time >= ?1 AND time <= ?2";
const char* const SelectModel = "SELECT prjName,pageTotalCount,pageNGCount,pageOKCount,camData "
                                "FROM TBL_STATS WHERE time >= ?1 AND time <= ?2 AND prjName = ?3";

// Reads one camData element, from just after its '{' to its '}'.
class ElementScanner {
public:
    ElementScanner(const char* at, const char* end)
        : at(at)
        , end(end)
    {
    }

    // Returns the position after the element's '}'.
    const char* Scan(bool* hasId, long long* id, RawFloorScan::Camera* camera)
    {
        // Elements are taken to be flat: the first '}' outside a quoted text ends the element.
        while (at < end && *at != '}') {
            if (*at != '"') {
                ++at;
                continue;
            }
            const char* name = ++at;
            while (at < end && *at != '"')
                ++at;
            const std::size_t length = std::size_t(at - name);
            if (at < end)
                ++at;
            while (at < end && (*at == ':' || *at == ' '))
                ++at;
            long long value = 0;
            // After a value such as 1.5 the position rests on the '.', SkipText does nothing, and
            // the outer loop walks over the rest.
            if (!Integer(&value)) {
                SkipText();
                continue;
            }
            if (Is(name, length, "camID")) {
                *hasId = true;
                *id = value;
            } else if (Is(name, length, "camTotalCount")) {
                camera->total = value;
            } else if (Is(name, length, "camNGCount")) {
                camera->ng = value;
            } else if (Is(name, length, "camOKCount")) {
                camera->ok = value;
            }
        }
        // An element cut off before its '}' yields end, which also stops the loop in AddCamData.
        return at < end ? at + 1 : end;
    }

private:
    static bool Is(const char* name, std::size_t length, const char* member)
    {
        // The length is compared first, so memcmp never reads past either name.
        return length == std::strlen(member) && std::memcmp(name, member, length) == 0;
    }

    // Steps over a text value, so its content is not read as a member name.
    void SkipText()
    {
        if (at >= end || *at != '"')
            return;
        ++at;
        // A backslash takes the next character with it, so an escaped quote does not end the text.
        // The bound keeps the double step from passing end.
        while (at < end && *at != '"')
            at += *at == '\\' && at + 1 < end ? 2 : 1;
        if (at < end)
            ++at;
    }

    // A JSON integer; a fraction, an exponent or any other value is skipped.
    bool Integer(long long* value)
    {
        const bool negative = at < end && *at == '-';
        const char* digits = negative ? at + 1 : at;
        const char* p = digits;
        long long number = 0;
        while (p < end && *p >= '0' && *p <= '9')
            number = number * 10 + (*p++ - '0');
        // "20," gives 20; "1.5", "2e3" and a lone "-" are refused. The position moves past the
        // digits read either way.
        const bool whole = p > digits && (p == end || (*p != '.' && *p != 'e' && *p != 'E'));
        at = p;
        if (whole)
            *value = negative ? -number : number;
        return whole;
    }

    const char* at;
    const char* end;
};

} // namespace

RawFloorScan::RawFloorScan(std::string dbPath)
    : path(std::move(dbPath))
{
}

bool RawFloorScan::Run(const std::string& start, const std::string& end, const std::string& model)
{
    result.clear();
    RawStatement statement;
    if (!statement.Prepare(path, model.empty() ? SelectAll : SelectModel, start, end, model)) {
        failure = statement.error();
        return false;
    }
    sqlite3_stmt* rawStatement = statement.get();

    // Rows come in runs of one model; the last model's entry is kept at hand.
    std::string lastName;
    // Null until the first row, then looked up again only when the model's name changes.
    Model* current = nullptr;
    while (statement.Step()) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(rawStatement, 0));
        const std::size_t nameSize = std::size_t(sqlite3_column_bytes(rawStatement, 0));
        if (!current || lastName.compare(0, std::string::npos, name, nameSize) != 0) {
            lastName.assign(name ? name : "", nameSize);
            current = &result[lastName];
        }
        ++current->rows;
        current->total += sqlite3_column_int64(rawStatement, 1);
        current->ng += sqlite3_column_int64(rawStatement, 2);
        current->ok += sqlite3_column_int64(rawStatement, 3);
        const auto* cams = reinterpret_cast<const char*>(sqlite3_column_text(rawStatement, 4));
        AddCamData(cams, std::size_t(sqlite3_column_bytes(rawStatement, 4)), current->cameras);
    }
    // The loop also ends when a step fails; only an empty error text means that all rows were
    // read.
    failure = statement.error();
    return failure.empty();
}

void RawFloorScan::AddCamData(const char* text, std::size_t size, std::map<long long, Camera>& cams)
{
    // SQLite returns a null pointer for a NULL camData; the row's own counts have already been
    // added by then.
    if (!text)
        return;
    const char* at = text;
    const char* end = text + size;
    while (at < end) {
        // Moves past the '{' as it tests it, because the scanner expects to start inside the
        // element.
        if (*at++ != '{')
            continue;
        bool hasId = false;
        long long id = 0;
        Camera camera;
        at = ElementScanner(at, end).Scan(&hasId, &id, &camera);
        if (!hasId)
            continue;
        // The counts were gathered before the key was needed, so camID may stand anywhere in the
        // element. Two rows with total 20, ng 2 and ok 18 for camera 0 leave 40, 4 and 36 under
        // key 0.
        Camera& sum = cams[id];
        sum.total += camera.total;
        sum.ng += camera.ng;
        sum.ok += camera.ok;
    }
}
