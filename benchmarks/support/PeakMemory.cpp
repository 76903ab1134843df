#include "PeakMemory.h"

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
long long StatusBytes(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(status, line)) {
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::stoll(line.substr(length + 1)) * 1024;
    }
    return -1;
}

} // namespace

long long PeakMemory::ResidentBytes()
{
    malloc_trim(0);
    return StatusBytes("VmRSS");
}

bool PeakMemory::Start()
{
    startBytes = ResidentBytes();
    // "5" resets the peak resident size (VmHWM) to the current one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

long long PeakMemory::GrowthBytes() const
{
    return StatusBytes("VmHWM") - startBytes;
}
