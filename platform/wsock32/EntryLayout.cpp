#include "platform/wsock32/EntryLayout.h"

#include "platform/WinSock.h"

#include <cstring>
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
        std::size_t offset = m_bytes.size();
        while ((m_base + offset) % alignment != 0)
            ++offset;
        m_bytes.resize(offset + size);
        return offset;
    }

    char *address(std::size_t offset) const { return reinterpret_cast<char *>(m_base + offset); }

    template <typename T>
    void write(std::size_t offset, const T &value)
    {
        std::memcpy(m_bytes.data() + offset, &value, sizeof value);
    }

    char *addBytes(const char *data, std::size_t size, std::size_t alignment = 1)
    {
        const std::size_t offset = reserve(size, alignment);
        std::memcpy(m_bytes.data() + offset, data, size);
        return address(offset);
    }

    char *addString(const std::string &text) { return addBytes(text.c_str(), text.size() + 1); }

    // A list of pointers ended by a null pointer.
    char **addPointerList(const std::vector<char *> &items)
    {
        const std::size_t offset = reserve((items.size() + 1) * sizeof(char *), alignof(char *));
        for (std::size_t i = 0; i < items.size(); ++i)
            write(offset + i * sizeof(char *), items[i]);
        write(offset + items.size() * sizeof(char *), static_cast<char *>(nullptr));
        return reinterpret_cast<char **>(address(offset));
    }

    char **addStringList(const std::vector<std::string> &texts)
    {
        std::vector<char *> items;
        for (const std::string &text : texts)
            items.push_back(addString(text));
        return addPointerList(items);
    }

    std::vector<char> take() { return std::move(m_bytes); }

private:
    std::uintptr_t m_base;
    std::vector<char> m_bytes;
};

} // namespace

std::vector<char> layOutHostEntry(const HostRecord &record, std::uintptr_t base)
{
    Layout layout(base);
    const std::size_t at = layout.reserve(sizeof(winsock::hostent), alignof(winsock::hostent));
    winsock::hostent entry{};
    entry.h_addrtype = winsock::number::afInet;
    entry.h_length = 4;
    std::vector<char *> addresses;
    for (const Ipv4Address &address : record.addresses)
        addresses.push_back(layout.addBytes(address.data(), address.size(), alignof(winsock::in_addr)));
    entry.h_addr_list = layout.addPointerList(addresses);
    entry.h_aliases = layout.addStringList(record.aliases);
    entry.h_name = layout.addString(record.name);
    layout.write(at, entry);
    return layout.take();
}

std::vector<char> layOutProtocolEntry(const ProtocolRecord &record, std::uintptr_t base)
{
    Layout layout(base);
    const std::size_t at = layout.reserve(sizeof(winsock::protoent), alignof(winsock::protoent));
    winsock::protoent entry{};
    entry.p_proto = static_cast<short>(record.number);
    entry.p_aliases = layout.addStringList(record.aliases);
    entry.p_name = layout.addString(record.name);
    layout.write(at, entry);
    return layout.take();
}

std::vector<char> layOutServiceEntry(const ServiceRecord &record, std::uintptr_t base)
{
    Layout layout(base);
    const std::size_t at = layout.reserve(sizeof(winsock::servent), alignof(winsock::servent));
    winsock::servent entry{};
    entry.s_port = static_cast<short>(record.portNetworkOrder);
    entry.s_aliases = layout.addStringList(record.aliases);
    entry.s_name = layout.addString(record.name);
    entry.s_proto = layout.addString(record.protocol);
    layout.write(at, entry);
    return layout.take();
}
