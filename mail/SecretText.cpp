#include "mail/SecretText.h"

#include <cstring>
#include <mutex>

#include <sys/prctl.h>

namespace {

// How many secrets the process holds, and whether it was dumpable before the first.
std::mutex heldMutex;
int heldSecrets = 0;
bool wasDumpable = false;

void holdSecret()
{
    const std::lock_guard lock(heldMutex);
    if (heldSecrets++ == 0) {
        wasDumpable = ::prctl(PR_GET_DUMPABLE) == 1;
        ::prctl(PR_SET_DUMPABLE, 0);
    }
}

void releaseSecret()
{
    const std::lock_guard lock(heldMutex);
    if (--heldSecrets == 0 && wasDumpable)
        ::prctl(PR_SET_DUMPABLE, 1);
}

} // namespace

void wipeText(std::string &text)
{
    // explicit_bzero is not removed as a store to memory that is about to be freed.
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

SecretText::~SecretText()
{
    wipe();
}

void SecretText::assign(std::string_view text)
{
    wipe();
    if (text.empty())
        return;
    holdSecret();
    m_text.assign(text);
}

void SecretText::wipe()
{
    if (m_text.empty())
        return;
    wipeText(m_text);
    m_text.shrink_to_fit();
    releaseSecret();
}
