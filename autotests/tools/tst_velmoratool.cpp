// Runs the built velmora tool on the bundled example calendars and compares
// what it prints with the files in expected/. Every run names its window and
// zone, and the tool runs with TZ and LANG fixed, so the output is the same on
// every machine and every day.
#include <Velmora/velmora_version.h>

#include "filesizelimit.h"
#include "textwidth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An empty folder for XDG_CONFIG_HOME, so that the user's own velmora.conf
// changes no run.
QString emptyConfigHome()
{
    static QTemporaryDir folder;
    return folder.path();
}

// @p now, when given, stands for the current moment (VELMORA_NOW), so that
// what is relative to today gives the same answer on every day. @p configHome
// is XDG_CONFIG_HOME, an empty folder unless given.
Run velmora(const QStringList &arguments, const QByteArray &input = QByteArray(),
        const QString &now = QString(), const QString &configHome = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
            configHome.isEmpty() ? emptyConfigHome() : configHome);
    environment.remove(QStringLiteral("VELMORA_NOW"));
    if (!now.isEmpty())
        environment.insert(QStringLiteral("VELMORA_NOW"), now);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    process.setProcessEnvironment(environment);
    // The examples are named relative to their folder, as the JSON shows them.
    process.setWorkingDirectory(QStringLiteral(VELMORA_EXAMPLES_DIR));
    process.start(QStringLiteral(VELMORA_TOOL_PATH), arguments);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray expected(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("expected/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("missing expected file %s", qPrintable(name));
    return file.readAll();
}

// What a scheduling message carries that changes with every run or release.
QByteArray withoutStamps(QByteArray text)
{
    text.replace("\r\n", "\n");
    QString string = QString::fromUtf8(text);
    string.remove(QRegularExpression(
            QStringLiteral("^(DTSTAMP|UID|PRODID):.*\\n"), QRegularExpression::MultilineOption));
    return string.toUtf8();
}

// A calendar of @p count one-hour events, as another program would write it.
QByteArray calendarOfEvents(int count)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner 2.1//EN\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray day =
                QDate(2025, 1, 6).addDays(i).toString(QStringLiteral("yyyyMMdd")).toLatin1();
        text += "BEGIN:VEVENT\r\nUID:event-" + QByteArray::number(i)
                + "@example.org\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Standup\r\nDTSTART:" + day
                + "T080000Z\r\nDTEND:" + day + "T090000Z\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

const QStringList subcommands {QStringLiteral("agenda"), QStringLiteral("expand"),
        QStringLiteral("convert"), QStringLiteral("freebusy"), QStringLiteral("check"),
        QStringLiteral("next"), QStringLiteral("search"), QStringLiteral("alarms"),
        QStringLiteral("completion")};

} // namespace

class tst_VelmoraTool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void text_data();
    void text();
    void json_data();
    void json();
    void freeBusyMessage();
    void freeBusyMessageChecks();
    void freeBusyKinds();
    void standardInput();
    void convert_data();
    void convert();
    void convertToStandardOutput();
    void convertFailureKeepsOut_data();
    void convertFailureKeepsOut();
    void convertInPlace();
    void checkReportsEveryFile();
    void errors_data();
    void errors();
    void help_data();
    void help();
    void toolHelpAndVersion();
    void dailyUse_data();
    void dailyUse();
    void displayWidth_data();
    void displayWidth();
    void elide_data();
    void elide();
    void zoneNames_data();
    void zoneNames();
    void checkWarnings();
    void terminalCutsLongLines();
    void longWindow();
    void datesAsTyped_data();
    void datesAsTyped();
    void next_data();
    void next();
    void nextJsonIsAgendas();
    void search_data();
    void search();
    void searchJsonIsAgendas();
    void alarms_data();
    void alarms();
    void everyMinuteListingStops();
    void templates_data();
    void templates();
    void config_data();
    void config();
    void configWarnsOfUnknownSettings();
    void bashCompletion_data();
    void bashCompletion();
    void zshCompletion();
    void manPage();
    void database_data();
    void database();
    void databaseRoundTrip_data();
    void databaseRoundTrip();
    void databaseImportReplaces();
    void databaseErrors_data();
    void databaseErrors();
    void databaseWrites();
};

void tst_VelmoraTool::text_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedFile");
    const auto row = [](const char *name, const QString &arguments, const QString &file) {
        QTest::newRow(name) << arguments.split(QLatin1Char(' ')) << file;
    };
    row("agenda: two weeks in Berlin, moved, cancelled, all-day, to-do, journal",
            QStringLiteral("agenda --from 2025-04-14 --days 14 --tz Europe/Berlin team.ics"),
            QStringLiteral("agenda-team-berlin.txt"));
    row("agenda: both files seen from New York",
            QStringLiteral("agenda --from 2025-04-14 --to 2025-04-27 --tz America/New_York "
                           "team.ics team.vcs"),
            QStringLiteral("agenda-both-newyork.txt"));
    row("agenda: what runs into the window from the day before, a moved occurrence where it is",
            QStringLiteral("agenda --from 2025-06-03 --days 2 --tz Europe/Berlin "
                           "../autotests/data/agenda-window.ics"),
            QStringLiteral("agenda-window-berlin.txt"));
    row("agenda: an empty window says so",
            QStringLiteral("agenda --from 2025-08-04 --days 1 --tz Europe/Berlin team.ics"),
            QStringLiteral("agenda-empty.txt"));
    row("expand: weekly, count in the rule, over the spring-forward change",
            QStringLiteral("expand FREQ=WEEKLY;BYDAY=MO,TH;COUNT=6 --dtstart 2025-03-20T09:00 "
                           "--tz Europe/Berlin"),
            QStringLiteral("expand-weekly.txt"));
    row("expand: UTC start kept in Berlin up to --until",
            QStringLiteral("expand FREQ=DAILY --dtstart 2025-03-28T08:00Z --tz Europe/Berlin "
                           "--until 2025-04-01T09:00"),
            QStringLiteral("expand-until.txt"));
    row("expand: a start the clocks skip reads as the library reads it, after the gap",
            QStringLiteral("expand FREQ=DAILY --dtstart 2025-03-30T02:30 --tz Europe/Berlin "
                           "--count 2"),
            QStringLiteral("expand-gap.txt"));
    row("expand: a start off the rule's weekdays is the first of its COUNT",
            QStringLiteral("expand FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=4 --dtstart 2025-01-07T08:30 "
                           "--tz America/New_York"),
            QStringLiteral("expand-start-off-rule.txt"));
    row("freebusy: opaque events only, clipped to the window",
            QStringLiteral("freebusy team.ics --from 2025-04-14T10:15 --to 2025-04-24T12:00 "
                           "--tz Europe/Berlin"),
            QStringLiteral("freebusy-team.txt"));
    row("check: counts, zones and product ids of both formats",
            QStringLiteral("check --tz Europe/Berlin team.ics team.vcs"),
            QStringLiteral("check-team.txt"));
}

void tst_VelmoraTool::text()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedFile);
    const Run run = velmora(arguments);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out), QString::fromUtf8(expected(expectedFile)));
}

void tst_VelmoraTool::json_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedFile");
    const auto row = [](const char *name, const QString &arguments, const QString &file) {
        QTest::newRow(name) << arguments.split(QLatin1Char(' ')) << file;
    };
    row("agenda: Berlin",
            QStringLiteral("agenda --json --from 2025-04-14 --days 14 --tz Europe/Berlin team.ics"),
            QStringLiteral("agenda-team-berlin.json"));
    row("agenda: New York, both files",
            QStringLiteral("agenda --json --from 2025-04-17 --to 2025-04-24 --tz America/New_York "
                           "team.ics team.vcs"),
            QStringLiteral("agenda-both-newyork.json"));
    row("expand: all-day, last Friday of the month",
            QStringLiteral("expand FREQ=MONTHLY;BYDAY=-1FR --dtstart 2025-01-31 --count 4 --json"),
            QStringLiteral("expand-all-day.json"));
    row("expand: the rule's COUNT ends before --count; a repeated hour is its first instance",
            QStringLiteral("expand FREQ=DAILY;COUNT=2 --dtstart 2025-10-25T02:30 "
                           "--tz Europe/Berlin --count 5 --json"),
            QStringLiteral("expand-count.json"));
    row("check: both formats", QStringLiteral("check --json --tz Europe/Berlin team.ics team.vcs"),
            QStringLiteral("check-team.json"));
}

void tst_VelmoraTool::json()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedFile);
    const Run run = velmora(arguments);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument actual = QJsonDocument::fromJson(run.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonDocument wanted = QJsonDocument::fromJson(expected(expectedFile), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // Element by element, so that a failure shows the one that differs.
    const QJsonArray actualArray = actual.array();
    const QJsonArray wantedArray = wanted.array();
    for (int i = 0; i < qMin(actualArray.size(), wantedArray.size()); ++i) {
        QCOMPARE(QJsonDocument(QJsonArray {actualArray.at(i)}).toJson(),
                QJsonDocument(QJsonArray {wantedArray.at(i)}).toJson());
    }
    QCOMPARE(actualArray.size(), wantedArray.size());
}

void tst_VelmoraTool::freeBusyMessage()
{
    const Run run = velmora({QStringLiteral("freebusy"), QStringLiteral("team.ics"),
            QStringLiteral("--from"), QStringLiteral("2025-04-14"), QStringLiteral("--to"),
            QStringLiteral("2025-04-19"), QStringLiteral("--tz"), QStringLiteral("Europe/Berlin"),
            QStringLiteral("--ics")});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("\nDTSTAMP:"));
    QCOMPARE(QString::fromUtf8(withoutStamps(run.out)),
            QString::fromUtf8(expected(QStringLiteral("freebusy-team.ics"))));
}

void tst_VelmoraTool::freeBusyMessageChecks()
{
    // A calendar does not keep VFREEBUSY components; check counts them anyway.
    const Run message = velmora({QStringLiteral("freebusy"), QStringLiteral("team.ics"),
            QStringLiteral("--from"), QStringLiteral("2025-04-14"), QStringLiteral("--to"),
            QStringLiteral("2025-04-19"), QStringLiteral("--ics")});
    QCOMPARE(message.exitCode, 0);
    const Run run = velmora(
            {QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("-")}, message.out);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(run.out).array().at(0).toObject();
    QCOMPARE(report.value(QStringLiteral("file")).toString(), QStringLiteral("-"));
    const QJsonObject counts = report.value(QStringLiteral("counts")).toObject();
    QCOMPARE(counts.value(QStringLiteral("VFREEBUSY")).toInt(), 1);
    QCOMPARE(counts.value(QStringLiteral("VEVENT")).toInt(), 0);
}

void tst_VelmoraTool::freeBusyKinds()
{
    // A week with a moved and a cancelled occurrence, a tentative, a
    // transparent and a cancelled event, and two overlapping busy ones.
    const QString file = QFileInfo(QFINDTESTDATA("data/freebusy-week.ics")).absoluteFilePath();
    const QStringList arguments {QStringLiteral("freebusy"), file, QStringLiteral("--from"),
            QStringLiteral("2025-06-02"), QStringLiteral("--to"), QStringLiteral("2025-06-07"),
            QStringLiteral("--tz"), QStringLiteral("Europe/Berlin")};
    Run run = velmora(arguments);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out),
            QString::fromUtf8(expected(QStringLiteral("freebusy-week.txt"))));

    run = velmora(arguments + QStringList {QStringLiteral("--ics")});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(withoutStamps(run.out)),
            QString::fromUtf8(expected(QStringLiteral("freebusy-week.ics"))));
}

void tst_VelmoraTool::standardInput()
{
    QFile file(QStringLiteral(VELMORA_EXAMPLES_DIR "/team.ics"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList window {QStringLiteral("--from"), QStringLiteral("2025-04-14"),
            QStringLiteral("--days"), QStringLiteral("14"), QStringLiteral("--tz"),
            QStringLiteral("Europe/Berlin")};
    const Run run = velmora(
            QStringList {QStringLiteral("agenda")} + window + QStringList {QStringLiteral("-")},
            file.readAll());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out),
            QString::fromUtf8(expected(QStringLiteral("agenda-team-berlin.txt"))));
}

void tst_VelmoraTool::convert_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("vCalendar 1.0 to iCalendar") << QStringLiteral("team.vcs");
    QTest::newRow("iCalendar to iCalendar") << QStringLiteral("team.ics");
}

void tst_VelmoraTool::convert()
{
    // What the converted file holds is what the original held: the same
    // agenda, seen through the iCalendar reader this time.
    QFETCH(QString, input);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("converted.ics"));
    const QStringList agenda {QStringLiteral("agenda"), QStringLiteral("--json"),
            QStringLiteral("--from"), QStringLiteral("2025-04-14"), QStringLiteral("--days"),
            QStringLiteral("14"), QStringLiteral("--tz"), QStringLiteral("Europe/Berlin")};

    Run run = velmora({QStringLiteral("convert"), QStringLiteral("--tz"),
            QStringLiteral("Europe/Berlin"), input, output});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray());

    run = velmora({QStringLiteral("check"), QStringLiteral("--json"), output});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(run.out).array().at(0).toObject();
    QCOMPARE(report.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(report.value(QStringLiteral("productId")).toString(),
            QStringLiteral("-//Brava//NONSGML velmora " VELMORA_VERSION_STRING "//EN"));

    QJsonArray original =
            QJsonDocument::fromJson(velmora(agenda + QStringList {input}).out).array();
    QJsonArray converted =
            QJsonDocument::fromJson(velmora(agenda + QStringList {output}).out).array();
    QVERIFY(!original.isEmpty());
    QCOMPARE(converted.size(), original.size());
    for (int i = 0; i < original.size(); ++i) {
        QJsonObject a = original.at(i).toObject();
        QJsonObject b = converted.at(i).toObject();
        a.remove(QStringLiteral("file"));
        b.remove(QStringLiteral("file"));
        QCOMPARE(QJsonDocument(b).toJson(), QJsonDocument(a).toJson());
    }

    // Writing over an existing file keeps the previous one beside it.
    run = velmora({QStringLiteral("convert"), input, output});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFile::exists(output + QLatin1Char('~')));
}

void tst_VelmoraTool::convertToStandardOutput()
{
    const Run run =
            velmora({QStringLiteral("convert"), QStringLiteral("team.ics"), QStringLiteral("-")});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    const QString text = QString::fromUtf8(run.out);
    QVERIFY(text.startsWith(QLatin1String("BEGIN:VCALENDAR")));
    QVERIFY(text.contains(QLatin1String("VERSION:2.0")));
    QVERIFY(text.contains(QLatin1String("TZID:Europe/Berlin")));
    QVERIFY(text.contains(QLatin1String("TZID:America/New_York")));
    QVERIFY(text.contains(QLatin1String("RECURRENCE-ID;TZID=America/New_York:20250424T110000")));
}

void tst_VelmoraTool::convertFailureKeepsOut_data()
{
    QTest::addColumn<int>("inEvents");
    QTest::addColumn<int>("outEvents");
    QTest::addColumn<QByteArray>("reason");

    // The limit is 8 KiB: first the new OUT does not fit, then the copy of
    // the old one.
    QTest::newRow("OUT does not fit") << 200 << 2 << QByteArray("writing the file failed");
    QTest::newRow("OUT~ does not fit")
            << 2 << 80 << QByteArray("cannot write the backup copy; the file was not changed");
}

void tst_VelmoraTool::convertFailureKeepsOut()
{
#ifdef VELMORA_TEST_HAS_FILE_SIZE_LIMIT
    QFETCH(int, inEvents);
    QFETCH(int, outEvents);
    QFETCH(QByteArray, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("in.ics"));
    const QString output = dir.filePath(QStringLiteral("out.ics"));
    const QByteArray old = calendarOfEvents(outEvents);
    QVERIFY(writeFile(input, calendarOfEvents(inEvents)));
    QVERIFY(writeFile(output, old));

    Run run;
    {
        // The tool inherits the limit.
        const VelmoraTest::FileSizeLimit limit(8192);
        QVERIFY(limit.isActive());
        run = velmora({QStringLiteral("convert"), input, output});
    }
    QCOMPARE(run.err, "velmora: " + output.toUtf8() + ": " + reason + '\n');
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(readFile(output), old);
    QStringList expectedFiles {QStringLiteral("in.ics"), QStringLiteral("out.ics")};
    if (inEvents > outEvents)
        expectedFiles << QStringLiteral("out.ics~");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedFiles);
#else
    QSKIP("needs POSIX resource limits");
#endif
}

void tst_VelmoraTool::convertInPlace()
{
    // Writing back to the file read: nothing changed it meanwhile.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("calendar.ics"));
    const QByteArray original = calendarOfEvents(3);
    QVERIFY(writeFile(file, original));
    const Run run = velmora({QStringLiteral("convert"), file, file});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readFile(file + QLatin1Char('~')), original);
    QVERIFY(readFile(file).contains("PRODID:-//Brava//NONSGML velmora"));
}

void tst_VelmoraTool::checkReportsEveryFile()
{
    const Run run = velmora({QStringLiteral("check"), QStringLiteral("--json"),
            QStringLiteral("team.ics"), QStringLiteral("missing.ics")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err,
            QByteArray("velmora: missing.ics: cannot open the file: No such file or directory "
                       "(error code 0)\n"));
    const QJsonArray reports = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports.at(0).toObject().value(QStringLiteral("ok")).toBool(), true);
    const QJsonObject failed = reports.at(1).toObject();
    QCOMPARE(failed.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(failed.value(QStringLiteral("file")).toString(), QStringLiteral("missing.ics"));
    QCOMPARE(failed.value(QStringLiteral("productId")).type(), QJsonValue::Null);
    const QJsonObject error = failed.value(QStringLiteral("error")).toObject();
    QCOMPARE(error.value(QStringLiteral("code")).toInt(-1), 0);
    QCOMPARE(error.value(QStringLiteral("message")).toString(),
            QStringLiteral("cannot open the file: No such file or directory"));
}

void tst_VelmoraTool::errors_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("missing file") << QStringLiteral("agenda --from 2025-04-14 missing.ics")
                                  << QByteArray() << 1
                                  << QByteArray("velmora: missing.ics: cannot open the file: No "
                                                "such file or directory");
    QTest::newRow("a directory is no file")
            << QStringLiteral("check .") << QByteArray() << 1
            << QByteArray("velmora: .: cannot open the file: Is a directory (error code 0)");
    QTest::newRow("malformed text on standard input")
            << QStringLiteral("check -") << QByteArray("this is not a calendar\n") << 1
            << QByteArray("velmora: standard input: not iCalendar text (error code 2)");
    QTest::newRow("calendar without VERSION")
            << QStringLiteral("check -")
            << QByteArray("BEGIN:VCALENDAR\nPRODID:-//x//y//EN\nTZ:+01:00\nEND:VCALENDAR\n") << 1
            << QByteArray("velmora: standard input: missing or unknown VERSION, or unreadable "
                          "text (error code 7)");
    QTest::newRow("malformed file for freebusy")
            << QStringLiteral("freebusy - --from 2025-04-14 --to 2025-04-15")
            << QByteArray("BEGIN:VEVENT\nEND:VEVENT\n") << 1
            << QByteArray("velmora: standard input: no VCALENDAR component");
    QTest::newRow("unknown option")
            << QStringLiteral("agenda --bogus team.ics") << QByteArray() << 2
            << QByteArray("velmora: agenda: Unknown option 'bogus' (see "
                          "velmora agenda --help)");
    QTest::newRow("option without its value")
            << QStringLiteral("agenda team.ics --from") << QByteArray() << 2
            << QByteArray("velmora: agenda: Missing value after '--from' (see velmora agenda "
                          "--help)");
    QTest::newRow("bad date") << QStringLiteral("agenda --from 2025-02-30 team.ics") << QByteArray()
                              << 2
                              << QByteArray("velmora: agenda: --from: not a date (YYYY-MM-DD): "
                                            "2025-02-30 (see velmora agenda --help)");
    QTest::newRow("last day before the first")
            << QStringLiteral("agenda --from 2025-04-14 --to 2025-04-13 team.ics") << QByteArray()
            << 2
            << QByteArray("velmora: agenda: --to is before the first day (see velmora agenda "
                          "--help)");
    QTest::newRow("--to with --days")
            << QStringLiteral("agenda --to 2025-04-14 --days 3 team.ics") << QByteArray() << 2
            << QByteArray("velmora: agenda: --to and --days exclude each other (see velmora "
                          "agenda --help)");
    QTest::newRow("no days") << QStringLiteral("agenda --days 0 team.ics") << QByteArray() << 2
                             << QByteArray("velmora: agenda: --days: not a positive number: 0 "
                                           "(see velmora agenda --help)");
    QTest::newRow("no file") << QStringLiteral("agenda") << QByteArray() << 2
                             << QByteArray("velmora: agenda: no calendar file given (see velmora "
                                           "agenda --help)");
    QTest::newRow("--days beyond the last year")
            << QStringLiteral("agenda --from 2025-04-14 --days 3000000 team.ics") << QByteArray()
            << 2
            << QByteArray("velmora: agenda: the window ends after 9999-12-31, the last day the "
                          "library knows (see velmora agenda --help)");
    QTest::newRow("--days ending in the year 10000")
            << QStringLiteral("agenda --from 9999-12-01 --days 100 team.ics") << QByteArray() << 2
            << QByteArray("velmora: agenda: the window ends after 9999-12-31, the last day the "
                          "library knows (see velmora agenda --help)");
    QTest::newRow("unknown zone") << QStringLiteral("agenda --tz Mars/Olympus team.ics")
                                  << QByteArray() << 2
                                  << QByteArray("velmora: agenda: unknown time zone: Mars/Olympus "
                                                "(see velmora agenda --help)");
    QTest::newRow("bad date-time")
            << QStringLiteral("freebusy team.ics --from 2025-04-14T25:00 --to 2025-04-15")
            << QByteArray() << 2
            << QByteArray("velmora: freebusy: --from: not a date-time (YYYY-MM-DDTHH:MM, with Z "
                          "or an offset): 2025-04-14T25:00 (see velmora freebusy --help)");
    QTest::newRow("window that ends before it starts")
            << QStringLiteral("freebusy team.ics --from 2025-04-15 --to 2025-04-14") << QByteArray()
            << 2
            << QByteArray("velmora: freebusy: --to must be later than --from (see velmora "
                          "freebusy --help)");
    QTest::newRow("bad rule") << QStringLiteral("expand FREQ=FORTNIGHTLY --dtstart 2025-03-10")
                              << QByteArray() << 2
                              << QByteArray("velmora: expand: not a valid RRULE: FREQ=FORTNIGHTLY "
                                            "(see velmora expand --help)");
    QTest::newRow("rule without a start")
            << QStringLiteral("expand FREQ=DAILY") << QByteArray() << 2
            << QByteArray("velmora: expand: --dtstart is required (see velmora expand --help)");
    QTest::newRow("--count with --until")
            << QStringLiteral("expand FREQ=DAILY --dtstart 2025-03-10 --count 2 --until "
                              "2025-03-12")
            << QByteArray() << 2
            << QByteArray("velmora: expand: --count and --until exclude each other (see velmora "
                          "expand --help)");
    QTest::newRow("convert with one file")
            << QStringLiteral("convert team.ics") << QByteArray() << 2
            << QByteArray("velmora: convert: give one file to read and one to write (see velmora "
                          "convert --help)");
    QTest::newRow("convert into a missing folder")
            << QStringLiteral("convert team.ics no-such-folder/out.ics") << QByteArray() << 1
            << QByteArray("velmora: no-such-folder/out.ics: cannot open the file for writing");
    QTest::newRow("unknown command") << QStringLiteral("agendas team.ics") << QByteArray() << 2
                                     << QByteArray("velmora: unknown command: agendas (see "
                                                   "velmora --help)");
    QTest::newRow("no command") << QString() << QByteArray() << 2
                                << QByteArray("velmora: no command given (see velmora --help)");
    QTest::newRow("help for an unknown command")
            << QStringLiteral("help agendas") << QByteArray() << 2
            << QByteArray("velmora: unknown command: agendas (see velmora --help)");
}

void tst_VelmoraTool::errors()
{
    QFETCH(QString, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    const Run run = velmora(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts), input);
    QCOMPARE(run.err, message + '\n');
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
}

void tst_VelmoraTool::help_data()
{
    QTest::addColumn<QString>("command");
    for (const QString &command : subcommands)
        QTest::newRow(qPrintable(command)) << command;
}

void tst_VelmoraTool::help()
{
    QFETCH(QString, command);
    const Run viaHelp = velmora({QStringLiteral("help"), command});
    const Run viaOption = velmora({command, QStringLiteral("--help")});
    QCOMPARE(viaHelp.exitCode, 0);
    QCOMPARE(viaOption.exitCode, 0);
    QCOMPARE(viaHelp.err, QByteArray());
    QCOMPARE(viaHelp.out, viaOption.out);
    const QString text = QString::fromUtf8(viaHelp.out);
    QVERIFY2(text.startsWith(QLatin1String("Usage: velmora ") + command), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("\nOptions:\n")));
    QVERIFY(text.contains(QLatin1String("\nExamples:\n  velmora ") + command));
    // The help names the running program as velmora, wherever it lives.
    QVERIFY(!text.contains(QLatin1String(VELMORA_TOOL_PATH)));
}

void tst_VelmoraTool::toolHelpAndVersion()
{
    const Run version = velmora({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("velmora " VELMORA_VERSION_STRING "\n"));

    const Run help = velmora({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QCOMPARE(velmora({QStringLiteral("help")}).out, help.out);
    const QString text = QString::fromUtf8(help.out);
    QVERIFY(text.startsWith(QLatin1String("Usage: velmora COMMAND")));
    for (const QString &command : subcommands)
        QVERIFY2(text.contains(QLatin1String("\n  ") + command + QLatin1Char(' ')),
                qPrintable(command));
}

void tst_VelmoraTool::dailyUse_data()
{
    // All-day items, to-dos with only a due date, statuses, and summaries
    // with wide characters, combining marks, emoji and a line break.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedFile");
    const QString file = QFileInfo(QFINDTESTDATA("data/tool-daily-use.ics")).absoluteFilePath();
    const auto row = [&file](const char *name, const QString &arguments, const QString &expected) {
        QTest::newRow(name) << (arguments.split(QLatin1Char(' ')) << file) << expected;
    };
    row("table: all-day dates kept west of the system zone, due dates under their day",
            QStringLiteral("agenda --from 2025-06-02 --days 5 --tz America/New_York"),
            QStringLiteral("agenda-daily-use-newyork.txt"));
    row("table: the first day west of the system zone keeps its all-day item",
            QStringLiteral("agenda --from 2025-06-02 --days 1 --tz America/New_York"),
            QStringLiteral("agenda-daily-use-newyork-day.txt"));
    row("table: one day east of the system zone",
            QStringLiteral("agenda --from 2025-06-03 --days 1 --tz Asia/Tokyo"),
            QStringLiteral("agenda-daily-use-tokyo.txt"));
    row("json: status, null start of a due-only to-do, its due date as written",
            QStringLiteral("agenda --json --from 2025-06-02 --days 5 --tz America/New_York"),
            QStringLiteral("agenda-daily-use-newyork.json"));
}

void tst_VelmoraTool::dailyUse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedFile);
    const Run run = velmora(arguments);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    // The file is named by its absolute path, which the expected text does not know.
    QString text = QString::fromUtf8(run.out);
    text.replace(arguments.last(), QStringLiteral("tool-daily-use.ics"));
    QCOMPARE(text, QString::fromUtf8(expected(expectedFile)));
}

void tst_VelmoraTool::displayWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("ASCII") << QStringLiteral("Team meeting") << 12;
    QTest::newRow("CJK ideographs and kana") << QStringLiteral("会議の準備") << 10;
    QTest::newRow("Hangul syllables") << QStringLiteral("회의") << 4;
    QTest::newRow("fullwidth forms") << QStringLiteral("\uFF21\uFF22") << 4;
    QTest::newRow("combining marks take no column") << QStringLiteral("Cafe\u0301 Zoe\u0308") << 8;
    QTest::newRow("precomposed letters") << QStringLiteral("Café") << 4;
    QTest::newRow("emoji outside the BMP") << QStringLiteral("\U0001F389 Party") << 8;
    QTest::newRow("emoji joined by ZWJ are one")
            << QStringLiteral("\U0001F469\u200D\U0001F4BB") << 2;
    QTest::newRow("variation selector") << QStringLiteral("\u2764\uFE0F") << 1;
    QTest::newRow("zero-width space") << QStringLiteral("a\u200Bb") << 2;
}

void tst_VelmoraTool::displayWidth()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QCOMPARE(Cli::displayWidth(text), width);
    QCOMPARE(Cli::displayWidth(Cli::padded(text, 20)), qMax(20, width));
}

void tst_VelmoraTool::elide_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("result");
    QTest::newRow("fits") << QStringLiteral("Standup") << 7 << QStringLiteral("Standup");
    QTest::newRow("long text") << QStringLiteral("A very long summary") << 10
                               << QStringLiteral("A very lo\u2026");
    QTest::newRow("a wide character does not fit into one column")
            << QStringLiteral("会議の準備") << 6 << QStringLiteral("会議\u2026");
    QTest::newRow("a mark stays with its letter")
            << QStringLiteral("Cafe\u0301 au lait") << 5 << QStringLiteral("Cafe\u0301\u2026");
    QTest::newRow("a joined emoji is cut whole")
            << QStringLiteral("ab\U0001F469\u200D\U0001F4BBcd") << 4 << QStringLiteral("ab\u2026");
    QTest::newRow("no room") << QStringLiteral("Standup") << 0 << QString();
}

void tst_VelmoraTool::elide()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, result);
    const QString cut = Cli::elide(text, width);
    QCOMPARE(cut, result);
    QVERIFY(Cli::displayWidth(cut) <= width);
}

void tst_VelmoraTool::zoneNames_data()
{
    QTest::addColumn<QString>("zone");
    QTest::newRow("UTC") << QStringLiteral("UTC");
    QTest::newRow("utc") << QStringLiteral("utc");
    QTest::newRow("Utc") << QStringLiteral("Utc");
}

void tst_VelmoraTool::zoneNames()
{
    QFETCH(QString, zone);
    const Run run = velmora({QStringLiteral("agenda"), QStringLiteral("--from"),
            QStringLiteral("2025-04-14"), QStringLiteral("--days"), QStringLiteral("1"),
            QStringLiteral("--tz"), zone, QStringLiteral("team.ics")});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith("Mon 2025-04-14, times in UTC\n"), run.out.constData());
}

void tst_VelmoraTool::checkWarnings()
{
    // Junk lines, impossible dates, an unreadable rule, an X-LIC-ERROR and a
    // component that is not read: the file loads, and check says what it skipped.
    const QString file = QFileInfo(QFINDTESTDATA("data/tool-skipped-lines.ics")).absoluteFilePath();
    Run run = velmora({QStringLiteral("check"), file});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("\n  warnings    6\n"), run.out.constData());
    QCOMPARE(QString::fromUtf8(run.err).replace(file, QStringLiteral("F")),
            QStringLiteral(
                    "velmora: F:7: warning: not a valid date-time in DTSTART: 20250230T090000Z; "
                    "the value is not read\n"
                    "velmora: F:8: warning: not a valid date-time in DTEND: 20250230T100000Z; "
                    "the value is not read\n"
                    "velmora: F:17: warning: skipped by the parser: Got a data line, but could "
                    "not find a property name or component begin tag: Remember to bring the "
                    "slides\n"
                    "velmora: F:18: warning: skipped by the parser: Can't parse as RECUR value in "
                    "RRULE property. Removing entire property: FREQ=SOMETIMES\n"
                    "velmora: F:19: warning: X-LIC-ERROR in the text: left by an earlier import\n"
                    "velmora: F:22: warning: component not read: VPOLL\n"));

    run = velmora({QStringLiteral("check"), QStringLiteral("--strict"), file});
    QCOMPARE(run.exitCode, 1);
    run = velmora({QStringLiteral("check"), QStringLiteral("--strict"), QStringLiteral("team.ics"),
            QStringLiteral("team.vcs")});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);

    run = velmora(
            {QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--strict"), file});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QByteArray());
    const QJsonArray warnings = QJsonDocument::fromJson(run.out)
                                        .array()
                                        .at(0)
                                        .toObject()
                                        .value(QStringLiteral("warnings"))
                                        .toArray();
    QCOMPARE(warnings.size(), 6);
    QCOMPARE(warnings.at(2).toObject().value(QStringLiteral("line")).toInt(), 17);
    QCOMPARE(warnings.at(5).toObject().value(QStringLiteral("message")).toString(),
            QStringLiteral("component not read: VPOLL"));
}

void tst_VelmoraTool::terminalCutsLongLines()
{
#ifdef Q_OS_LINUX
    // util-linux's script gives the tool a terminal of 40 columns.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("needs script(1) for a pseudo-terminal");
    const QString file = QFileInfo(QFINDTESTDATA("data/tool-daily-use.ics")).absoluteFilePath();
    const QString command = QStringLiteral("stty cols 40; NO_COLOR=1 TZ=Europe/Berlin '%1' agenda "
                                           "--from 2025-06-02 --days 5 --tz America/New_York '%2'")
                                    .arg(QStringLiteral(VELMORA_TOOL_PATH), file);
    QProcess process;
    process.start(script, {QStringLiteral("-qc"), command, QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList lines = output.split(QRegularExpression(QStringLiteral("\\r?\\n")));
    QVERIFY2(lines.size() > 10, qPrintable(output));
    int cut = 0;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("  "))) // the header names the zone in full
            QVERIFY2(Cli::displayWidth(line) <= 40, qPrintable(line));
        cut += line.contains(QChar(0x2026)) ? 1 : 0;
    }
    QVERIFY(output.contains(QStringLiteral("  09:00-10:00       A very lo\u2026  Hall")));
    QVERIFY(cut >= 4);
#else
    QSKIP("the pseudo-terminal comes from util-linux's script");
#endif
}

void tst_VelmoraTool::longWindow()
{
    // A daily rule over 40 years lists every day, up to the end of the window,
    // and a window up to the last day of 9999 is taken.
    const QByteArray daily =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner 2.1//EN\r\n"
            "BEGIN:VEVENT\r\nUID:daily@example.org\r\nDTSTAMP:20250101T000000Z\r\n"
            "DTSTART;VALUE=DATE:20250601\r\nRRULE:FREQ=DAILY\r\n"
            "SUMMARY:Water the plants\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    Run run = velmora({QStringLiteral("agenda"), QStringLiteral("--json"), QStringLiteral("--from"),
                              QStringLiteral("2025-06-01"), QStringLiteral("--days"),
                              QStringLiteral("14610"), QStringLiteral("-")},
            daily);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    const QJsonArray occurrences = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(occurrences.size(), 14610);
    QCOMPARE(occurrences.last().toObject().value(QStringLiteral("start")).toString(),
            QStringLiteral("2065-05-31"));
    for (int i = 1; i < occurrences.size(); ++i) {
        const QDate previous = QDate::fromString(
                occurrences.at(i - 1).toObject().value(QStringLiteral("start")).toString(),
                Qt::ISODate);
        const QDate current = QDate::fromString(
                occurrences.at(i).toObject().value(QStringLiteral("start")).toString(),
                Qt::ISODate);
        QCOMPARE(previous.daysTo(current), qint64(1));
    }

    run = velmora({QStringLiteral("agenda"), QStringLiteral("--from"), QStringLiteral("9999-12-25"),
                          QStringLiteral("--to"), QStringLiteral("9999-12-31"),
                          QStringLiteral("--tz"), QStringLiteral("UTC"), QStringLiteral("-")},
            daily);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count("Water the plants"), 7);
}

void tst_VelmoraTool::datesAsTyped_data()
{
    // Today is Wednesday 2025-04-16 unless a row says otherwise. A row that
    // succeeds gives the first line of the output, one that fails its error.
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");
    const QString wednesday = QStringLiteral("2025-04-16");
    const auto day = [&wednesday](const char *name, const char *from, const char *heading) {
        QTest::newRow(name) << wednesday
                            << QStringLiteral("agenda --tz UTC --days 1 --from ")
                        + QLatin1String(from)
                            << 0 << QLatin1String(heading) + QLatin1String(", times in UTC");
    };
    day("today", "today", "Wed 2025-04-16");
    day("tomorrow", "Tomorrow", "Thu 2025-04-17");
    day("yesterday", "yesterday", "Tue 2025-04-15");
    day("a weekday that is today is today", "wednesday", "Wed 2025-04-16");
    day("the next Monday", "mon", "Mon 2025-04-21");
    day("the next Tuesday, six days on", "TUESDAY", "Tue 2025-04-22");
    day("days on", "+3d", "Sat 2025-04-19");
    day("a week back", "-1w", "Wed 2025-04-09");
    day("months on", "+2m", "Mon 2025-06-16");
    day("an ISO date", "2025-12-24", "Wed 2025-12-24");
    QTest::newRow("a month on from the 31st is the month's last day")
            << QStringLiteral("2025-01-31") << QStringLiteral("agenda --tz UTC --days 1 --from +1m")
            << 0 << QStringLiteral("Fri 2025-02-28, times in UTC");
    QTest::newRow("today is read in the display zone")
            << QStringLiteral("2025-04-16T23:30Z") << QStringLiteral("agenda --tz Europe/Berlin")
            << 0 << QStringLiteral("Thu 2025-04-17 to Thu 2025-04-24, times in Europe/Berlin");
    QTest::newRow("week from Monday")
            << wednesday << QStringLiteral("agenda --tz UTC --week --week-start mon") << 0
            << QStringLiteral("Mon 2025-04-14 to Sun 2025-04-20, times in UTC");
    QTest::newRow("week from Sunday")
            << wednesday << QStringLiteral("agenda --tz UTC --week --week-start sunday") << 0
            << QStringLiteral("Sun 2025-04-13 to Sat 2025-04-19, times in UTC");
    QTest::newRow("week of another day, starting on that day")
            << wednesday << QStringLiteral("agenda --tz UTC --week --week-start mon --from +5d")
            << 0 << QStringLiteral("Mon 2025-04-21 to Sun 2025-04-27, times in UTC");
    QTest::newRow("month") << wednesday << QStringLiteral("agenda --tz UTC --month") << 0
                           << QStringLiteral("Tue 2025-04-01 to Wed 2025-04-30, times in UTC");
    QTest::newRow("date-times take dates as typed")
            << wednesday << QStringLiteral("freebusy --tz UTC --from today --to +1w") << 0
            << QStringLiteral(
                       "Busy from Wed 2025-04-16 00:00 to Wed 2025-04-23 00:00, times in UTC");
    QTest::newRow("expand from tomorrow")
            << wednesday
            << QStringLiteral("expand FREQ=DAILY --tz UTC --count 1 --dtstart tomorrow") << 0
            << QStringLiteral("Thu  2025-04-17T00:00:00+00:00");
    QTest::newRow("not a date") << wednesday << QStringLiteral("agenda --from +3x") << 2
                                << QStringLiteral(
                                           "velmora: agenda: --from: not a date (YYYY-MM-DD): "
                                           "+3x (see velmora agenda --help)");
    QTest::newRow("--week with --days")
            << wednesday << QStringLiteral("agenda --week --days 3") << 2
            << QStringLiteral(
                       "velmora: agenda: --to, --days, --week and --month exclude each other "
                       "(see velmora agenda --help)");
    QTest::newRow("not a weekday")
            << wednesday << QStringLiteral("agenda --week --week-start someday") << 2
            << QStringLiteral("velmora: agenda: --week-start: not a weekday: "
                              "someday (see velmora agenda --help)");
}

void tst_VelmoraTool::datesAsTyped()
{
    QFETCH(QString, now);
    QFETCH(QString, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QStringList words = arguments.split(QLatin1Char(' '));
    if (!words.startsWith(QStringLiteral("expand")))
        words.append(QStringLiteral("team.ics"));
    const Run run = velmora(words, QByteArray(), now);
    QCOMPARE(run.exitCode, exitCode);
    const QByteArray output = exitCode == 0 ? run.out : run.err;
    QCOMPARE(QString::fromUtf8(output.left(output.indexOf('\n'))), line);
}

void tst_VelmoraTool::next_data()
{
    // team.ics and team.vcs seen from Berlin at the given moment.
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    const QString files = QStringLiteral(" --tz Europe/Berlin team.ics team.vcs");
    QTest::newRow("under way, then the next ones")
            << QStringLiteral("2025-04-14T10:15+02:00") << QStringLiteral("next --count 3") + files
            << 0
            << QStringLiteral("Mon 2025-04-14  10:00-10:30  Team meeting  Room 2.14\n"
                              "Mon 2025-04-14  16:00  Journal: Notes from the sprint planning\n"
                              "Wed 2025-04-16  12:00-13:00  Team lunch  Canteen\n");
    QTest::newRow("what ends now has ended")
            << QStringLiteral("2025-04-14T08:30Z") << QStringLiteral("next") + files << 0
            << QStringLiteral("Mon 2025-04-14  16:00  Journal: Notes from the sprint planning\n");
    QTest::newRow("an all-day item lasts until midnight")
            << QStringLiteral("2025-04-18T23:59+02:00") << QStringLiteral("next") + files << 0
            << QStringLiteral("Fri 2025-04-18  all day  Public holiday\n");
    QTest::newRow("beyond the first week")
            << QStringLiteral("2030-01-01") << QStringLiteral("next --tz Europe/Berlin team.ics")
            << 0
            << QStringLiteral("Thu 2030-01-03  17:00-17:45  New York "
                              "sync  Video call\n");
    QTest::newRow("nothing ahead prints nothing")
            << QStringLiteral("2040-01-01")
            << QStringLiteral("next --count 5 ../autotests/data/agenda-window.ics") << 0
            << QString();
    QTest::newRow("no count") << QStringLiteral("2025-04-14")
                              << QStringLiteral("next --count 0") + files << 2
                              << QStringLiteral("velmora: next: --count: not a positive number: 0 "
                                                "(see velmora next --help)\n");
}

void tst_VelmoraTool::next()
{
    QFETCH(QString, now);
    QFETCH(QString, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const Run run = velmora(arguments.split(QLatin1Char(' ')), QByteArray(), now);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? run.out : run.err), output);
}

void tst_VelmoraTool::nextJsonIsAgendas()
{
    // next --json gives the agenda's objects, in the agenda's order.
    const QString now = QStringLiteral("2025-04-14T10:15+02:00");
    const Run next = velmora(
            {QStringLiteral("next"), QStringLiteral("--json"), QStringLiteral("--count"),
                    QStringLiteral("4"), QStringLiteral("--tz"), QStringLiteral("America/New_York"),
                    QStringLiteral("team.ics"), QStringLiteral("team.vcs")},
            QByteArray(), now);
    const Run agenda = velmora(
            {QStringLiteral("agenda"), QStringLiteral("--json"), QStringLiteral("--from"),
                    QStringLiteral("2025-04-14"), QStringLiteral("--days"), QStringLiteral("7"),
                    QStringLiteral("--tz"), QStringLiteral("America/New_York"),
                    QStringLiteral("team.ics"), QStringLiteral("team.vcs")},
            QByteArray(), now);
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(agenda.exitCode, 0);
    const QJsonArray nextArray = QJsonDocument::fromJson(next.out).array();
    const QJsonArray agendaArray = QJsonDocument::fromJson(agenda.out).array();
    QCOMPARE(nextArray.size(), 4);
    QVERIFY(agendaArray.size() > 4);
    QCOMPARE(nextArray.at(0).toObject().value(QStringLiteral("summary")).toString(),
            QStringLiteral("Team meeting"));
    for (int i = 0; i < nextArray.size(); ++i)
        QCOMPARE(nextArray.at(i).toObject(), agendaArray.at(i).toObject());
}

void tst_VelmoraTool::search_data()
{
    // team.ics and team.vcs seen from Berlin on Monday 2025-04-14.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    const QStringList files {QStringLiteral("--tz"), QStringLiteral("Europe/Berlin"),
            QStringLiteral("team.ics"), QStringLiteral("team.vcs")};
    const auto row = [&files](const char *name, const QString &arguments, int exitCode,
                             const QString &output) {
        QTest::newRow(name) << (arguments.split(QLatin1Char(' ')) + files) << exitCode << output;
    };
    row("location, any case, in a window", QStringLiteral("search ROOM --to 2025-04-27"), 0,
            QStringLiteral("Mon 2025-04-14 to Sun 2025-04-27, times in Europe/Berlin\n"
                           "\n"
                           "Mon 2025-04-14\n"
                           "  10:00-10:30  Team meeting    Room 2.14\n"
                           "\n"
                           "Fri 2025-04-25\n"
                           "  15:00-16:30  Release review  Room 2.14\n"));
    row("the default window is a year from today", QStringLiteral("search no-such-text"), 0,
            QStringLiteral("Mon 2025-04-14 to Tue 2026-04-14, times in Europe/Berlin\n"
                           "Nothing planned.\n"));
    row("description, each item once", QStringLiteral("search --all CANDIDATE"), 0,
            QStringLiteral("Mon 2025-04-14  16:00  Journal: Notes from the sprint planning\n"));
    row("categories, by a regular expression", QStringLiteral("search --all --regex ^meeting$"), 0,
            QStringLiteral("Wed 2025-04-16  12:00-13:00  Team lunch  Canteen\n"));
    row("a regular expression that is none", QStringLiteral("search --regex ("), 2,
            QStringLiteral("velmora: search: not a regular expression: (: missing closing "
                           "parenthesis (see velmora search --help)\n"));
    row("--all with a window", QStringLiteral("search --all --from today sync"), 2,
            QStringLiteral("velmora: search: --all lists items whatever their dates; --from and "
                           "--to do not apply (see velmora search --help)\n"));
}

void tst_VelmoraTool::search()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const Run run = velmora(arguments, QByteArray(), QStringLiteral("2025-04-14"));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? run.out : run.err), output);
}

void tst_VelmoraTool::searchJsonIsAgendas()
{
    // search --json gives the agenda's objects of the occurrences that match.
    const QStringList window {QStringLiteral("--json"), QStringLiteral("--from"),
            QStringLiteral("2025-04-14"), QStringLiteral("--to"), QStringLiteral("2025-05-31"),
            QStringLiteral("--tz"), QStringLiteral("America/New_York"), QStringLiteral("team.ics"),
            QStringLiteral("team.vcs")};
    const Run search =
            velmora(QStringList {QStringLiteral("search"), QStringLiteral("SYNC")} + window);
    const Run agenda = velmora(QStringList {QStringLiteral("agenda")} + window);
    QCOMPARE(search.exitCode, 0);
    QCOMPARE(agenda.exitCode, 0);
    QJsonArray wanted;
    const QJsonArray all = QJsonDocument::fromJson(agenda.out).array();
    for (const QJsonValue &value : all) {
        if (value.toObject()
                        .value(QStringLiteral("summary"))
                        .toString()
                        .contains(QLatin1String("sync"), Qt::CaseInsensitive))
            wanted.append(value);
    }
    QVERIFY(wanted.size() >= 4);
    QCOMPARE(QJsonDocument::fromJson(search.out).array(), wanted);
}

void tst_VelmoraTool::alarms_data()
{
    // Today is Tuesday 2025-04-15, 10:00 in Berlin. alarms.ics: a daily
    // standup with a display alarm before it and an audio alarm at its end
    // that repeats twice, one standup moved with an alarm of its own, and a
    // to-do with an e-mail alarm at a fixed time.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("expectedFile");
    const auto row = [](const char *name, const char *arguments, const char *file) {
        QTest::newRow(name) << QString::fromLatin1(arguments) << QString::fromLatin1(file);
    };
    row("the next 24 hours: the moved occurrence's own alarm, the fixed e-mail, repetitions",
            "alarms --tz Europe/Berlin", "alarms-next-day.txt");
    row("days as typed, the last included", "alarms --tz Europe/Berlin --from yesterday --to +1d",
            "alarms-days.txt");
    row("a window of minutes catches one repetition",
            "alarms --tz Europe/Berlin --from 2025-04-14T09:44 --to 2025-04-14T09:46",
            "alarms-repetition.txt");
    row("seen from New York", "alarms --tz America/New_York --from 2025-04-16T02:00",
            "alarms-newyork.txt");
    row("none in the window", "alarms --tz Europe/Berlin --from 2025-05-01", "alarms-none.txt");
    row("json", "alarms --json --tz Europe/Berlin --from yesterday --to +1d", "alarms-days.json");
}

void tst_VelmoraTool::alarms()
{
    QFETCH(QString, arguments);
    QFETCH(QString, expectedFile);
    const Run run = velmora(arguments.split(QLatin1Char(' '))
                    + QStringList {QStringLiteral("../autotests/data/alarms.ics")},
            QByteArray(), QStringLiteral("2025-04-15T10:00"));
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out), QString::fromUtf8(expected(expectedFile)));
}

void tst_VelmoraTool::everyMinuteListingStops()
{
    // A year of a rule that recurs every minute is more than a listing holds:
    // the agenda lists every minute up to where it stops, says so, and leaves
    // no day short before that (the library cuts a rule's own listing after
    // 500,000 occurrences, later than the agenda stops).
    const QByteArray minutely =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner 2.1//EN\r\n"
            "BEGIN:VEVENT\r\nUID:tick@example.org\r\nDTSTAMP:20250101T000000Z\r\n"
            "DTSTART:20250601T000000Z\r\nRRULE:FREQ=MINUTELY\r\n"
            "SUMMARY:Tick\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:daily@example.org\r\nDTSTAMP:20250101T000000Z\r\n"
            "DTSTART:20250601T120030Z\r\nRRULE:FREQ=DAILY\r\n"
            "SUMMARY:Noon\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const Run run = velmora({QStringLiteral("agenda"), QStringLiteral("--tz"), QStringLiteral("UTC"),
                                    QStringLiteral("--from"), QStringLiteral("2025-06-01"),
                                    QStringLiteral("--days"), QStringLiteral("365"),
                                    QStringLiteral("-")},
            minutely);
    QCOMPARE(run.exitCode, 0);
    const int listed = run.out.count("  Tick") + run.out.count("  Noon");
    QCOMPARE(listed, 100000);
    // 100,000 entries at 1441 a day: 69 whole days, and the first 571
    // minutes of day 70 (2025-08-09), up to 09:30.
    QVERIFY(run.err.contains("stopped after 100000 occurrences, at 2025-08-09T09:30:00+00:00"));
    const QList<QByteArray> days = run.out.split('\n');
    int ticks = 0;
    int noons = 0;
    QByteArray day;
    for (const QByteArray &line : days) {
        if (line.startsWith("Sat 2025-08-09"))
            break;
        if (!line.startsWith(' ') && !line.isEmpty() && line != day) {
            if (!day.isEmpty() && !day.startsWith("Sun 2025-06-01 to")) {
                QCOMPARE(ticks, 1440);
                QCOMPARE(noons, 1);
            }
            day = line;
            ticks = noons = 0;
        }
        ticks += line.contains("  Tick") ? 1 : 0;
        noons += line.contains("  Noon") ? 1 : 0;
    }
    QCOMPARE(ticks, 1440);
    QCOMPARE(day, QByteArray("Fri 2025-08-08"));
}

void tst_VelmoraTool::templates_data()
{
    // team.ics (and team.vcs where named) on Thursday 2025-04-17 and Friday,
    // the holiday, seen from the zone the row names.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    const QStringList window {QStringLiteral("--from"), QStringLiteral("2025-04-17"),
            QStringLiteral("--days"), QStringLiteral("2")};
    const auto agenda = [&window](const char *name, const char *zone, const QStringList &options,
                                int exitCode, const QString &output) {
        QTest::newRow(name) << (QStringList {QStringLiteral("agenda"), QStringLiteral("--tz"),
                                        QLatin1String(zone)}
                + window + options + QStringList {QStringLiteral("team.ics")})
                            << exitCode << output;
    };
    agenda("fields, under day headings", "Europe/Berlin",
            {QStringLiteral("--format"),
                    QStringLiteral("{start-date} {start-time}-{end-time} {summary} [{location}] "
                                   "{status} {all-day} {type} {calendar}")},
            0,
            QStringLiteral("Thu 2025-04-17\n"
                           "2025-04-17 17:00-17:45 New York sync [Video call]  false event "
                           "team.ics\n"
                           " -17:00 Send the quarterly report [] needs-action false todo "
                           "team.ics\n"
                           "Fri 2025-04-18\n"
                           "2025-04-18 - Public holiday []  true event team.ics\n"));
    agenda("every conversion, in the display zone", "UTC",
            {QStringLiteral("--day-format"), QString(), QStringLiteral("--format"),
                    QStringLiteral("{start:%a %A %b %B %d %e %j %m %y %Y %H %I %M %S %p %Z %z "
                                   "%u %F %R %T %%}")},
            0,
            QStringLiteral("Thu Thursday Apr April 17 17 107 04 25 2025 15 03 00 00 PM UTC +0000 "
                           "4 2025-04-17 15:00 15:00:00 %\n"
                           "\n"
                           "Fri Friday Apr April 18 18 108 04 25 2025        5 2025-04-18   %\n"));
    agenda("an all-day item is dates, its end the day after; a due-only to-do has no start",
            "America/New_York",
            {QStringLiteral("--day-format"), QString(), QStringLiteral("--format"),
                    QStringLiteral("{{{start}}} {{{end}}} {start:%Z}{end:%Z %z} {summary}")},
            0,
            QStringLiteral("{2025-04-17 11:00} {2025-04-17 11:45} EDTEDT -0400 New York sync\n"
                           "{} {2025-04-17 11:00} EDT -0400 Send the quarterly report\n"
                           "{2025-04-18} {2025-04-19}   Public holiday\n"));
    agenda("day headings of the table", "Europe/Berlin",
            {QStringLiteral("--day-format"), QStringLiteral("== {date:%A, %e %B} ({date}) ==")}, 0,
            QStringLiteral("Thu 2025-04-17 to Fri 2025-04-18, times in Europe/Berlin\n"
                           "\n"
                           "== Thursday, 17 April (2025-04-17) ==\n"
                           "  17:00-17:45  New York sync                     Video call\n"
                           "  due 17:00    To-do: Send the quarterly report\n"
                           "\n"
                           "== Friday, 18 April (2025-04-18) ==\n"
                           "  all day      Public holiday\n"));
    agenda("unknown field", "UTC", {QStringLiteral("--format"), QStringLiteral("{start} {title}")},
            2,
            QStringLiteral("velmora: agenda: --format: unknown field {title} (fields: start, end, "
                           "start-date, end-date, start-time, end-time, summary, location, "
                           "description, uid, status, categories, calendar, all-day, type) (see "
                           "velmora agenda --help)\n"));
    agenda("unknown day field", "UTC", {QStringLiteral("--day-format"), QStringLiteral("{day}")}, 2,
            QStringLiteral("velmora: agenda: --day-format: unknown field {day} (fields: date) "
                           "(see velmora agenda --help)\n"));
    agenda("a text takes no format", "UTC",
            {QStringLiteral("--format"), QStringLiteral("{summary:%H}")}, 2,
            QStringLiteral("velmora: agenda: --format: {summary} is text and takes no format "
                           "(see velmora agenda --help)\n"));
    agenda("unknown conversion", "UTC",
            {QStringLiteral("--format"), QStringLiteral("{start:%H:%q}")}, 2,
            QStringLiteral("velmora: agenda: --format: unknown conversion %q in {start:%H:%q} "
                           "(see velmora agenda --help)\n"));
    agenda("a brace that is not closed", "UTC",
            {QStringLiteral("--format"), QStringLiteral("{start {summary}")}, 2,
            QStringLiteral("velmora: agenda: --format: a { without its } ({{ is a literal brace) "
                           "(see velmora agenda --help)\n"));
    agenda("a closing brace alone", "UTC", {QStringLiteral("--format"), QStringLiteral("a}")}, 2,
            QStringLiteral("velmora: agenda: --format: a } without its { (}} is a literal brace) "
                           "(see velmora agenda --help)\n"));
    agenda("a template and JSON", "UTC",
            {QStringLiteral("--json"), QStringLiteral("--format"), QStringLiteral("{uid}")}, 2,
            QStringLiteral("velmora: agenda: --format and --json exclude each other (see velmora "
                           "agenda --help)\n"));
    QTest::newRow("next, for a status bar")
            << QStringList {QStringLiteral("next"), QStringLiteral("--count"), QStringLiteral("2"),
                       QStringLiteral("--format"), QStringLiteral("{start:%R} {summary} ({uid})"),
                       QStringLiteral("team.ics")}
            << 0
            << QStringLiteral(
                       "10:00 Team meeting (team-meeting@example.org)\n"
                       "16:00 Notes from the sprint planning (planning-notes@example.org)\n");
    QTest::newRow("search: descriptions and categories, items without headings")
            << QStringList {QStringLiteral("search"), QStringLiteral("--all"),
                       QStringLiteral("--regex"), QStringLiteral("candidate|^meeting$"),
                       QStringLiteral("--format"),
                       QStringLiteral("{start-date}: {description} <{categories}>"),
                       QStringLiteral("team.ics"), QStringLiteral("team.vcs")}
            << 0
            << QStringLiteral("2025-04-14: Scope agreed; release candidate in the first week of "
                              "May. <>\n"
                              "2025-04-16:  <MEETING>\n");
}

void tst_VelmoraTool::templates()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const Run run = velmora(arguments, QByteArray(), QStringLiteral("2025-04-14T10:15+02:00"));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? run.out : run.err), output);
}

void tst_VelmoraTool::config_data()
{
    // XDG_CONFIG_HOME/velmora/velmora.conf holds the row's settings, and
    // calendars/ beside velmora/ holds team.ics and team.vcs. Today is
    // Wednesday 2025-04-16; $DIR stands for XDG_CONFIG_HOME in the output.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    const QString calendars = QStringLiteral("calendars = ../calendars\n");
    const QString agendaTemplate =
            QStringLiteral("[agenda]\n"
                           "format = \"{start-time}; {summary}, {location}\"\n"
                           "day-format = \"{date:%A}\"\n");
    const QStringList day {QStringLiteral("agenda"), QStringLiteral("--days"), QStringLiteral("1")};
    QTest::newRow("a folder of calendars, the zone and the templates")
            << calendars + QStringLiteral("tz = America/New_York\n") + agendaTemplate << day << 0
            << QStringLiteral("Wednesday\n"
                              "06:00; Team lunch, Canteen\n");
    QTest::newRow("options on the command line win")
            << calendars + QStringLiteral("tz = America/New_York\n") + agendaTemplate
            << day
                    + QStringList {QStringLiteral("--tz"), QStringLiteral("UTC"),
                            QStringLiteral("--format"), QStringLiteral("{start-time} {summary}"),
                            QStringLiteral("--day-format"), QString(),
                            QStringLiteral("../examples/team.vcs")}
            << 0 << QStringLiteral("10:00 Team lunch\n");
    QTest::newRow("JSON does not use the templates") << calendars + agendaTemplate
                                                     << day
                    + QStringList {QStringLiteral("--json"), QStringLiteral("--from"),
                            QStringLiteral("2025-03-01")}
                                                     << 0 << QStringLiteral("[\n]\n");
    QTest::newRow("a template with commas that is not quoted")
            << calendars + QStringLiteral("[next]\nformat = {start:%R},{summary}, {location}\n")
            << QStringList {QStringLiteral("next")} << 0
            << QStringLiteral("12:00, Team lunch, Canteen\n");
    QTest::newRow("the first weekday")
            << calendars + QStringLiteral("week-start = sunday\n")
            << QStringList {QStringLiteral("agenda"), QStringLiteral("--week"),
                       QStringLiteral("--tz"), QStringLiteral("UTC")}
            << 0
            << QStringLiteral("Sun 2025-04-13 to Sat 2025-04-19, times in UTC\n"
                              "\n"
                              "Mon 2025-04-14\n"
                              "  08:00-08:30  Team meeting                             Room 2.14\n"
                              "  14:00        Journal: Notes from the sprint planning\n"
                              "\n"
                              "Wed 2025-04-16\n"
                              "  10:00-11:00  Team lunch                               Canteen\n"
                              "\n"
                              "Thu 2025-04-17\n"
                              "  15:00-15:45  New York sync                            Video call\n"
                              "  due 15:00    To-do: Send the quarterly report\n"
                              "\n"
                              "Fri 2025-04-18\n"
                              "  all day      Public holiday\n");
    QTest::newRow("search reads the calendars too")
            << calendars
            << QStringList {QStringLiteral("search"), QStringLiteral("--all"),
                       QStringLiteral("--format"), QStringLiteral("{calendar}: {summary}"),
                       QStringLiteral("lunch")}
            << 0 << QStringLiteral("$DIR/calendars/team.vcs: Team lunch\n");
    QTest::newRow("a file named and in a named folder is read once")
            << QStringLiteral("calendars = ../calendars/team.vcs, ../calendars\n")
            << QStringList {QStringLiteral("search"), QStringLiteral("--all"),
                       QStringLiteral("--format"), QStringLiteral("{summary}"),
                       QStringLiteral("lunch")}
            << 0 << QStringLiteral("Team lunch\n");
    QTest::newRow("--config names another file")
            << QStringLiteral("calendars = calendars/team.vcs\ntz = UTC\n")
            << QStringList {QStringLiteral("next"), QStringLiteral("--config"),
                       QStringLiteral("$DIR/other.conf"), QStringLiteral("--format"),
                       QStringLiteral("{summary} {start:%Z}")}
            << 0 << QStringLiteral("Team lunch UTC\n");
    QTest::newRow("a --config file that is missing")
            << QString()
            << QStringList {QStringLiteral("next"), QStringLiteral("--config"),
                       QStringLiteral("$DIR/missing.conf")}
            << 1
            << QStringLiteral("velmora: $DIR/missing.conf: cannot read the configuration: No such "
                              "file or directory\n");
    QTest::newRow("an unknown zone names the setting")
            << calendars + QStringLiteral("tz = Mars/Olympus\n")
            << QStringList {QStringLiteral("next")} << 2
            << QStringLiteral("velmora: next: $DIR/velmora/velmora.conf: tz: unknown time zone: "
                              "Mars/Olympus (see velmora next --help)\n");
    QTest::newRow("a template with an unknown field")
            << calendars + QStringLiteral("[search]\nday-format = {day}\n")
            << QStringList {QStringLiteral("search"), QStringLiteral("lunch")} << 2
            << QStringLiteral("velmora: search: $DIR/velmora/velmora.conf: search/day-format: "
                              "unknown field {day} (fields: date) (see velmora search --help)\n");
    QTest::newRow("a calendar is not the text of a search")
            << calendars << QStringList {QStringLiteral("search")} << 2
            << QStringLiteral("velmora: search: missing arguments (see velmora search --help)\n");
    QTest::newRow("no calendars anywhere")
            << QStringLiteral("tz = UTC\n") << QStringList {QStringLiteral("agenda")} << 2
            << QStringLiteral("velmora: agenda: no calendar file given, and no calendars in "
                              "$DIR/velmora/velmora.conf (see velmora agenda --help)\n");
}

void tst_VelmoraTool::config()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("velmora")));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("calendars")));
    for (const char *name : {"team.ics", "team.vcs"}) {
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_EXAMPLES_DIR "/") + QLatin1String(name),
                home.filePath(QStringLiteral("calendars/")) + QLatin1String(name)));
    }
    // A --config file gets the settings, and the default file a calendar
    // the run must not read.
    const bool other = arguments.contains(QStringLiteral("$DIR/other.conf"));
    QVERIFY(writeFile(home.filePath(other ? QStringLiteral("other.conf")
                                          : QStringLiteral("velmora/velmora.conf")),
            settings.toUtf8()));
    if (other) {
        QVERIFY(writeFile(home.filePath(QStringLiteral("velmora/velmora.conf")),
                "calendars = ../calendars/team.ics\n"));
    }
    QStringList words;
    for (const QString &argument : qAsConst(arguments))
        words.append(QString(argument).replace(QLatin1String("$DIR"), home.path()));
    const Run run = velmora(words, QByteArray(), QStringLiteral("2025-04-16"), home.path());
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? run.err : QByteArray()), QString());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? run.out : run.err)
                     .replace(home.path(), QLatin1String("$DIR")),
            output);
}

void tst_VelmoraTool::configWarnsOfUnknownSettings()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("velmora")));
    QVERIFY(writeFile(home.filePath(QStringLiteral("velmora/velmora.conf")),
            "calendars = " VELMORA_EXAMPLES_DIR
            "/team.ics\ntimezone = UTC\n[agenda]\ncolor = no\n"));
    const Run run = velmora(
            {QStringLiteral("next")}, QByteArray(), QStringLiteral("2025-04-16"), home.path());
    QCOMPARE(run.exitCode, 0);
    const QString path = home.filePath(QStringLiteral("velmora/velmora.conf"));
    QCOMPARE(QString::fromUtf8(run.err),
            QLatin1String("velmora: ") + path
                    + QLatin1String(": warning: unknown setting: agenda/color\n")
                    + QLatin1String("velmora: ") + path
                    + QLatin1String(": warning: unknown setting: timezone\n"));
    QVERIFY(run.out.startsWith("Thu 2025-04-17  17:00-17:45  New York sync"));
}

namespace {

// The tool's file name, which the scripts and the manual page are named after:
// velmora, or velmora-qt6 for the Qt 6 build.
QString toolName()
{
    return QFileInfo(QStringLiteral(VELMORA_TOOL_PATH)).fileName();
}

QString shellFunction()
{
    return QLatin1Char('_') + toolName().replace(QLatin1Char('-'), QLatin1Char('_'));
}

} // namespace

void tst_VelmoraTool::bashCompletion_data()
{
    // The words on the command line, the last the one being completed, and
    // what the script offers for it.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("offered");
    QTest::newRow("commands") << QStringLiteral("velmora a") << QStringLiteral("agenda alarms add");
    QTest::newRow("the tool's own options")
            << QStringLiteral("velmora --") << QStringLiteral("--help --version");
    QTest::newRow("a command's options")
            << QStringLiteral("velmora agenda --we") << QStringLiteral("--week --week-start");
    QTest::newRow("options after files")
            << QStringLiteral("velmora search text team.ics --re") << QStringLiteral("--regex");
    QTest::newRow("zones of --tz, asked of the tool") << QStringLiteral(
            "velmora next --tz Europe/Be") << QStringLiteral("Europe/Belgrade Europe/Berlin");
    QTest::newRow("UTC") << QStringLiteral("velmora agenda --json --tz UT")
                         << QStringLiteral("UTC");
    QTest::newRow("dates as typed")
            << QStringLiteral("velmora alarms --from to") << QStringLiteral("today tomorrow");
    QTest::newRow("date-times as typed")
            << QStringLiteral("velmora expand --dtstart y") << QStringLiteral("yesterday");
    QTest::newRow("weekdays") << QStringLiteral("velmora agenda --week-start s")
                              << QStringLiteral("saturday sunday");
    QTest::newRow("a template is free text")
            << QStringLiteral("velmora agenda --format ") << QString();
    QTest::newRow("files are the shell's") << QStringLiteral("velmora check ") << QString();
    QTest::newRow("help takes a command")
            << QStringLiteral("velmora help se") << QStringLiteral("search");
    QTest::newRow("shells") << QStringLiteral("velmora completion z")
                            << QStringLiteral("zsh zones");
}

void tst_VelmoraTool::bashCompletion()
{
    QFETCH(QString, line);
    QFETCH(QString, offered);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("no bash to run the script");
    const Run script = velmora({QStringLiteral("completion"), QStringLiteral("bash")});
    QCOMPARE(script.exitCode, 0);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("velmora.bash"));
    QVERIFY(writeFile(file, script.out));
    // The first word is the tool as typed, which the script asks for zones.
    QStringList words = line.split(QLatin1Char(' '));
    words.first() = QStringLiteral(VELMORA_TOOL_PATH);
    QString array;
    for (const QString &word : qAsConst(words))
        array += QLatin1String(" '") + word + QLatin1Char('\'');
    QProcess process;
    process.start(bash,
            {QStringLiteral("--norc"), QStringLiteral("-c"),
                    QStringLiteral("source '%1' && COMP_WORDS=(%2) && COMP_CWORD=%3 && "
                                   "complete -p %4 >/dev/null && %5 && "
                                   "echo ${COMPREPLY[*]}")
                            .arg(file, array)
                            .arg(words.size() - 1)
                            .arg(toolName(), shellFunction())});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), offered);
}

void tst_VelmoraTool::zshCompletion()
{
    const Run script = velmora({QStringLiteral("completion"), QStringLiteral("zsh")});
    QCOMPARE(script.exitCode, 0);
    const QString text = QString::fromUtf8(script.out);
    QVERIFY(text.startsWith(QLatin1String("#compdef ") + toolName() + QLatin1Char('\n')));
    for (const QString &command : subcommands) {
        QVERIFY2(text.contains(QLatin1String("\n        '") + command + QLatin1Char(':')),
                qPrintable(command));
        QVERIFY2(text.contains(QLatin1String("\n    ") + command + QLatin1String(")\n")),
                qPrintable(command));
    }
    QVERIFY(text.contains(QLatin1String("'--tz[Time zone (IANA id such as Europe/Berlin, or "
                                        "UTC) for times without a zone and for the "
                                        "output]:zone:")
            + shellFunction() + QLatin1String("_zones'")));
    QVERIFY(text.contains(QLatin1String("'--week-start[First day of a week (monday, sunday, "
                                        "...)]:day:(monday tuesday")));
    // A description's colon would end zsh's hint, a bracket the option.
    QVERIFY(!text.contains(
            QRegularExpression(QStringLiteral("'--[a-z-]+\\[[^]']*[^\\\\]:[^]']*\\]"))));
    const QString zsh = QStandardPaths::findExecutable(QStringLiteral("zsh"));
    if (!zsh.isEmpty()) {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("_velmora"));
        QVERIFY(writeFile(file, script.out));
        QProcess process;
        process.start(zsh, {QStringLiteral("-n"), file});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
        QCOMPARE(process.exitCode(), 0);
    }
    const Run zones = velmora({QStringLiteral("completion"), QStringLiteral("zones")});
    QVERIFY(zones.out.startsWith("UTC\n"));
    QVERIFY(zones.out.contains("\nEurope/Berlin\n"));
    const Run wrong = velmora({QStringLiteral("completion"), QStringLiteral("fish")});
    QCOMPARE(wrong.exitCode, 2);
    QCOMPARE(wrong.err,
            QByteArray("velmora: completion: not a shell velmora completes: fish (see velmora "
                       "completion --help)\n"));
}

void tst_VelmoraTool::manPage()
{
    const Run page = velmora({QStringLiteral("--help-man")});
    QCOMPARE(page.exitCode, 0);
    const QString text = QString::fromUtf8(page.out);
    QVERIFY(text.contains(QLatin1String("\n.TH ")
            + toolName().toUpper().replace(QLatin1Char('-'), QLatin1String("\\-"))
            + QLatin1String(" 1 ")));
    // Every command's synopsis heads its section, and every option of its help is listed.
    for (const QString &command : subcommands) {
        QVERIFY2(text.contains(QLatin1String("\n.SS \"velmora ") + command), qPrintable(command));
        const QString help = QString::fromUtf8(velmora({command, QStringLiteral("--help")}).out);
        const QRegularExpression option(
                QStringLiteral("^  (?:-\\w, )?--([\\w-]+)"), QRegularExpression::MultilineOption);
        auto it = option.globalMatch(help);
        QVERIFY(it.hasNext());
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            QVERIFY2(text.contains(QLatin1String("\\fB\\-\\-")
                             + QString(name).replace(QLatin1Char('-'), QLatin1String("\\-"))
                             + QLatin1String("\\fR")),
                    qPrintable(command + QLatin1String(" --") + name));
        }
    }
    // groff reads it without a warning.
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        return;
    QProcess process;
    process.start(groff, {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z")});
    QVERIFY(process.waitForStarted());
    process.write(page.out);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QCOMPARE(process.exitCode(), 0);
}

namespace {

// Imports an example into a database in @p dir with velmora convert; its path,
// or an empty string when the import failed.
QString importedDatabase(const QTemporaryDir &dir, const QString &example)
{
    const QString database =
            dir.filePath(QFileInfo(example).completeBaseName() + QLatin1String(".sqlite"));
    const Run run = velmora({QStringLiteral("convert"), QStringLiteral("--tz"),
            QStringLiteral("Europe/Berlin"), example, database});
    if (run.exitCode != 0 || !run.err.isEmpty() || !run.out.isEmpty()) {
        qWarning("convert: %s", run.err.constData());
        return QString();
    }
    return database;
}

// The agenda of two weeks in JSON, without the file each item came from.
QJsonArray agendaWithoutFiles(const QString &file)
{
    const Run run = velmora({QStringLiteral("agenda"), QStringLiteral("--json"),
            QStringLiteral("--from"), QStringLiteral("2025-04-14"), QStringLiteral("--days"),
            QStringLiteral("14"), QStringLiteral("--tz"), QStringLiteral("Europe/Berlin"), file});
    QJsonArray items = QJsonDocument::fromJson(run.out).array();
    for (int i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        item.remove(QStringLiteral("file"));
        items[i] = item;
    }
    return items;
}

} // namespace

void tst_VelmoraTool::database_data()
{
    // Each command reads a database as it reads the calendar file it was
    // imported from: the same output but for the file's name. The agenda
    // reads only its window from a database.
    QTest::addColumn<QString>("example");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("now");
    const QString team = QStringLiteral("team.ics");
    const QString window = QStringLiteral("../autotests/data/agenda-window.ics");
    const QString dailyUse = QStringLiteral("../autotests/data/tool-daily-use.ics");
    QTest::newRow("agenda") << team
                            << QStringLiteral("agenda --from 2025-04-14 --days 14 --tz "
                                              "Europe/Berlin FILE")
                            << QString();
    QTest::newRow("agenda --json, from New York")
            << team
            << QStringLiteral("agenda --json --from 2025-04-14 --days 14 --tz America/New_York "
                              "FILE")
            << QString();
    QTest::newRow("agenda: a moved occurrence, what runs in from the day before")
            << window << QStringLiteral("agenda --from 2025-06-03 --days 2 --tz Europe/Berlin FILE")
            << QString();
    QTest::newRow("agenda: one day west of the system zone, all-day and due items")
            << dailyUse
            << QStringLiteral("agenda --from 2025-06-02 --days 1 --tz America/New_York FILE")
            << QString();
    QTest::newRow("agenda: one day east of the system zone")
            << dailyUse << QStringLiteral("agenda --from 2025-06-03 --days 1 --tz Asia/Tokyo FILE")
            << QString();
    QTest::newRow("next") << team << QStringLiteral("next --count 3 --tz Europe/Berlin FILE")
                          << QStringLiteral("2025-04-14T10:15+02:00");
    QTest::newRow("search") << team
                            << QStringLiteral("search ROOM --to 2025-04-27 --tz Europe/Berlin FILE")
                            << QStringLiteral("2025-04-14");
    QTest::newRow("search --all") << team << QStringLiteral("search --all CANDIDATE FILE")
                                  << QStringLiteral("2025-04-14");
    QTest::newRow("alarms") << team << QStringLiteral("alarms --tz Europe/Berlin FILE")
                            << QStringLiteral("2025-04-14T08:00+02:00");
}

void tst_VelmoraTool::database()
{
    QFETCH(QString, example);
    QFETCH(QString, arguments);
    QFETCH(QString, now);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = importedDatabase(dir, example);
    QVERIFY(!database.isEmpty());

    const Run fromFile = velmora(
            QString(arguments).replace(QLatin1String("FILE"), example).split(QLatin1Char(' ')),
            QByteArray(), now);
    const Run fromDatabase = velmora(
            QString(arguments).replace(QLatin1String("FILE"), database).split(QLatin1Char(' ')),
            QByteArray(), now);
    QCOMPARE(fromFile.exitCode, 0);
    QVERIFY(!fromFile.out.isEmpty());
    QCOMPARE(QString::fromUtf8(fromDatabase.err), QString());
    QCOMPARE(fromDatabase.exitCode, 0);
    QString out = QString::fromUtf8(fromDatabase.out);
    out.replace(database, example);
    QCOMPARE(out, QString::fromUtf8(fromFile.out));
}

void tst_VelmoraTool::databaseRoundTrip_data()
{
    QTest::addColumn<QString>("example");
    QTest::newRow("iCalendar") << QStringLiteral("team.ics");
    QTest::newRow("vCalendar 1.0") << QStringLiteral("team.vcs");
}

void tst_VelmoraTool::databaseRoundTrip()
{
    // Imported into a database and exported back, a calendar holds what it
    // held; check sees the same items in the database.
    QFETCH(QString, example);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = importedDatabase(dir, example);
    QVERIFY(!database.isEmpty());

    Run run = velmora({QStringLiteral("check"), QStringLiteral("--json"), example, database});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray reports = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(reports.size(), 2);
    QJsonObject fromFile = reports.at(0).toObject();
    QJsonObject fromDatabase = reports.at(1).toObject();
    QCOMPARE(fromDatabase.value(QStringLiteral("ok")).toBool(), true);
    for (const QString &key :
            {QStringLiteral("counts"), QStringLiteral("timeZones"), QStringLiteral("productId")}) {
        QCOMPARE(QJsonDocument(QJsonArray {fromDatabase.value(key)}).toJson(),
                QJsonDocument(QJsonArray {fromFile.value(key)}).toJson());
    }

    run = velmora({QStringLiteral("check"), database});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QByteArray(database.toUtf8() + ": SQLite database\n")),
            run.out.constData());

    const QString exported = dir.filePath(QStringLiteral("exported.ics"));
    run = velmora({QStringLiteral("convert"), database, exported});
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(readFile(exported).startsWith("BEGIN:VCALENDAR"));
    const QJsonArray original = agendaWithoutFiles(example);
    QVERIFY(!original.isEmpty());
    QCOMPARE(agendaWithoutFiles(exported), original);
    QCOMPARE(agendaWithoutFiles(database), original);

    // Written back to itself, the database has nothing to change.
    run = velmora({QStringLiteral("convert"), database, database});
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(agendaWithoutFiles(database), original);
}

void tst_VelmoraTool::databaseImportReplaces()
{
    // Converting into an existing database replaces its items, as converting
    // into an existing file replaces the file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = importedDatabase(dir, QStringLiteral("team.ics"));
    QVERIFY(!database.isEmpty());
    const QString three = dir.filePath(QStringLiteral("three.ics"));
    QVERIFY(writeFile(three, calendarOfEvents(3)));

    Run run = velmora({QStringLiteral("convert"), three, database});
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    run = velmora({QStringLiteral("check"), QStringLiteral("--json"), database});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(run.out).array().at(0).toObject();
    const QJsonObject counts = report.value(QStringLiteral("counts")).toObject();
    QCOMPARE(counts.value(QStringLiteral("VEVENT")).toInt(), 3);
    QCOMPARE(counts.value(QStringLiteral("VTODO")).toInt(), 0);
    QCOMPARE(counts.value(QStringLiteral("VJOURNAL")).toInt(), 0);
    QCOMPARE(report.value(QStringLiteral("productId")).toString(),
            QStringLiteral("-//Example//Planner 2.1//EN"));

    // ... and back: the same uids again, now with team.ics's content.
    QCOMPARE(importedDatabase(dir, QStringLiteral("team.ics")), database);
    QCOMPARE(agendaWithoutFiles(database), agendaWithoutFiles(QStringLiteral("team.ics")));
}

void tst_VelmoraTool::databaseErrors_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("fileContent"); // of DIR/calendar.db; none when null
    QTest::addColumn<QByteArray>("message"); // after "velmora: "
    QTest::newRow("a missing database is not created")
            << QStringLiteral("agenda --from 2025-04-14 DIR/calendar.db") << QByteArray()
            << QByteArray("DIR/calendar.db: cannot open the file: No such file or directory");
    QTest::newRow("iCalendar text is no database")
            << QStringLiteral("check DIR/calendar.db") << calendarOfEvents(1)
            << QByteArray("DIR/calendar.db: the file is not an SQLite database (error code 23)");
    QTest::newRow("an import into a missing folder")
            << QStringLiteral("convert team.ics DIR/missing/calendar.db") << QByteArray()
            << QByteArray("DIR/missing/calendar.db: cannot open the file");
}

void tst_VelmoraTool::databaseErrors()
{
    QFETCH(QString, arguments);
    QFETCH(QByteArray, fileContent);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("calendar.db"));
    if (!fileContent.isNull())
        QVERIFY(writeFile(file, fileContent));
    const Run run =
            velmora(arguments.replace(QLatin1String("DIR"), dir.path()).split(QLatin1Char(' ')));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err),
            QString::fromUtf8("velmora: " + message.replace("DIR", dir.path().toUtf8()) + '\n'));
    QCOMPARE(run.out, QByteArray());
    // Nothing was created or changed.
    QCOMPARE(readFile(file), fileContent.isNull() ? QByteArray("(missing)") : fileContent);
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(),
            fileContent.isNull() ? 0 : 1);
}

void tst_VelmoraTool::databaseWrites()
{
    // add creates a database and adds to it; merge replaces what one held,
    // as it replaces a file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("calendar.sqlite"));
    const QStringList zone {QStringLiteral("--tz"), QStringLiteral("Europe/Berlin")};
    Run run = velmora(QStringList {QStringLiteral("add"), database, QStringLiteral("--summary"),
                              QStringLiteral("Dentist"), QStringLiteral("--start"),
                              QStringLiteral("2025-04-15T10:00")}
            + zone);
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    const QByteArray uid = run.out.trimmed();
    run = velmora(QStringList {QStringLiteral("add"), database, QStringLiteral("--summary"),
                          QStringLiteral("Lunch"), QStringLiteral("--start"),
                          QStringLiteral("2025-04-16T12:00"), QStringLiteral("--duration"),
                          QStringLiteral("1h")}
            + zone);
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.trimmed() != uid);

    const QJsonArray added = agendaWithoutFiles(database);
    QCOMPARE(added.size(), 2);
    QCOMPARE(added.at(0).toObject().value(QStringLiteral("summary")).toString(),
            QStringLiteral("Dentist"));
    QCOMPARE(
            added.at(0).toObject().value(QStringLiteral("uid")).toString(), QString::fromUtf8(uid));
    QCOMPARE(added.at(1).toObject().value(QStringLiteral("summary")).toString(),
            QStringLiteral("Lunch"));

    const QString file = dir.filePath(QStringLiteral("merged.ics"));
    for (const QString &out : {database, file}) {
        run = velmora(QStringList {QStringLiteral("merge"), out, QStringLiteral("team.ics"),
                              QStringLiteral("team.vcs")}
                + zone);
        QCOMPARE(QString::fromUtf8(run.err), QString());
        QCOMPARE(run.exitCode, 0);
    }
    const QJsonArray merged = agendaWithoutFiles(file);
    QVERIFY(!merged.isEmpty());
    QCOMPARE(agendaWithoutFiles(database), merged);
}

QTEST_GUILESS_MAIN(tst_VelmoraTool)
#include "tst_velmoratool.moc"
