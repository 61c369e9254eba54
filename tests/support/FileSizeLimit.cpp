/*
 * Lowers the soft RLIMIT_FSIZE and ignores SIGXFSZ, saving both so that the destructor restores
 * them in the reverse order.
 */
#include "tests/support/FileSizeLimit.h"

FileSizeLimit::FileSizeLimit(std::size_t bytes)
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    // Ignoring SIGXFSZ comes first because the signal would otherwise end the process at the first
    // write past the limit.
    sigaction(SIGXFSZ, &ignore, &m_previousAction);
    getrlimit(RLIMIT_FSIZE, &m_previousLimit);
    rlimit limited = m_previousLimit;
    // Only the soft limit changes; the hard limit is kept as it was.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_previousLimit);
    sigaction(SIGXFSZ, &m_previousAction, nullptr);
}
