// The subcommands of velmora. Each takes its own name followed by its
// arguments, as a program takes argv, and answers the exit code.
#ifndef VELMORA_TOOL_COMMANDS_H
#define VELMORA_TOOL_COMMANDS_H

#include <QStringList>

namespace Cli {

int runAgenda(const QStringList &arguments);
int runAlarms(const QStringList &arguments);
int runExpand(const QStringList &arguments);
int runConvert(const QStringList &arguments);
int runFreeBusy(const QStringList &arguments);
int runCheck(const QStringList &arguments);
int runNext(const QStringList &arguments);
int runSearch(const QStringList &arguments);
// The commands that write calendars, and the month grid.
int runAdd(const QStringList &arguments);
int runMerge(const QStringList &arguments);
int runCalendar(const QStringList &arguments);

} // namespace Cli

#endif
