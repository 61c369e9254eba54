/*
 * Reads each readable mapping listed in /proc/<pid>/maps out of /proc/<pid>/mem and joins their
 * bytes into one string.
 */
#include "tests/support/ProcessMemory.h"

#include <cstdio>
#include <fstream>

std::string processMemory(qint64 pid)
{
    // 1 GiB: a region spanning more than this is skipped.
    constexpr unsigned long long largestRegion = 1ULL << 30;
    std::string bytes;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[5] = {};
        // Needs the start, end and permission fields; only regions whose permissions begin with
        // 'r' are read.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3 || permissions[0] != 'r'
            || end - start > largestRegion)
            continue;
        std::string region(end - start, '\0');
        // A failed read sets the stream's error flags, which would block every later seek and
        // read, so they are cleared for each region.
        memory.clear();
        memory.seekg(std::streamoff(start));
        memory.read(region.data(), std::streamsize(region.size()));
        // gcount gives only the bytes actually read, so a region that reads short adds just those
        // bytes. For 0x1000-0x3000, up to 8192 bytes are added.
        bytes.append(region.data(), std::size_t(memory.gcount()));
    }
    return bytes;
}
