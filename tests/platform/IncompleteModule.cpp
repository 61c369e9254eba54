// A module that exports only the Berkeley calls of the sockets library, ordinals 1 to 23, and
// none of the others: loading it as the sockets library must fail at ordinal 51.

#include "platform/ModuleExports.h"

namespace {

void neverCalled()
{
}

} // namespace

#define ENTRY(ordinal) {ordinal, "entry" #ordinal, neverCalled}

extern "C" __attribute__((visibility("default"))) const ExportEntry vorpaExportTable[] = {
    ENTRY(1),  ENTRY(2),  ENTRY(3),  ENTRY(4),  ENTRY(5),  ENTRY(6),  ENTRY(7),  ENTRY(8),
    ENTRY(9),  ENTRY(10), ENTRY(11), ENTRY(12), ENTRY(13), ENTRY(14), ENTRY(15), ENTRY(16),
    ENTRY(17), ENTRY(18), ENTRY(19), ENTRY(20), ENTRY(21), ENTRY(22), ENTRY(23), {0, nullptr, nullptr},
};
