/*
 * Paints one status line on standard error and redraws it in place. configure() sets two values
 * shared by all Progress objects, so it has to run before the work starts; until then nothing is
 * shown. update() draws once the object's own timer has passed the delay, and finish(), which the
 * destructor also runs, wipes what was drawn.
 */
#include "progress.h"

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace Cli {

namespace {

bool progressAllowed = false;
qint64 delayMs = 1000;

} // namespace

void Progress::configure(const QStringList &arguments)
{
    progressAllowed = isatty(fileno(stderr)) && !arguments.contains(QLatin1String("--json"));
    bool ok = false;
    const qint64 delay = qEnvironmentVariable("VELMORA_PROGRESS_DELAY").toLongLong(&ok);
    if (ok && delay >= 0)
        delayMs = delay;
}

bool Progress::enabled()
{
    return progressAllowed;
}

Progress::Progress(const QString &what)
    : m_what(what)
{
    m_timer.start();
}

Progress::~Progress()
{
    finish();
}

void Progress::update(qint64 done, qint64 total)
{
    if (!progressAllowed || m_timer.elapsed() < delayMs)
        return;
    // 50 of 200 gives 25, and a count past the total stays at 100. Without a total, -1 gets past
    // the repeat check below, so the count is redrawn at each call.
    const int percent = total > 0 ? int(qBound(qint64(0), done * 100 / total, qint64(100))) : -1;
    if (m_shown && percent >= 0 && percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    m_shown = true;
    const QString line = percent >= 0 ? QStringLiteral("%1: %2%").arg(m_what).arg(percent)
                                      : QStringLiteral("%1: %2").arg(m_what).arg(done);
    // Carriage return and "erase to the end of the line": each update
    // overwrites the last one.
    std::fputs("\r\033[K", stderr);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

Velmora::CalFormat::ProgressCallback Progress::callback()
{
    if (!progressAllowed)
        return Velmora::CalFormat::ProgressCallback();
    // The lambda holds a bare this, so the object must outlive the work that calls it.
    return [this](qint64 done, qint64 total) { update(done, total); };
}

void Progress::finish()
{
    if (!m_shown)
        return;
    m_shown = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace Cli
