#include <Velmora/calformat.h>

#include <QRegularExpression>
#include <QTest>

using Velmora::CalFormat;

class tst_CalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first, before anything in this process changed the identity.
    void defaultIdentity();
    void setApplication();
    void uniqueIds();
};

void tst_CalFormat::defaultIdentity()
{
    QCOMPARE(CalFormat::application(), QStringLiteral("pellun"));
    QCOMPARE(CalFormat::productId(), QStringLiteral("-//Ostrel//NONSGML pellun 4.3//EN"));
}

void tst_CalFormat::setApplication()
{
    const QString application = CalFormat::application();
    const QString productId = CalFormat::productId();

    CalFormat::setApplication(
            QStringLiteral("planner"), QStringLiteral("-//Example//Planner 1//EN"));
    QCOMPARE(CalFormat::application(), QStringLiteral("planner"));
    QCOMPARE(CalFormat::productId(), QStringLiteral("-//Example//Planner 1//EN"));

    CalFormat::setApplication(application, productId);
    QCOMPARE(CalFormat::productId(), productId);
}

void tst_CalFormat::uniqueIds()
{
    // A version 4 UUID (RFC 4122 §4.4) in lower case, without braces.
    const QRegularExpression form(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString first = CalFormat::createUniqueId();
    const QString second = CalFormat::createUniqueId();
    QCOMPARE(first.size(), 36);
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

QTEST_GUILESS_MAIN(tst_CalFormat)
#include "tst_calformat.moc"
