#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The floor a plain read of the item rows costs: steps the TBL_ITEM rows of a
// time range with the sqlite3 C API alone and tallies every station's items
// by name, scanning detectItem by hand. Beside RawFloorScan it makes the
// floor of a reader that needs both tables: a build of the sums, or a find
// that shows one model's items.
class RawItemScan {
public:
    explicit RawItemScan(std::string dbPath);

    // Rows whose time text lies between the bounds, both included, of one
    // model or of all (empty model). False with error() set on failure.
    bool Run(const std::string& start, const std::string& end, const std::string& model);

    const std::string& error() const { return failure; }

private:
    struct Tally {
        std::string name;
        long long sum;
    };
    struct Station {
        long long id;
        std::vector<Tally> items;
    };
    void AddDetectItems(const char* text, std::size_t size);
    Tally& TallyOf(Station& station, const char* name, std::size_t size);
    Station& StationOf(long long id);

    std::string path;
    // A text lists a station's items in the same order row after row: the
    // next one is looked for where the last one was found.
    std::vector<Station> stations;
    std::size_t nextItem = 0;
    std::string failure;
};
