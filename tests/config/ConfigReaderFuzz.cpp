// Any bytes as config.txt load without a crash, a hang or a sanitizer report, and whatever
// was loaded can be saved and loaded again. Each input works in a folder of its own, which is
// the working directory only while the input runs: libFuzzer reads and writes its corpus
// folders between inputs, by the paths it was given, relative ones too.
#include "config/Configuration.h"
#include "config/Errors.h"
#include "tests/support/MemoryControls.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TempDir dir;
    TempDir::writeFile("config.txt", std::string(reinterpret_cast<const char *>(data), size));

    MemoryControls window;
    Tgrouplist list(window);
    list.init();
    LoadConfig(window, list);
    try {
        SaveConfig(window, list);
    } catch (const UnstorableTextError &) {
        return 0; // a hand-written file may hold texts a save refuses
    }
    MemoryControls again;
    Tgrouplist againList(again);
    againList.init();
    LoadConfig(again, againList);
    StringList first, second;
    list.Getgrouplist(first);
    againList.Getgrouplist(second);
    if (first.size() != second.size() || list.filters() != againList.filters())
        std::abort();
    return 0;
}
