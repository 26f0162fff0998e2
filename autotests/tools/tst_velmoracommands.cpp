// Runs the built velmora tool's commands that write calendars (add, merge)
// and the month grid (calendar), and compares what they print and write with
// the files in expected/. The tool runs with TZ, LANG and VELMORA_NOW fixed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one run of the tool left behind. The exit code tells whether the two outputs mean anything:
// they are filled in after a normal exit and stay empty otherwise.
struct Run
{
    // Stays at -1 when the tool does not start, runs out of time or crashes, so such a run cannot
    // pass for one of the expected statuses 0, 1 and 2.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The tool in @p directory, at the moment @p now stands for.
Run velmora(const QStringList &arguments, const QString &directory,
        const QString &now = QStringLiteral("2025-04-14T10:00"))
{
    QProcess process;
    // Starting from the caller's environment keeps what the tool needs to load and run; the
    // settings that could change its output are then replaced or removed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_NOW"), now);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // LC_ALL outranks LANG and the single LC_ variables, so a locale set in the caller's shell
    // cannot change the texts or the first day of the week.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Logging rules from the caller could add debug lines to standard error, which the tests
    // compare as a whole.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("NO_COLOR"));
    process.setProcessEnvironment(environment);
    // File names in the arguments are relative to this directory, which also keeps the messages
    // short and fixed, such as "velmora: junk.ics: ...", whatever the temporary path is.
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral(VELMORA_TOOL_PATH), arguments);
    Run run;
    if (!process.waitForStarted())
        return run;
    // Closing standard input gives the tool an end of file at once if it reads from there, instead
    // of leaving it to wait until the timeout.
    process.closeWriteChannel();
    // One minute is the limit. After a crash the exit code has no meaning, so it is not taken over
    // and -1 remains.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    // The marker keeps a file that cannot be opened apart from an empty one, and it shows up in
    // the output of a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    // Opening for writing empties an existing file first. A write that takes fewer bytes than
    // given counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString expected(const QString &name)
{
    // QFINDTESTDATA gives an empty path for a file it cannot find. Opening that fails, so a
    // missing expected file appears as "(missing)" in the comparison.
    return QString::fromUtf8(readFile(QFINDTESTDATA(QStringLiteral("expected/") + name)));
}

QString fixture(const QString &name)
{
    // The path is made absolute so that it holds whatever the current directory is when the
    // fixture is copied.
    return QFileInfo(QFINDTESTDATA(QStringLiteral("data/") + name)).absoluteFilePath();
}

// A written calendar without what changes with the release (PRODID) and the
// current year (the transitions of a generated VTIMEZONE, which reach 20
// years ahead): a zone shows as its TZID line only. Lines end in LF.
QString normalized(const QByteArray &text)
{
    // The line ends must be converted first, because the patterns below look for a bare LF at the
    // end of each line.
    QString string = QString::fromUtf8(text);
    string.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    string.remove(QRegularExpression(
            QStringLiteral("^PRODID:.*\\n"), QRegularExpression::MultilineOption));
    // The lazy repeat stops at the first END:VTIMEZONE, so two zones in a row stay two blocks. The
    // TZID has to follow BEGIN directly; for Berlin, three lines remain: BEGIN:VTIMEZONE,
    // TZID:Europe/Berlin and END:VTIMEZONE.
    string.replace(QRegularExpression(QStringLiteral("^BEGIN:VTIMEZONE\\n(TZID:[^\\n]*\\n)"
                                                     "(?:.*\\n)*?END:VTIMEZONE\\n"),
                           QRegularExpression::MultilineOption),
            QStringLiteral("BEGIN:VTIMEZONE\n\\1END:VTIMEZONE\n"));
    return string;
}

} // namespace

// The slots that write work in a temporary directory of their own, so no case sees files from
// another and the fixtures stay as they are. The calendar slot runs in the examples directory and
// the help slot in the system's temporary one, as neither asks the tool to write. Slots with a
// _data partner run once per row.
class tst_VelmoraCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void add_data();
    void add();
    void addRefuses_data();
    void addRefuses();
    void addTwiceKeepsBoth();
    void merge_data();
    void merge();
    void mergeJson();
    void mergeKeepsTimeZones();
    void mergeRefuses_data();
    void mergeRefuses();
    void calendar_data();
    void calendar();
    void help_data();
    void help();
};

void tst_VelmoraCommands::add_data()
{
    // Each adds to a new file, or to a copy of merge-work.ics, at Monday
    // 2025-04-14 10:00 in Berlin; the expected file shows the new item's UID as NEW-UID.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("expectedFile");
    // The lambda lets each row pass plain literals and a braced list. Qt Test needs the streamed
    // types to match the columns exactly, hence the conversion to QString.
    const auto row = [](const char *name, const QStringList &arguments, bool existing,
                             const char *file) {
        QTest::newRow(name) << arguments << existing << QString::fromLatin1(file);
    };
    // The zone differs from the Berlin one that the tool runs in, so a start read in the wrong
    // zone would show: 10:00 in New York is 14:00Z, in Berlin 08:00Z.
    row("event: a wall-clock start in --tz, a duration, location and description",
            {QStringLiteral("--summary"), QStringLiteral("Team meeting"), QStringLiteral("--start"),
                    QStringLiteral("2025-04-15T10:00"), QStringLiteral("--duration"),
                    QStringLiteral("1h30m"), QStringLiteral("--location"),
                    QStringLiteral("Room 2.14"), QStringLiteral("--description"),
                    QStringLiteral("Plans for May"), QStringLiteral("--tz"),
                    QStringLiteral("America/New_York")},
            false, "add-event.ics");
    // The day name has a fixed meaning here because VELMORA_NOW is fixed. No --end or --duration
    // is given, which brings in the default length.
    row("event: a day as typed and a time, one hour by default, added to an existing file",
            {QStringLiteral("--summary"), QStringLiteral("Dentist"), QStringLiteral("--start"),
                    QStringLiteral("Friday 08:15")},
            true, "add-existing.ics");
    // 12:00Z is 14:00 in Berlin, so times converted to the tool's own zone would differ from the
    // expected file.
    row("event: an end in UTC stays in UTC",
            {QStringLiteral("--summary"), QStringLiteral("Call"), QStringLiteral("--start"),
                    QStringLiteral("2025-04-16T12:00Z"), QStringLiteral("--end"),
                    QStringLiteral("2025-04-16T12:45Z")},
            false, "add-utc.ics");
    // iCalendar counts the end date of an all-day event as the day after it, so a last day of 15
    // August corresponds to a DTEND of 16 August.
    row("all-day: --end is the last day",
            {QStringLiteral("--summary"), QStringLiteral("Holiday"), QStringLiteral("--start"),
                    QStringLiteral("2025-08-04"), QStringLiteral("--end"),
                    QStringLiteral("2025-08-15"), QStringLiteral("--all-day")},
            false, "add-all-day.ics");
    // There is no --all-day here: a start without a time is enough. One week after 14 April is 21
    // April, and three days cover the 21st to the 23rd.
    row("all-day: a duration in days from a date as typed",
            {QStringLiteral("--summary"), QStringLiteral("Conference"), QStringLiteral("--start"),
                    QStringLiteral("+1w"), QStringLiteral("--duration"), QStringLiteral("3d")},
            false, "add-all-day-duration.ics");
    // Ten weekdays from Monday 14 April end on Friday the 25th. The first alarm passes "-5m" as a
    // separate argument, so the parser must take a value that starts with a dash; the second uses
    // the form with an equals sign and a fixed time.
    row("rrule: weekdays in the zone, alarms before the start and at a time",
            {QStringLiteral("--summary"), QStringLiteral("Standup"), QStringLiteral("--start"),
                    QStringLiteral("2025-04-14T09:00"), QStringLiteral("--duration"),
                    QStringLiteral("PT15M"), QStringLiteral("--rrule"),
                    QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;COUNT=10"),
                    QStringLiteral("--alarm"), QStringLiteral("-5m"),
                    QStringLiteral("--alarm=2025-04-14T08:00")},
            false, "add-rrule.ics");
    // Without a start, the due time is all the alarm can count from: one day before 18 April 17:00
    // is 17 April 17:00.
    row("todo: due only, the alarm counts from the due time",
            {QStringLiteral("--todo"), QStringLiteral("--summary"),
                    QStringLiteral("Send the report"), QStringLiteral("--due"),
                    QStringLiteral("2025-04-18T17:00"), QStringLiteral("--alarm=-1d")},
            false, "add-todo-due.ics");
    // Again the dates alone make the item all-day, and "today" is 14 April by VELMORA_NOW.
    row("todo: all-day with a start and a due date",
            {QStringLiteral("--todo"), QStringLiteral("--summary"), QStringLiteral("Tax return"),
                    QStringLiteral("--start"), QStringLiteral("today"), QStringLiteral("--due"),
                    QStringLiteral("2025-05-31")},
            false, "add-todo-all-day.ics");
}

void tst_VelmoraCommands::add()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, existing);
    QFETCH(QString, expectedFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("calendar.ics"));
    if (existing)
        QVERIFY(QFile::copy(fixture(QStringLiteral("merge-work.ics")), file));

    const Run run =
            velmora(QStringList {QStringLiteral("add"), QStringLiteral("calendar.ics")} + arguments,
                    dir.path());
    // Standard error is compared before the exit code, so that a failing run shows the tool's own
    // message in the test log.
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    // On success the tool prints the new item's UID and nothing else, which the pattern below
    // confirms: 36 characters, hexadecimal digits and dashes.
    const QString uid = QString::fromUtf8(run.out).trimmed();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(uid).hasMatch(),
            qPrintable(uid));
    QString written = normalized(readFile(file));
    // Exactly one hit shows that the printed UID is the one in the file and that no other item
    // shares it. It must be checked before the replacement removes it.
    QCOMPARE(written.count(uid), 1);
    written.replace(uid, QStringLiteral("NEW-UID"));
    // The writer orders items by uid, so a random one may land anywhere
    // among those already there; the expected text has it first.
    static const QRegularExpression component(
            QStringLiteral("^BEGIN:(VEVENT|VTODO)\\n(?:(?!END:\\1\\n).*\\n)*?END:\\1\\n"),
            QRegularExpression::MultilineOption);
    // Each match is a whole event or to-do. The END line must carry the same name as the BEGIN
    // line, so the END:VALARM of an alarm inside does not close the match early.
    QRegularExpressionMatchIterator it = component.globalMatch(written);
    int firstStart = -1;
    while (it.hasNext()) {
        // The offset of the first component is where the new item is to go. It stays -1 until
        // there is a match.
        const QRegularExpressionMatch match = it.next();
        if (firstStart < 0)
            firstStart = match.capturedStart();
        // The line breaks on both sides make this match the whole UID line and not a part of some
        // other text.
        if (match.captured().contains(QLatin1String("\nUID:NEW-UID\n"))) {
            const QString added = match.captured();
            // Removing comes first: the new item never lies before firstStart, so that offset
            // stays right. An item of 80 characters at 300 is cut out and put back at 100, if the
            // first one starts there.
            written.remove(match.capturedStart(), match.capturedLength());
            written.insert(firstStart, added);
            // The offsets of later matches belong to the text before the move, so the loop must
            // end here.
            break;
        }
    }
    QCOMPARE(written, expected(expectedFile));
    // The previous file is kept beside it.
    QCOMPARE(QFile::exists(file + QLatin1Char('~')), existing);
}

// The expected status is 2 throughout, the one for arguments that the tool turns down. Trouble
// with the files themselves gives 1 and is covered by addTwiceKeepsBoth and mergeRefuses.
void tst_VelmoraCommands::addRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // These arguments are complete and valid by themselves, so in a row that appends one option,
    // that option is the reason for the refusal.
    const QStringList event {QStringLiteral("--summary"), QStringLiteral("Meeting"),
            QStringLiteral("--start"), QStringLiteral("2025-04-15T10:00")};
    // The messages are written without their final line break, which addRefuses adds before it
    // compares.
    const auto row = [](const char *name, const QStringList &arguments, int exitCode,
                             const char *message) {
        QTest::newRow(name) << arguments << exitCode << QString::fromUtf8(message);
    };
    // One minute before the 10:00 start is the closest end that can be typed in this form and
    // still be too early.
    row("end before start",
            event + QStringList {QStringLiteral("--end"), QStringLiteral("2025-04-15T09:59")}, 2,
            "velmora: add: --end is before --start (see velmora add --help)");
    // The same limit for whole days: the end is the last day of the event, so the day before the
    // start is the first one to be refused.
    row("all-day end before start",
            {QStringLiteral("--summary"), QStringLiteral("Trip"), QStringLiteral("--start"),
                    QStringLiteral("2025-08-04"), QStringLiteral("--end"),
                    QStringLiteral("2025-08-03")},
            2, "velmora: add: --end is before --start (see velmora add --help)");
    row("unknown duration",
            event + QStringList {QStringLiteral("--duration"), QStringLiteral("an hour")}, 2,
            "velmora: add: --duration: not a duration (such as 90m, 1h30m, 2d or PT1H30M): "
            "an hour (see velmora add --help)");
    // "PT" has the start of an ISO 8601 duration but no amount. It must get the same message as
    // plain words and not count as zero.
    row("duration libical rejects",
            event + QStringList {QStringLiteral("--duration"), QStringLiteral("PT")}, 2,
            "velmora: add: --duration: not a duration (such as 90m, 1h30m, 2d or PT1H30M): "
            "PT (see velmora add --help)");
    // This value can be read as a duration, since an alarm takes the same form, so it gets a
    // message of its own instead of "not a duration".
    row("negative duration",
            event + QStringList {QStringLiteral("--duration"), QStringLiteral("-30m")}, 2,
            "velmora: add: --duration: negative: -30m (see velmora add --help)");
    // The start has no time, which makes the event all-day without --all-day; five hours is no
    // whole number of days.
    row("hours for an all-day event",
            {QStringLiteral("--summary"), QStringLiteral("Trip"), QStringLiteral("--start"),
                    QStringLiteral("2025-08-04"), QStringLiteral("--duration"),
                    QStringLiteral("5h")},
            2,
            "velmora: add: --duration: an all-day event lasts whole days: 5h (see velmora "
            "add --help)");
    row("invalid rule",
            event + QStringList {QStringLiteral("--rrule"), QStringLiteral("FREQ=FORTNIGHTLY")}, 2,
            "velmora: add: --rrule: not a valid RRULE: FREQ=FORTNIGHTLY (see velmora add "
            "--help)");
    // April has 30 days. The text has the right form but names no real day, and it must be
    // refused, not moved on to 1 May.
    row("bad start",
            {QStringLiteral("--summary"), QStringLiteral("X"), QStringLiteral("--start"),
                    QStringLiteral("2025-04-31T10:00")},
            2,
            "velmora: add: --start: not a date or date-time: 2025-04-31T10:00 (see velmora "
            "add --help)");
    // The start in the shared arguments has a time, so the message points to --start and not to
    // the option that was added.
    row("a time for an all-day item", event + QStringList {QStringLiteral("--all-day")}, 2,
            "velmora: add: --start: an all-day item takes a date, not a time: 2025-04-15T10:00 "
            "(see velmora add --help)");
    row("bad alarm", event + QStringList {QStringLiteral("--alarm"), QStringLiteral("soon")}, 2,
            "velmora: add: --alarm: not an offset (such as -15m) or a date-time: soon (see "
            "velmora add --help)");
    // The shared arguments already hold a summary and a start, so this row and the next spell out
    // their own.
    row("no summary", {QStringLiteral("--start"), QStringLiteral("2025-04-15T10:00")}, 2,
            "velmora: add: --summary is required (see velmora add --help)");
    row("no start", {QStringLiteral("--summary"), QStringLiteral("X")}, 2,
            "velmora: add: --start is required (see velmora add --help)");
    // A to-do may have a start, a due time or both; with both, the order is checked as it is for
    // the end of an event.
    row("due before start of a to-do",
            {QStringLiteral("--todo"), QStringLiteral("--summary"), QStringLiteral("X"),
                    QStringLiteral("--start"), QStringLiteral("2025-04-15T10:00"),
                    QStringLiteral("--due"), QStringLiteral("2025-04-14T10:00")},
            2, "velmora: add: --due is before --start (see velmora add --help)");
    row("--due without --todo",
            event + QStringList {QStringLiteral("--due"), QStringLiteral("2025-04-16T10:00")}, 2,
            "velmora: add: --due is for a to-do (--todo) (see velmora add --help)");
}

void tst_VelmoraCommands::addRefuses()
{
    // The file is left exactly as it was, and no backup copy appears.
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("calendar.ics"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("merge-work.ics")), file));
    // Taken before the run, so that the comparison below covers every byte, including line ends
    // that normalized would hide.
    const QByteArray before = readFile(file);
    const Run run =
            velmora(QStringList {QStringLiteral("add"), QStringLiteral("calendar.ics")} + arguments,
                    dir.path());
    // The whole of standard error must be this one line, so an extra warning fails the test as
    // well.
    QCOMPARE(QString::fromUtf8(run.err), message + QLatin1Char('\n'));
    QCOMPARE(run.exitCode, exitCode);
    // Standard output is where a new UID would appear, so a refused item must leave it empty.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(readFile(file), before);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would also
    // be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("calendar.ics")});
}

void tst_VelmoraCommands::addTwiceKeepsBoth()
{
    // The second add reads what the first wrote; a file that is no
    // calendar, and a vCalendar file the tool would overwrite as iCalendar,
    // are refused with exit 1 and left alone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList first {QStringLiteral("add"), QStringLiteral("new.ics"),
            QStringLiteral("--summary"), QStringLiteral("One"), QStringLiteral("--start"),
            QStringLiteral("2025-04-15T10:00")};
    QStringList second = first;
    // Index 3 is the value after --summary, and index 1, which the later copies replace, is the
    // file name. Changing the order of the first list would break these lines.
    second[3] = QStringLiteral("Two");
    const Run one = velmora(first, dir.path());
    const Run two = velmora(second, dir.path());
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(two.exitCode, 0);
    // The UIDs have to differ, or the second item would stand for a new version of the first.
    QVERIFY(one.out != two.out);
    // The agenda for that one day must list both items. If the second run had written its file
    // without reading the first, one would be left.
    const Run agenda =
            velmora({QStringLiteral("agenda"), QStringLiteral("--json"), QStringLiteral("--from"),
                            QStringLiteral("2025-04-15"), QStringLiteral("--days"),
                            QStringLiteral("1"), QStringLiteral("new.ics")},
                    dir.path());
    QCOMPARE(QJsonDocument::fromJson(agenda.out).array().size(), 2);

    const QByteArray junk("not a calendar\n");
    QVERIFY(writeFile(dir.filePath(QStringLiteral("junk.ics")), junk));
    QStringList onJunk = first;
    onJunk[1] = QStringLiteral("junk.ics");
    Run run = velmora(onJunk, dir.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QByteArray("velmora: junk.ics: not iCalendar text\n"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("junk.ics"))), junk);

    // The example is copied because the tool is asked to write to it; the original must survive
    // even if the refusal fails. The path is joined from two adjacent literals at compile time.
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_EXAMPLES_DIR "/team.vcs"),
            dir.filePath(QStringLiteral("team.vcs"))));
    const QByteArray vcs = readFile(dir.filePath(QStringLiteral("team.vcs")));
    QStringList onVcs = first;
    onVcs[1] = QStringLiteral("team.vcs");
    run = velmora(onVcs, dir.path());
    QCOMPARE(run.exitCode, 1);
    // Just the start of the message is fixed here, so the advice that follows it may be reworded.
    // The full text is shown on failure.
    QVERIFY2(run.err.startsWith("velmora: team.vcs: a vCalendar 1.0 file"), run.err.constData());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("team.vcs"))), vcs);

    QStringList intoMissingFolder = first;
    // The tool does not create folders: a path into one that is absent ends with exit 1, as other
    // file trouble does.
    intoMissingFolder[1] = QStringLiteral("no-such-folder/new.ics");
    run = velmora(intoMissingFolder, dir.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err,
            QByteArray("velmora: no-such-folder/new.ics: cannot open the file for writing\n"));
}

void tst_VelmoraCommands::merge_data()
{
    // work.ics and phone.ics hold five items both: a higher SEQUENCE, a later
    // LAST-MODIFIED, a later DTSTAMP under the same LAST-MODIFIED, a changed
    // occurrence (RECURRENCE-ID) and the very same version; phone.ics adds an
    // occurrence of its own and an event in a zone it defines.
    QTest::addColumn<QStringList>("inputs");
    // The summary is what the tool prints; the calendar is the file it writes, compared after
    // normalized has been applied.
    QTest::addColumn<QString>("expectedSummary");
    QTest::addColumn<QString>("expectedCalendar");
    QTest::newRow("work first") << QStringList {QStringLiteral("work.ics"),
            QStringLiteral("phone.ics")}
                                << QStringLiteral("merge-work-phone.txt")
                                << QStringLiteral("merge-work-phone.ics");
    QTest::newRow("phone first: the same newest versions, equal ones and the name from phone")
            << QStringList {QStringLiteral("phone.ics"), QStringLiteral("work.ics")}
            << QStringLiteral("merge-phone-work.txt") << QStringLiteral("merge-phone-work.ics");
    // Here each item meets an equal copy of itself, so neither side is newer and nothing may be
    // doubled.
    QTest::newRow("one file twice: each item once")
            << QStringList {QStringLiteral("work.ics"), QStringLiteral("work.ics")}
            << QStringLiteral("merge-work-work.txt") << QStringLiteral("merge-work-work.ics");
}

void tst_VelmoraCommands::merge()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, expectedSummary);
    QFETCH(QString, expectedCalendar);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The fixtures are copied under the short names that the rows pass, since the tool runs inside
    // the temporary directory.
    QVERIFY(QFile::copy(
            fixture(QStringLiteral("merge-work.ics")), dir.filePath(QStringLiteral("work.ics"))));
    QVERIFY(QFile::copy(
            fixture(QStringLiteral("merge-phone.ics")), dir.filePath(QStringLiteral("phone.ics"))));
    const Run run = velmora(
            QStringList {QStringLiteral("merge"), QStringLiteral("out.ics")} + inputs, dir.path());
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out), expected(expectedSummary));
    QCOMPARE(normalized(readFile(dir.filePath(QStringLiteral("out.ics")))),
            expected(expectedCalendar));
}

void tst_VelmoraCommands::mergeJson()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(
            fixture(QStringLiteral("merge-work.ics")), dir.filePath(QStringLiteral("work.ics"))));
    QVERIFY(QFile::copy(
            fixture(QStringLiteral("merge-phone.ics")), dir.filePath(QStringLiteral("phone.ics"))));
    // The first work.ics is the file to write and the second is an input, so the output replaces a
    // file that is also read.
    const Run run =
            velmora({QStringLiteral("merge"), QStringLiteral("--json"), QStringLiteral("work.ics"),
                            QStringLiteral("work.ics"), QStringLiteral("phone.ics")},
                    dir.path());
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument actual = QJsonDocument::fromJson(run.out, &error);
    // A parse error is reported by itself; without this check, bad output would appear as an empty
    // document in the comparison below.
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonDocument wanted =
            QJsonDocument::fromJson(expected(QStringLiteral("merge-work-phone.json")).toUtf8());
    // Both sides are parsed and printed again by Qt, so spacing and the order of keys do not
    // matter, while values and the order of arrays do.
    QCOMPARE(actual.toJson(), wanted.toJson());
    // Writing over one of the inputs keeps the old file beside it.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("work.ics~"))));
    // This is the same expected file as for the "work first" row of merge, so writing over an
    // input must not change the result.
    QCOMPARE(normalized(readFile(dir.filePath(QStringLiteral("work.ics")))),
            expected(QStringLiteral("merge-work-phone.ics")));
}

void tst_VelmoraCommands::mergeKeepsTimeZones()
{
    // A zone defined by its own VTIMEZONE rules (no system zone matches it)
    // and a system zone a file defines come through with their TZIDs, and
    // every occurrence stays at its instant; the calendar's own X-WR-TIMEZONE
    // stays too.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(fixture(QStringLiteral("tz-own-rules-notes.ics")),
            dir.filePath(QStringLiteral("notes.ics"))));
    QVERIFY(QFile::copy(
            fixture(QStringLiteral("merge-phone.ics")), dir.filePath(QStringLiteral("phone.ics"))));
    const Run run = velmora({QStringLiteral("merge"), QStringLiteral("out.ics"),
                                    QStringLiteral("notes.ics"), QStringLiteral("phone.ics")},
            dir.path());
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    const QString merged = normalized(readFile(dir.filePath(QStringLiteral("out.ics"))));
    // The zone blocks are reduced by normalized, but their TZID lines remain, so the names can
    // still be looked for as whole lines.
    QVERIFY(merged.contains(QLatin1String("\nTZID:Eastwick\n")));
    QVERIFY(merged.contains(QLatin1String("\nTZID:America/New_York\n")));
    QVERIFY(merged.contains(QLatin1String("\nX-WR-TIMEZONE:Europe/Berlin\n")));

    // A year from 1 April 2025 takes in the autumn and the spring clock changes of both Berlin and
    // New York. Tokyo has no clock changes, so an occurrence that moved by an hour shows a
    // different time.
    const QStringList agenda {QStringLiteral("agenda"), QStringLiteral("--json"),
            QStringLiteral("--from"), QStringLiteral("2025-04-01"), QStringLiteral("--days"),
            QStringLiteral("365"), QStringLiteral("--tz"), QStringLiteral("Asia/Tokyo")};
    // One agenda is made from the two inputs and one from the merged file. They should list the
    // same occurrences in the same order, as they are compared by position.
    QJsonArray before = QJsonDocument::fromJson(
            velmora(agenda + QStringList {QStringLiteral("notes.ics"), QStringLiteral("phone.ics")},
                    dir.path())
                    .out)
                                .array();
    QJsonArray after = QJsonDocument::fromJson(
            velmora(agenda + QStringList {QStringLiteral("out.ics")}, dir.path()).out)
                               .array();
    // Two empty agendas would be equal, so this makes sure that there is something to compare.
    QVERIFY(before.size() > 5);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QJsonObject a = before.at(i).toObject();
        QJsonObject b = after.at(i).toObject();
        // The source file is the one field that has to differ: notes.ics or phone.ics before,
        // out.ics after.
        a.remove(QStringLiteral("file"));
        b.remove(QStringLiteral("file"));
        QCOMPARE(QJsonDocument(b).toJson(), QJsonDocument(a).toJson());
    }
}

void tst_VelmoraCommands::mergeRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The first input is good and the second absent, so the tool must find out about all its
    // inputs before it touches the output.
    QTest::newRow("a missing input writes nothing")
            << QStringList {QStringLiteral("out.ics"), QStringLiteral("work.ics"),
                       QStringLiteral("missing.ics")}
            << 1
            << QStringLiteral("velmora: missing.ics: cannot open the file: No such file or "
                              "directory");
    QTest::newRow("an input that is no calendar")
            << QStringList {QStringLiteral("out.ics"), QStringLiteral("junk.ics")} << 1
            << QStringLiteral("velmora: junk.ics: not iCalendar text");
    // The two rows from here on are mistakes in the command line itself, so they end with 2 and
    // point to the help, unlike the file errors above.
    QTest::newRow("no input") << QStringList {QStringLiteral("out.ics")} << 2
                              << QStringLiteral("velmora: merge: give the file to write and at "
                                                "least one to read (see velmora merge --help)");
    QTest::newRow("no file to write")
            << QStringList {QStringLiteral("-"), QStringLiteral("work.ics")} << 2
            << QStringLiteral("velmora: merge: OUT must be a file (see velmora merge --help)");
}

void tst_VelmoraCommands::mergeRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(
            fixture(QStringLiteral("merge-work.ics")), dir.filePath(QStringLiteral("work.ics"))));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("junk.ics")), "junk\n"));
    // The output exists beforehand, so a run that empties or rewrites it before failing is caught
    // by the comparison with "old".
    QVERIFY(writeFile(dir.filePath(QStringLiteral("out.ics")), "old\n"));
    const Run run = velmora(QStringList {QStringLiteral("merge")} + arguments, dir.path());
    QCOMPARE(QString::fromUtf8(run.err), message + QLatin1Char('\n'));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out.ics"))), QByteArray("old\n"));
    // A backup would mean that the tool had begun to replace the file, even if the content were
    // the same afterwards.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.ics~"))));
}

void tst_VelmoraCommands::calendar_data()
{
    // team.ics and team.vcs on Monday 2025-04-14 in Berlin (LANG=C: weeks
    // start on Monday unless told otherwise).
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expectedFile");
    // The arguments are one string that calendar() splits at each space, so no single argument may
    // contain one.
    const auto row = [](const char *name, const char *arguments, int exitCode, const char *file) {
        QTest::newRow(name) << QString::fromLatin1(arguments) << exitCode
                            << QString::fromLatin1(file);
    };
    // No --month is given, so the month comes from VELMORA_NOW: April 2025.
    row("this month, weeks from the locale's Monday", "calendar team.ics team.vcs", 0,
            "calendar-april-monday.txt");
    // 1 April 2025 is a Tuesday, so its week begins on 30 March when counted from Sunday and on 31
    // March when counted from Monday.
    row("weeks from Sunday", "calendar --month 2025-04 --week-start sunday team.ics team.vcs", 0,
            "calendar-april-sunday.txt");
    // The path is relative to the examples directory, where calendar() runs the tool.
    row("two months side by side, a cancelled occurrence marks nothing",
            "calendar --month 2025-04 --months 2 --week-start mon "
            "../autotests/data/merge-phone.ics",
            0, "calendar-two-months.txt");
    // One month after 14 April 2025 falls in May, so this grid differs from the rows that show
    // April.
    row("a month as typed, with its agenda", "calendar --month +1m --agenda team.ics", 0,
            "calendar-agenda.txt");
    row("a month that is none", "calendar --month 2025-13 team.ics", 2, "calendar-bad-month.txt");
    row("a weekday that is none", "calendar --week-start someday team.ics", 2,
            "calendar-bad-week-start.txt");
}

void tst_VelmoraCommands::calendar()
{
    QFETCH(QString, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expectedFile);
    // The moment is passed although it equals the default, because the expected grids depend on
    // it.
    const Run run = velmora(arguments.split(QLatin1Char(' ')), QStringLiteral(VELMORA_EXAMPLES_DIR),
            QStringLiteral("2025-04-14T10:00"));
    QCOMPARE(run.exitCode, exitCode);
    // A refused command has its message on standard error, so the same column holds either a grid
    // or an error text.
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? run.out : run.err), expected(expectedFile));
}

void tst_VelmoraCommands::help_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : {"add", "merge", "calendar"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

void tst_VelmoraCommands::help()
{
    QFETCH(QString, command);
    const Run viaHelp = velmora({QStringLiteral("help"), command}, QDir::tempPath());
    const Run viaOption = velmora({command, QStringLiteral("--help")}, QDir::tempPath());
    QCOMPARE(viaHelp.exitCode, 0);
    // Both ways to ask for help must give the same text, so the checks below need to look at one
    // of them.
    QCOMPARE(viaHelp.out, viaOption.out);
    const QString text = QString::fromUtf8(viaHelp.out);
    QVERIFY2(text.startsWith(QLatin1String("Usage: velmora ") + command), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("\nExamples:\n  velmora ") + command));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Lines have to fit a terminal of 80 columns; the offending line is printed on failure.
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // The general help must list the command too, indented by two spaces and followed by a space,
    // so that a longer name with the same beginning does not count.
    const Run tool = velmora({QStringLiteral("--help")}, QDir::tempPath());
    QVERIFY(QString::fromUtf8(tool.out).contains(
            QLatin1String("\n  ") + command + QLatin1Char(' ')));
}

// A QCoreApplication is enough for running processes, so these tests need no display.
QTEST_GUILESS_MAIN(tst_VelmoraCommands)
#include "tst_velmoracommands.moc"
