/*
 * Hands out recipient lines for RCPT TO from ListTo, Listcc, then ListBcc; calls go reset, then
 * any skipFirstLine calls, then start, then next repeatedly.
 */
#include "mail/RecipientCursor.h"

RecipientCursor::RecipientCursor(const StringList &listTo, const StringList &listcc, const StringList &listBcc)
    : m_listTo(listTo)
    , m_listcc(listcc)
    , m_listBcc(listBcc)
{
}

void RecipientCursor::reset()
{
    m_skipped = {};
    m_list = List::AllSent;
    m_index = 0;
}

void RecipientCursor::skipFirstLine(List list)
{
    m_skipped[std::size_t(list) - 1] = 1;
}

void RecipientCursor::start()
{
    m_list = List::ListTo;
    m_index = skipped(List::ListTo);
    settle();
}

std::optional<std::string> RecipientCursor::next()
{
    // Settles again because a list may have changed since the last call.
    settle();
    if (m_list == List::AllSent)
        return std::nullopt;
    return lines(m_list)[m_index++];
}

const StringList &RecipientCursor::lines(List list) const
{
    return list == List::ListTo ? m_listTo : list == List::Listcc ? m_listcc : m_listBcc;
}

std::size_t RecipientCursor::skipped(List list) const
{
    return m_skipped[std::size_t(list) - 1];
}

void RecipientCursor::settle()
{
    while (m_list != List::AllSent && m_index >= lines(m_list).size()) {
        // Each list is entered past its skipped first line, so a list holding only that line is
        // passed over.
        m_list = List(std::uint8_t(m_list) + 1);
        m_index = m_list == List::AllSent ? 0 : skipped(m_list);
    }
}
