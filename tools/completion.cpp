// velmora completion and velmora --help-man: shell completion scripts and
// the manual page, made from the subcommands' own option tables and help
// texts, so that they list what the tool takes.
#include "cli.h"
#include "commands.h"

#include <Velmora/velmora_version.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace Cli {

namespace {

// Turns the CommandInfo records that describeCommands() gives into three texts: a bash script, a
// zsh script and a roff page. runCompletion() checks its one argument, then prints either the list
// of zone ids or a script from bashScript() or zshScript(); manPage() returns its text to the
// caller instead of printing it. The two script builders choose what to offer after an option by
// its valueName, with valueWords() as their shared source of words. Zone ids are not written into
// the scripts: these call the tool again with "completion zones" when a zone is completed, so that
// output is an interface the scripts depend on.
const char dateWords[] = "today tomorrow yesterday monday tuesday wednesday thursday friday "
                         "saturday sunday";
// Like the other word lists here, separated by spaces, because both compgen -W and a zsh "(a b c)"
// action take their words that way.
const char weekdayWords[] = "monday tuesday wednesday thursday friday saturday sunday";
// The arguments runCompletion() accepts; both scripts offer them for the completion command, so a
// shell added there belongs here too.
const char shells[] = "bash zsh zones";

// The name the tool was run by: velmora, or velmora-qt6 for the Qt 6 build.
QString programName()
{
    // The base name of the executable's path. It ends up in the scripts' registration lines, so a
    // script completes the command of the same name as the binary that printed it.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QStringLiteral("velmora") : name;
}

// A shell function name made of the program name: velmora-qt6 -> _velmora_qt6.
QString functionName(const QString &program)
{
    // Everything but ASCII letters, digits and underscores becomes an underscore. The copy is
    // needed because replace() changes the string it is called on.
    return QLatin1Char('_')
            + QString(program).replace(
                    QRegularExpression(QStringLiteral("\\W")), QStringLiteral("_"));
}

QString optionWord(const QString &name)
{
    // Option names are stored without dashes: "h" becomes "-h" and "help" becomes "--help".
    return (name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + name;
}

// The words a value of this kind can be, or empty for files or free text.
QString valueWords(const QString &valueName)
{
    // The comparison is with the exact valueName an option declares. "zone" and "file" also get
    // the empty answer, which is why callers test for those two before asking here.
    if (valueName == QLatin1String("date") || valueName == QLatin1String("datetime"))
        return QLatin1String(dateWords);
    if (valueName == QLatin1String("day"))
        return QLatin1String(weekdayWords);
    return QString();
}

// The first sentence of an option's description, for zsh's one-line hints.
QString hint(const QString &description)
{
    // Help texts are broken over several lines; simplified() joins them with single spaces, since
    // a hint must stay on one line.
    QString text = description.simplified();
    // A stop counts only before white space or at the end, so "Read velmora.conf; else nothing."
    // is cut to "Read velmora.conf" and the dot inside the file name survives. Without a match
    // stop is -1 and the whole text stays.
    const int stop = text.indexOf(QRegularExpression(QStringLiteral("[.;](\\s|$)")));
    if (stop > 0)
        text = text.left(stop);
    // Brackets delimit the hint in an _arguments spec, so they are turned into parentheses, and a
    // bare colon would start the next field. This comes after the cut, so that no escape can be
    // split.
    text.replace(QLatin1Char('['), QLatin1Char('('));
    text.replace(QLatin1Char(']'), QLatin1Char(')'));
    text.replace(QLatin1Char(':'), QLatin1String("\\:"));
    // The hint lands inside a single-quoted shell word: the replacement closes the quote, adds a
    // literal quote and opens it again.
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return text;
}

QString bashScript(const QVector<CommandInfo> &commands, const QString &program)
{
    const QString function = functionName(program);
    QStringList names;
    for (const CommandInfo &command : commands)
        names.append(command.name);
    // help is handled by an arm of its own in the script, so its name is added to the described
    // commands by hand.
    names.append(QStringLiteral("help"));
    // The command is the first word before the cursor that does not start with a dash. For
    // "velmora agenda --tz E" COMP_CWORD is 3, so cur is "E", prev is "--tz" and command is
    // "agenda". While the command itself is being typed the loop stops short of it and command
    // stays empty, which selects the arm that offers the command names.
    QString script = QStringLiteral(
            "# bash completion for %1, made by '%1 completion bash'.\n"
            "%2()\n"
            "{\n"
            "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
            "    local command='' i\n"
            "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
            "        case ${COMP_WORDS[i]} in\n"
            "        -*) ;;\n"
            "        *) command=${COMP_WORDS[i]}; break ;;\n"
            "        esac\n"
            "    done\n"
            "    COMPREPLY=()\n"
            "    case $command in\n"
            "    '')\n"
            "        COMPREPLY=($(compgen -W '%3 --help --version' -- \"$cur\"))\n"
            "        return ;;\n"
            "    help)\n"
            "        COMPREPLY=($(compgen -W '%3' -- \"$cur\"))\n"
            "        return ;;\n")
                             .arg(program, function, names.join(QLatin1Char(' ')));
    // Each command becomes one arm of the outer case. Within it the word before the cursor is
    // looked at first, then whether an option is being typed, and last the plain arguments.
    for (const CommandInfo &command : commands) {
        QStringList words;
        QStringList zoneOptions;
        QStringList fileOptions;
        QStringList freeOptions;
        // Keyed by the word list, so that options taking the same words share one arm: "date" and
        // "datetime" both map to dateWords. QMap iterates in key order, which keeps the script the
        // same from run to run.
        QMap<QString, QStringList> wordOptions; // words -> options
        for (const CommandInfo::Option &option : command.options) {
            for (const QString &name : option.names) {
                const QString word = optionWord(name);
                words.append(word);
                // A switch is offered as a word but gets no arm under $prev, as no value follows
                // it.
                if (option.valueName.isEmpty())
                    continue;
                if (option.valueName == QLatin1String("zone"))
                    zoneOptions.append(word);
                else if (option.valueName == QLatin1String("file"))
                    fileOptions.append(word);
                else if (!valueWords(option.valueName).isEmpty())
                    wordOptions[valueWords(option.valueName)].append(word);
                else
                    freeOptions.append(word);
            }
        }
        script += QLatin1String("    ") + command.name + QLatin1String(")\n");
        script += QLatin1String("        case $prev in\n");
        // Each group is written only when it has options; an arm without a pattern would be a
        // syntax error in the script.
        if (!zoneOptions.isEmpty()) {
            // The zones the tool knows, asked of the tool as it was typed.
            script += QLatin1String("        ") + zoneOptions.join(QLatin1Char('|'))
                    + QLatin1String(
                            ")\n            COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" "
                            "completion zones 2>/dev/null)\" -- \"$cur\"))\n"
                            "            return ;;\n");
        }
        for (auto it = wordOptions.cbegin(); it != wordOptions.cend(); ++it) {
            script += QLatin1String("        ") + it.value().join(QLatin1Char('|'))
                    + QLatin1String(")\n            COMPREPLY=($(compgen -W '") + it.key()
                    + QLatin1String("' -- \"$cur\"))\n            return ;;\n");
        }
        // The return leaves COMPREPLY empty, and the "-o bashdefault -o default" of the complete
        // line then takes over. Without it the value would be completed as if it were a plain
        // argument or another option.
        if (!fileOptions.isEmpty() || !freeOptions.isEmpty()) {
            // A value without words to offer: the shell's own completion.
            script += QLatin1String("        ") + (fileOptions + freeOptions).join(QLatin1Char('|'))
                    + QLatin1String(")\n            return ;;\n");
        }
        script += QLatin1String("        esac\n");
        // Reached only when the previous word does not ask for a value, so a word starting with a
        // dash is taken as an option here.
        script += QLatin1String("        if [[ $cur == -* ]]; then\n"
                                "            COMPREPLY=($(compgen -W '")
                + words.join(QLatin1Char(' '))
                + QLatin1String("' -- \"$cur\"))\n"
                                "            return\n"
                                "        fi\n");
        // The one command whose plain argument is a word from a fixed list instead of a calendar
        // file.
        if (command.name == QLatin1String("completion")) {
            script += QLatin1String("        COMPREPLY=($(compgen -W '") + QLatin1String(shells)
                    + QLatin1String("' -- \"$cur\"))\n");
        }
        script += QLatin1String("        ;;\n");
    }
    // Everything else is a calendar file, which the shell's default completes.
    script += QStringLiteral("    esac\n"
                             "}\n"
                             "complete -o bashdefault -o default -F %1 %2\n")
                      .arg(function, program);
    return script;
}

QString zshScript(const QVector<CommandInfo> &commands, const QString &program)
{
    const QString function = functionName(program);
    // The zones function reads $velmora_program, which the main function declares as a local
    // further down; zsh makes a caller's locals visible in the functions it calls. The (f) flag
    // splits the answer at line breaks, matching the one id per line that runCompletion() prints.
    QString script = QStringLiteral(
            "#compdef %1\n"
            "# zsh completion for %1, made by '%1 completion zsh'.\n"
            "\n"
            "%2_zones()\n"
            "{\n"
            "    local -a zones\n"
            "    zones=(${(f)\"$($velmora_program completion zones 2>/dev/null)\"})\n"
            "    _wanted zones expl 'time zone' compadd -a zones\n"
            "}\n"
            "\n"
            "%2()\n"
            "{\n"
            "    local -a commands\n"
            "    commands=(\n")
                             .arg(program, function);
    // Entries have the form name:summary for _describe; hint() escapes colons in the summary, so
    // the first one stays the separator.
    for (const CommandInfo &command : commands)
        script += QLatin1String("        '") + command.name + QLatin1Char(':')
                + hint(command.summary) + QLatin1String("'\n");
    // CURRENT is 2 while the word after the program is typed. Past that, the command and program
    // names are saved before shift drops the first word, and CURRENT is lowered to match: in
    // "velmora agenda --tz" it goes from 3 to 2. _arguments then sees the subcommand as the
    // program and counts arguments from there.
    script += QStringLiteral("        'help:Show the help of a command'\n"
                             "    )\n"
                             "    if (( CURRENT == 2 )); then\n"
                             "        _describe -t commands 'velmora command' commands\n"
                             "        _arguments '(- *)'{-h,--help}'[Show the help and exit]' "
                             "'(- *)'{-v,--version}'[Show the version and exit]'\n"
                             "        return\n"
                             "    fi\n"
                             "    # The zones are asked of the tool as it was typed.\n"
                             "    local command=$words[2] velmora_program=$words[1]\n"
                             "    shift words\n"
                             "    (( CURRENT-- ))\n"
                             "    case $command in\n"
                             "    help)\n"
                             "        _describe -t commands 'velmora command' commands ;;\n");
    for (const CommandInfo &command : commands) {
        // The _arguments call is left open; each spec below continues it with a backslash and a
        // new line, and " ;;" ends the arm.
        script += QLatin1String("    ") + command.name + QLatin1String(")\n        _arguments");
        for (const CommandInfo::Option &option : command.options) {
            for (const QString &name : option.names) {
                // The single quote opened here is closed when the spec is appended to the script,
                // so whatever is added in between must not hold a bare quote. Each spelling of an
                // option gets its own spec with the same hint.
                QString argument = QLatin1String(" \\\n            '") + optionWord(name)
                        + QLatin1Char('[') + hint(option.description) + QLatin1Char(']');
                if (option.valueName == QLatin1String("zone")) {
                    argument += QLatin1String(":zone:") + function + QLatin1String("_zones");
                } else if (option.valueName == QLatin1String("file")) {
                    argument += QLatin1String(":file:_files");
                } else if (!valueWords(option.valueName).isEmpty()) {
                    argument += QLatin1Char(':') + option.valueName + QLatin1String(":(")
                            + valueWords(option.valueName) + QLatin1Char(')');
                } else if (!option.valueName.isEmpty()) {
                    // A single space as the action makes zsh show what the value is without
                    // offering matches, which suits free text.
                    argument += QLatin1Char(':') + option.valueName + QLatin1String(": ");
                }
                script += argument + QLatin1Char('\'');
            }
        }
        // "1:" describes the first argument only, while "*:" lets the other commands take any
        // number of files.
        if (command.name == QLatin1String("completion"))
            script += QLatin1String(" \\\n            '1:shell:(") + QLatin1String(shells)
                    + QLatin1String(")'");
        else
            script += QLatin1String(" \\\n            '*:calendar file:_files'");
        script += QLatin1String(" ;;\n");
    }
    // zsh loads the file as the body of a function on the first completion. That run only defines
    // the functions, so this last line calls the main one to answer the request that caused the
    // loading.
    script += QStringLiteral("    esac\n"
                             "}\n"
                             "\n"
                             "%1 \"$@\"\n")
                      .arg(function);
    return script;
}

// Text for roff: backslashes and hyphens escaped, no line starting with a
// control character.
QString roff(const QString &text)
{
    // Backslashes go first, because escaping a hyphen adds a backslash that must not be escaped
    // again: "-a" becomes "\-a".
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    escaped.replace(QLatin1Char('-'), QLatin1String("\\-"));
    QStringList lines = escaped.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // roff would read a line starting with a dot or a quote as a request; "\&" prints nothing
        // and moves that character off the line start.
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QLatin1String("\\&"));
    }
    return lines.join(QLatin1Char('\n'));
}

// Help text as roff paragraphs: a blank line starts a new one, and lines
// that are indented (examples, lists) keep their layout.
QString roffParagraphs(const QString &text)
{
    QString page;
    bool verbatim = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const bool indented = line.startsWith(QLatin1String("  "));
        // A change between indented and plain lines opens or closes a no-fill block. An empty line
        // counts as plain, so it ends an open block and then starts a new paragraph.
        if (indented != verbatim) {
            page += indented ? QLatin1String(".PP\n.nf\n.RS\n") : QLatin1String(".RE\n.fi\n");
            verbatim = indented;
        }
        if (line.trimmed().isEmpty()) {
            if (!verbatim)
                page += QLatin1String(".PP\n");
            continue;
        }
        // The two leading spaces are dropped in a block because .RS already indents it; deeper
        // indentation is kept.
        page += roff(verbatim ? line.mid(2) : line) + QLatin1Char('\n');
    }
    // A text whose last line is indented and has no line break after it leaves the block open;
    // unclosed, it would carry on into the next section.
    if (verbatim)
        page += QLatin1String(".RE\n.fi\n");
    return page;
}

QString roffOption(const CommandInfo::Option &option)
{
    QStringList words;
    for (const QString &name : option.names)
        words.append(QLatin1String("\\fB") + roff(optionWord(name)) + QLatin1String("\\fR"));
    // .TP takes the next line as the tag and what follows as its indented text, so all spellings
    // and the value name share one line. The font escapes are added outside roff(), which would
    // escape their backslashes.
    QString text = QLatin1String(".TP\n") + words.join(QLatin1String(", "));
    if (!option.valueName.isEmpty())
        text += QLatin1String(" \\fI") + roff(option.valueName) + QLatin1String("\\fR");
    return text + QLatin1Char('\n') + roff(option.description.simplified()) + QLatin1Char('\n');
}

} // namespace

QString manPage(const QString &program, const QString &description, const QString &notes)
{
    const QVector<CommandInfo> commands = describeCommands();
    // The program name is upper-cased before it is escaped, and escaped since it may hold a
    // hyphen: velmora-qt6 is written as velmora\-qt6.
    QString page = QStringLiteral(
            ".\\\" The manual page of %1, made by '%1 --help-man' from its help texts.\n"
            ".TH %2 1 \"\" \"%1 %3\" \"User Commands\"\n"
            ".SH NAME\n"
            "%1 \\- read calendar files (iCalendar 2.0 and vCalendar 1.0)\n"
            ".SH SYNOPSIS\n"
            ".B %1\n"
            ".I COMMAND\n"
            "[options] [arguments]\n"
            ".br\n"
            ".B %1 help\n"
            ".I COMMAND\n"
            ".SH DESCRIPTION\n")
                           .arg(roff(program), roff(program.toUpper()),
                                   QStringLiteral(VELMORA_VERSION_STRING));
    page += roffParagraphs(description);
    // These two belong to the tool itself and not to a CommandInfo, so they are written out
    // already escaped.
    page += QStringLiteral(".SH OPTIONS\n"
                           ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help and exit.\n"
                           ".TP\n\\fB\\-v\\fR, \\fB\\-\\-version\\fR\nShow the version and exit.\n"
                           ".SH COMMANDS\n");
    for (const CommandInfo &command : commands) {
        // The quotes keep a synopsis of several words together as one heading.
        page += QLatin1String(".SS \"") + roff(command.synopsis) + QLatin1String("\"\n");
        page += roffParagraphs(command.description);
        page += QLatin1String(".PP\nOptions:\n");
        for (const CommandInfo::Option &option : command.options)
            page += roffOption(option);
        if (!command.examples.isEmpty()) {
            page += QLatin1String(".PP\nExamples:\n");
            page += roffParagraphs(command.examples);
        }
    }
    page += QLatin1String(".SH NOTES\n") + roffParagraphs(notes);
    page += QStringLiteral(".SH FILES\n"
                           ".TP\n\\fI$XDG_CONFIG_HOME/velmora/velmora.conf\\fR "
                           "(\\fI~/.config/velmora/velmora.conf\\fR)\n"
                           "Default calendars, zone, first weekday and templates; see "
                           "\\fB\\-\\-config\\fR.\n");
    return page;
}

int runCompletion(const QStringList &arguments)
{
    Command command(QStringLiteral("completion"),
            QStringLiteral("velmora completion bash|zsh|zones"),
            QStringLiteral(
                    "Print the completion script of a shell, made from the options of every\n"
                    "command: subcommands, options, dates and weekdays where they are taken,\n"
                    "and the time zones of --tz, which the script asks of the tool with\n"
                    "velmora completion zones (one zone id per line). The installed scripts\n"
                    "live in share/bash-completion/completions and share/zsh/site-functions."),
            QStringLiteral("  velmora completion zsh > ~/.zsh/functions/_velmora\n"
                           "  source <(velmora completion bash)\n"));
    command.parser().addPositionalArgument(QStringLiteral("SHELL"),
            QStringLiteral("bash, zsh, or zones for the zone ids."), QStringLiteral("SHELL"));
    const int exitCode = command.parse(arguments);
    // While setCommandInfoSink() has a list set, parse() answers ExitSuccess, so a run that only
    // describes this command ends here and never reaches the describeCommands() call below.
    if (exitCode >= 0)
        return exitCode;
    const QStringList words = command.parser().positionalArguments();
    if (words.size() != 1)
        return command.usageError(QStringLiteral("name one shell: bash, zsh or zones"));
    const QString shell = words.first();
    if (shell == QLatin1String("zones")) {
        // UTC is put in by hand, as the prefix test below drops the plain "UTC" id along with the
        // offsets.
        QStringList zones {QStringLiteral("UTC")};
        const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
        // Qt also lists offsets as zones (UTC+01:00), which --tz takes but
        // nobody needs offered.
        for (const QByteArray &id : ids) {
            if (!id.startsWith("UTC"))
                zones.append(QString::fromUtf8(id));
        }
        // Sorting starts after the first entry, which keeps UTC at the top; the list is never
        // empty, so begin() + 1 is valid.
        zones.removeDuplicates();
        std::sort(zones.begin() + 1, zones.end());
        out() << zones.join(QLatin1Char('\n')) << '\n';
        return ExitSuccess;
    }
    // Once this test has passed the shell is bash or zsh, so the choice below can treat whatever
    // is not bash as zsh.
    if (shell != QLatin1String("bash") && shell != QLatin1String("zsh"))
        return command.usageError(QLatin1String("not a shell velmora completes: ") + shell);
    const QVector<CommandInfo> commands = describeCommands();
    out() << (shell == QLatin1String("bash") ? bashScript(commands, programName())
                                             : zshScript(commands, programName()));
    return ExitSuccess;
}

} // namespace Cli
