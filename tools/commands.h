// The subcommands of velmora. Each takes its own name followed by its
// arguments, as a program takes argv, and answers the exit code.
#ifndef VELMORA_TOOL_COMMANDS_H
#define VELMORA_TOOL_COMMANDS_H

#include <QStringList>
#include <QVector>

namespace Cli {

struct CommandInfo;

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
int runCompletion(const QStringList &arguments);

// Every subcommand as its help describes it, in the order of velmora --help.
QVector<CommandInfo> describeCommands();
// The manual page (roff for man(1)) of the tool run as program: the tool's
// description, each command's help, then the notes.
QString manPage(const QString &program, const QString &description, const QString &notes);

} // namespace Cli

#endif
