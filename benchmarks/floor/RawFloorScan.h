#pragma once

#include <cstddef>
#include <map>
#include <string>

// The floor a plain read of the stored rows costs: steps the TBL_STATS rows
// of a time range with the sqlite3 C API alone and sums them per model and
// per camera, scanning camData by hand. No Qt, no table but the store's own.
class RawFloorScan {
public:
    struct Camera {
        long long total = 0;
        long long ng = 0;
        long long ok = 0;
    };
    struct Model {
        long long rows = 0;
        long long total = 0;
        long long ng = 0;
        long long ok = 0;
        std::map<long long, Camera> cameras;
    };
    using Models = std::map<std::string, Model>;

    explicit RawFloorScan(std::string dbPath);

    // Rows whose time text lies between the bounds, both included, of one
    // model or of all (empty model). False with error() set on failure.
    bool Run(const std::string& start, const std::string& end, const std::string& model);

    const Models& models() const { return result; }
    const std::string& error() const { return failure; }

    // Adds the cameras of one camData text; elements without "camID" and
    // members that are not integers add nothing.
    static void AddCamData(const char* text, std::size_t size, std::map<long long, Camera>& cams);

private:
    std::string path;
    Models result;
    std::string failure;
};
