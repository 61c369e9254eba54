/*
 * Turns database records into Windows Sockets entries that are built in a byte vector but hold
 * pointers for the address (base) the bytes will later be copied to. Layout appends aligned pieces
 * and hands out the future address of each. The whole...Entry builders reserve the structure
 * first, add its address list, alias list and strings, and then write the structure at its offset
 * once its pointers are known. The layOut...Entry functions measure trimmed copies of a record
 * with those builders, cutting aliases and then host addresses from the end until the entry fits
 * capacity.
 */
#include "platform/wsock32/EntryLayout.h"

#include "platform/WinSock.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

class Layout {
public:
    explicit Layout(std::uintptr_t base)
        : m_base(base)
    {
    }

    // Room for size bytes at an address aligned to alignment; returns their offset.
    std::size_t reserve(std::size_t size, std::size_t alignment)
    {
        // Alignment is checked on base + offset, the address the piece will have, not on the
        // vector's storage: with base 0x1004, offset 6 and alignment 8, the offset becomes 12.
        std::size_t offset = m_bytes.size();
        while ((m_base + offset) % alignment != 0)
            ++offset;
        m_bytes.resize(offset + size);
        return offset;
    }

    // The address this offset will have after the copy; it does not point into m_bytes and must
    // not be read through while laying out.
    char *address(std::size_t offset) const { return reinterpret_cast<char *>(m_base + offset); }

    template <typename T>
    void write(std::size_t offset, const T &value)
    {
        // Copied bytewise, since m_bytes gives no alignment for T.
        std::memcpy(m_bytes.data() + offset, static_cast<const void *>(&value), sizeof value);
    }

    char *addBytes(const char *data, std::size_t size, std::size_t alignment = 1)
    {
        const std::size_t offset = reserve(size, alignment);
        std::memcpy(m_bytes.data() + offset, data, size);
        return address(offset);
    }

    // The terminating null is included.
    char *addString(const std::string &text) { return addBytes(text.c_str(), text.size() + 1); }

    // A list of pointers ended by a null pointer.
    char **addPointerList(const std::vector<char *> &items)
    {
        const std::size_t offset = reserve((items.size() + 1) * sizeof(char *), alignof(char *));
        for (std::size_t i = 0; i < items.size(); ++i)
            write(offset + i * sizeof(char *), items[i]);
        // The final null pointer ends the list.
        write(offset + items.size() * sizeof(char *), static_cast<char *>(nullptr));
        return reinterpret_cast<char **>(address(offset));
    }

    char **addStringList(const std::vector<std::string> &texts)
    {
        std::vector<char *> items;
        items.reserve(texts.size());
        for (const std::string &text : texts)
            items.push_back(addString(text));
        return addPointerList(items);
    }

    // Moves the bytes out; each builder calls it once, as its last step.
    std::vector<char> take() { return std::move(m_bytes); }

private:
    std::uintptr_t m_base;
    std::vector<char> m_bytes;
};

using EntrySize = std::function<std::size_t(std::uintptr_t base)>;

// Leaves items out from the end of `items` until the entry that `size` measures fits
// `capacity`, keeping at least `least` of them. Every item makes the entry longer, so the
// number that fits is found by halving.
template <typename Item>
void leaveOutToFit(std::vector<Item> &items, std::size_t least, std::uintptr_t base, std::size_t capacity,
                   const EntrySize &size)
{
    // Nothing is cut when the items are already down to least or the whole entry fits.
    if (items.size() <= least || size(base) <= capacity)
        return;
    const std::vector<Item> all = std::move(items);
    std::size_t fits = least; // taken to fit: fewer are never tried
    std::size_t tooMany = all.size();
    // fits always fits (or equals least) and tooMany never does; the gap halves until they are one
    // apart. With 10 items of which 3 fit: 5 fails, 2 fits, 3 fits, 4 fails, leaving 3.
    while (tooMany - fits > 1) {
        const std::size_t count = fits + (tooMany - fits) / 2;
        // items is the record's own vector, which size reads through its captured reference, so
        // each assign changes what is measured.
        items.assign(all.begin(), all.begin() + std::ptrdiff_t(count));
        (size(base) <= capacity ? fits : tooMany) = count;
    }
    items.assign(all.begin(), all.begin() + std::ptrdiff_t(fits));
}

std::vector<char> wholeHostEntry(const HostRecord &record, std::uintptr_t base)
{
    Layout layout(base);
    // The structure comes first in the bytes; it is written last, once its pointers are known.
    const std::size_t at = layout.reserve(sizeof(winsock::hostent), alignof(winsock::hostent));
    winsock::hostent entry{};
    entry.h_addrtype = winsock::number::afInet;
    entry.h_length = 4;
    std::vector<char *> addresses;
    addresses.reserve(record.addresses.size());
    for (const Ipv4Address &address : record.addresses)
        addresses.push_back(layout.addBytes(address.data(), address.size(), alignof(winsock::in_addr)));
    entry.h_addr_list = layout.addPointerList(addresses);
    entry.h_aliases = layout.addStringList(record.aliases);
    entry.h_name = layout.addString(record.name);
    layout.write(at, entry);
    return layout.take();
}

std::vector<char> wholeProtocolEntry(const ProtocolRecord &record, std::uintptr_t base)
{
    Layout layout(base);
    const std::size_t at = layout.reserve(sizeof(winsock::protoent), alignof(winsock::protoent));
    winsock::protoent entry{};
    // p_proto is a short, so the number is narrowed.
    entry.p_proto = static_cast<short>(record.number);
    entry.p_aliases = layout.addStringList(record.aliases);
    entry.p_name = layout.addString(record.name);
    layout.write(at, entry);
    return layout.take();
}

std::vector<char> wholeServiceEntry(const ServiceRecord &record, std::uintptr_t base)
{
    Layout layout(base);
    const std::size_t at = layout.reserve(sizeof(winsock::servent), alignof(winsock::servent));
    winsock::servent entry{};
    // The port's bits are kept as they are, in network order.
    entry.s_port = static_cast<short>(record.portNetworkOrder);
    entry.s_aliases = layout.addStringList(record.aliases);
    entry.s_name = layout.addString(record.name);
    entry.s_proto = layout.addString(record.protocol);
    layout.write(at, entry);
    return layout.take();
}

} // namespace

std::vector<char> layOutHostEntry(HostRecord record, std::uintptr_t base, std::size_t capacity)
{
    const EntrySize size = [&record](std::uintptr_t at) { return wholeHostEntry(record, at).size(); };
    // record is a copy, so cutting it leaves the caller's record alone. Aliases go first, all of
    // them if needed, before any address; at least one address stays, and a record with none keeps
    // none.
    leaveOutToFit(record.aliases, 0, base, capacity, size);
    leaveOutToFit(record.addresses, 1, base, capacity, size);
    return wholeHostEntry(record, base);
}

std::vector<char> layOutProtocolEntry(ProtocolRecord record, std::uintptr_t base, std::size_t capacity)
{
    leaveOutToFit(record.aliases, 0, base, capacity,
                  [&record](std::uintptr_t at) { return wholeProtocolEntry(record, at).size(); });
    return wholeProtocolEntry(record, base);
}

std::vector<char> layOutServiceEntry(ServiceRecord record, std::uintptr_t base, std::size_t capacity)
{
    leaveOutToFit(record.aliases, 0, base, capacity,
                  [&record](std::uintptr_t at) { return wholeServiceEntry(record, at).size(); });
    return wholeServiceEntry(record, base);
}
