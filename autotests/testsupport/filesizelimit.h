// A limit on the size of the files this process (and the processes it starts)
// may write, for as long as the object lives. Every write past it fails with
// EFBIG once the file is open, after writing what fits: to the writer that is
// what a full disk looks like, without a file system of its own. SIGXFSZ,
// which the limit raises, is ignored meanwhile, and an ignored signal stays
// ignored in a started program.
#ifndef VELMORA_TEST_FILESIZELIMIT_H
#define VELMORA_TEST_FILESIZELIMIT_H

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#define VELMORA_TEST_HAS_FILE_SIZE_LIMIT 1
#endif

namespace VelmoraTest {

#ifdef VELMORA_TEST_HAS_FILE_SIZE_LIMIT
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_active = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        if (!m_active)
            return;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit is in force.
    bool isActive() const { return m_active; }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_active = false;
};
#endif

} // namespace VelmoraTest

#endif
