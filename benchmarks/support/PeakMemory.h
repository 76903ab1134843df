#pragma once

// Resident memory of this process, read from /proc/self/status, and how far
// its peak rises over a stretch of work.
class PeakMemory {
public:
    // Returns freed heap to the system first, so memory an earlier stretch
    // freed neither hides growth nor counts as resident.
    static long long ResidentBytes();

    // Restarts the kernel's peak at the resident size of now; false when the
    // kernel refused, and the peak then counts the process's whole life.
    bool Start();
    // Peak resident size since Start() minus the resident size at Start().
    long long GrowthBytes() const;

private:
    long long startBytes = 0;
};
