#include <Velmora/exception.h>

#include <QTest>

using namespace Velmora;

class ExceptionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageFillsInArguments_data();
    void messageFillsInArguments();
    void everyCodeHasItsOwnText();
};

void ExceptionTest::messageFillsInArguments_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QStringList file(QStringLiteral("team.ics"));
    QTest::newRow("open for load, no name") << int(Exception::CannotOpenForLoad) << QStringList()
                                            << QStringLiteral("cannot open the file");
    QTest::newRow("open for load, name")
            << int(Exception::CannotOpenForLoad) << file << QStringLiteral("cannot open team.ics");
    QTest::newRow("open for save") << int(Exception::CannotOpenForSave) << file
                                   << QStringLiteral("cannot open team.ics for writing");
    QTest::newRow("write") << int(Exception::CannotWriteFile) << file
                           << QStringLiteral("writing team.ics failed");
    QTest::newRow("changed on disk")
            << int(Exception::FileChangedOnDisk) << file
            << QStringLiteral("team.ics changed on disk after it was read; not overwritten");
    QTest::newRow("backup") << int(Exception::CannotWriteBackup)
                            << QStringList(QStringLiteral("team.ics~"))
                            << QStringLiteral(
                                       "cannot write the backup copy team.ics~; the file was not "
                                       "changed");
    QTest::newRow("syntax") << int(Exception::ICalSyntaxError) << QStringList()
                            << QStringLiteral("not iCalendar text");
    QTest::newRow("argument a code does not take")
            << int(Exception::PopulateFailed)
            << QStringList {QStringLiteral("VEVENT"), QStringLiteral("line 4")}
            << QStringLiteral("the calendar data could not be read: VEVENT, line 4");
    QTest::newRow("second argument of a file code")
            << int(Exception::CannotWriteFile)
            << QStringList {QStringLiteral("team.ics"), QStringLiteral("No space left on device")}
            << QStringLiteral("writing team.ics failed: No space left on device");
    // A code a later release may add; 31 still fits the enum's range.
    QTest::newRow("number without a text") << 31 << QStringList() << QStringLiteral("error 31");
}

void ExceptionTest::messageFillsInArguments()
{
    QFETCH(int, code);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Exception exception(Exception::ErrorCode(code), arguments);
    QCOMPARE(exception.message(), message);
}

// A code that falls through to the generic text would say nothing about its
// cause; two codes sharing one text only where the header calls them the same.
void ExceptionTest::everyCodeHasItsOwnText()
{
    QHash<QString, int> seen;
    for (int code = Exception::CannotOpenForLoad; code <= Exception::CannotWriteBackup; ++code) {
        const QString text = Exception(Exception::ErrorCode(code)).message();
        QVERIFY2(!text.startsWith(QLatin1String("error ")), qPrintable(text));
        QVERIFY(!text.isEmpty());
        QVERIFY2(text.at(0).isLower() || text.startsWith(QLatin1String("VERSION")),
                qPrintable(text));
        QVERIFY(!text.endsWith(QLatin1Char('.')));
        const bool synonym = (code == Exception::CannotOpenForSave
                                     && seen.value(text) == Exception::SaveErrorOpenFile)
                || (code == Exception::CannotWriteFile
                        && seen.value(text) == Exception::SaveErrorSaveFile);
        QVERIFY2(!seen.contains(text) || synonym, qPrintable(text));
        seen.insert(text, code);
    }
}

QTEST_GUILESS_MAIN(ExceptionTest)
#include "tst_exception.moc"
