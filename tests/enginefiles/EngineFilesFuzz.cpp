// Any bytes as vorpa-groups.txt and as vorpa-filter.status: read without a crash, a hang or a
// sanitizer report, and what is read is written back so that it reads the same again.

#include "enginefiles/EngineStatus.h"
#include "enginefiles/ServerGroupList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<ServerGroupList> list = ServerGroupList::parse(bytes, nullptr)) {
        const QByteArray written = list->toBytes();
        const std::optional<ServerGroupList> again = ServerGroupList::parse(written, nullptr);
        if (!again || again->toBytes() != written)
            std::abort();
    }
    if (const std::optional<EngineStatus> status = EngineStatus::parse(bytes)) {
        const std::optional<EngineStatus> again = EngineStatus::parse(status->toBytes());
        if (!again || again->toBytes() != status->toBytes())
            std::abort();
    }
    return 0;
}
