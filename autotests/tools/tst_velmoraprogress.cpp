// The tool's progress line: on a terminal for a long read, never in a pipe
// and never beside --json. The wait before the line appears is set to zero,
// so that a small file shows it.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The events share one hour and differ in their UID, event-0 up to event-(count - 1); a count of 0
// leaves a valid frame without events. An event takes 143 bytes plus the digits of its number, so
// the 2000 of initTestCase() make a file of about 290 KB.
QByteArray manyEvents(int count)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner 2.1//EN\r\n";
    for (int i = 0; i < count; ++i) {
        text += "BEGIN:VEVENT\r\nUID:event-" + QByteArray::number(i)
                + "@example.org\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250301T090000Z\r\n"
                  "DTEND:20250301T100000Z\r\nSUMMARY:Meeting\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// Runs the tool with its standard error on a new pseudo-terminal and answers
// what the terminal received; standard output goes nowhere.
QByteArray stderrOnTerminal(const QStringList &arguments)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(arguments);
    return QByteArray();
#else
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test. grantpt
    // and unlockpt have to succeed before the other end can be opened by name.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return "no pseudo-terminal";
    // ptsname may answer from a static buffer, so the name is copied at once. The path and the
    // arguments become bytes before the fork, and argv below points into them.
    const QByteArray slaveName = ptsname(master);
    const QByteArray tool = VELMORA_TOOL_PATH;
    QList<QByteArray> args;
    for (const QString &argument : arguments)
        args << argument.toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        const int slave = open(slaveName.constData(), O_RDWR | O_NOCTTY);
        const int null = open("/dev/null", O_WRONLY);
        // _exit leaves the child without running the exit handlers or flushing the buffers it
        // inherited from the test.
        if (slave < 0 || null < 0)
            _exit(127);
        dup2(slave, STDERR_FILENO);
        dup2(null, STDOUT_FILENO);
        close(master);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(tool.constData()));
        for (QByteArray &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Set after the fork, the variable reaches the tool but not the environment of the test
        // itself.
        setenv("VELMORA_PROGRESS_DELAY", "0", 1);
        execv(tool.constData(), argv.data());
        _exit(127);
    }
    QByteArray received;
    char buffer[4096];
    for (;;) {
        // The parent holds no descriptor of the terminal's other end, so this read fails or
        // answers 0 once the child is gone.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EIO once the tool has closed the terminal
    }
    int status = 0;
    // The child is reaped after the terminal was read to its end. Waiting first could hang, as a
    // tool that fills the terminal's buffer blocks until somebody reads.
    waitpid(pid, &status, 0);
    close(master);
    return received;
#endif
}

} // namespace

class tst_VelmoraProgress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shownOnATerminal_data();
    void shownOnATerminal();
    void neverInAPipe_data();
    void neverInAPipe();
    void neverWithJson();

private:
    // The folder goes with the test object; m_file lies in it and is set by initTestCase(), before
    // the first test runs.
    QTemporaryDir m_dir;
    QString m_file;
};

void tst_VelmoraProgress::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("many.ics"));
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(manyEvents(2000));
}

void tst_VelmoraProgress::shownOnATerminal_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("check") << QStringLiteral("check");
    QTest::newRow("convert") << QStringLiteral("convert");
}

void tst_VelmoraProgress::shownOnATerminal()
{
#ifndef Q_OS_UNIX
    QSKIP("pseudo-terminals are POSIX");
#endif
    QFETCH(QString, command);
    QStringList arguments {command, m_file};
    if (command == QLatin1String("convert"))
        arguments << m_dir.filePath(QStringLiteral("converted-on-terminal.ics"));
    const QByteArray terminal = stderrOnTerminal(arguments);
    // The name is encoded as stderrOnTerminal() encodes the arguments, so the bytes are
    // comparable.
    const QByteArray line = "reading " + m_file.toLocal8Bit() + ": ";
    QVERIFY2(terminal.contains(line), terminal.constData());
    QVERIFY(terminal.contains("100%"));
    // The line is erased at the end: nothing of it stays.
    QVERIFY(terminal.endsWith("\r\033[K"));
}

void tst_VelmoraProgress::neverInAPipe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("check") << QStringList {QStringLiteral("check")};
    QTest::newRow("agenda") << QStringList {QStringLiteral("agenda"), QStringLiteral("--from"),
            QStringLiteral("2025-03-01"), QStringLiteral("--days"), QStringLiteral("1")};
    QTest::newRow("convert") << QStringList {QStringLiteral("convert")};
}

void tst_VelmoraProgress::neverInAPipe()
{
    QFETCH(QStringList, arguments);
    arguments << m_file;
    if (arguments.first() == QLatin1String("convert"))
        arguments << m_dir.filePath(QStringLiteral("converted.ics"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the delay at zero, a missing line is owed to the pipe and not to a read that was too
    // short to show it.
    environment.insert(QStringLiteral("VELMORA_PROGRESS_DELAY"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELMORA_TOOL_PATH), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray errors = process.readAllStandardError();
    // A carriage return would betray a line being redrawn, even if its wording changed.
    QVERIFY2(!errors.contains("reading") && !errors.contains('\r'), errors.constData());
}

void tst_VelmoraProgress::neverWithJson()
{
    // This is the "check" row of shownOnATerminal() with --json added, so the option alone makes
    // the difference.
    const QByteArray terminal =
            stderrOnTerminal({QStringLiteral("check"), QStringLiteral("--json"), m_file});
    QVERIFY2(!terminal.contains("reading"), terminal.constData());
}

QTEST_GUILESS_MAIN(tst_VelmoraProgress)
#include "tst_velmoraprogress.moc"
