#ifndef VELMORA_TOOL_PROGRESS_H
#define VELMORA_TOOL_PROGRESS_H

#include <Velmora/calformat.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

namespace Cli {

// The line on standard error that tells how far a long piece of work (reading
// a file, converting or merging) has come: "reading big.ics: 42%". It appears
// only when standard error is a terminal and the command line does not ask
// for --json, and only once the work has taken about a second
// (VELMORA_PROGRESS_DELAY, in milliseconds, sets another wait); it is erased
// when the work ends, so that nothing of it stays in the terminal.
class Progress
{
public:
    // Decides once, from the command line and the terminal, whether any
    // progress is shown in this run.
    static void configure(const QStringList &arguments);
    static bool enabled();

    // What is being done, as the line names it ("reading big.ics").
    explicit Progress(const QString &what);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Shows done of total, at most once per percent; a total of 0 or less
    // shows the count alone.
    void update(qint64 done, qint64 total);
    // A callback for a format, which calls update().
    Velmora::CalFormat::ProgressCallback callback();
    // Erases the line, if it was shown.
    void finish();

private:
    QString m_what;
    QElapsedTimer m_timer;
    bool m_shown = false;
    int m_lastPercent = -1;
};

} // namespace Cli

#endif
