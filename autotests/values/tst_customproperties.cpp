#include <Velmora/customproperties.h>

#include <QTest>

using Velmora::CustomProperties;

namespace {

// Records every hook call together with the number of properties visible at
// that moment, so a test sees whether the "before" hook really ran first.
class Recorder : public CustomProperties
{
public:
    QStringList calls;

protected:
    void customPropertyUpdate() override
    {
        calls << QStringLiteral("update %1").arg(customProperties().size());
    }
    void customPropertyUpdated() override
    {
        calls << QStringLiteral("updated %1").arg(customProperties().size());
    }
};

QStringList bracket(int before, int after)
{
    return {QStringLiteral("update %1").arg(before), QStringLiteral("updated %1").arg(after)};
}

} // namespace

class tst_CustomProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationName_data();
    void applicationName();
    void setApplicationProperty_data();
    void setApplicationProperty();
    void nonApplicationNames_data();
    void nonApplicationNames();
    void parameters();
    void removal();
    void volatileProperties();
    void setCustomProperties();
    void equality();
    void copyCallsNoHook();
};

void tst_CustomProperties::applicationName_data()
{
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("upper case") << QByteArray("PELLUN") << QByteArray("ID")
                                << QByteArray("X-OSTREL-PELLUN-ID");
    QTest::newRow("letter case kept") << QByteArray("corvex") << QByteArray("Enabled")
                                      << QByteArray("X-OSTREL-corvex-Enabled");
    QTest::newRow("digits and hyphens")
            << QByteArray("APP-2") << QByteArray("K-1") << QByteArray("X-OSTREL-APP-2-K-1");
    QTest::newRow("space in the application id")
            << QByteArray("MY APP") << QByteArray("KEY") << QByteArray();
    QTest::newRow("underscore in the application id")
            << QByteArray("MY_APP") << QByteArray("KEY") << QByteArray();
    QTest::newRow("non-ASCII byte in the key")
            << QByteArray("APP") << QByteArray("K\xc3\xa9") << QByteArray();
}

void tst_CustomProperties::applicationName()
{
    QFETCH(QByteArray, app);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    const QByteArray name = CustomProperties::customPropertyName(app, key);
    QCOMPARE(name, expected);
    QCOMPARE(name.isNull(), expected.isNull());

    // Setting through an invalid name stores nothing and calls no hook.
    Recorder properties;
    properties.setCustomProperty(app, key, QStringLiteral("v"));
    QCOMPARE(properties.customProperties().size(), expected.isNull() ? 0 : 1);
    QCOMPARE(properties.calls, expected.isNull() ? QStringList() : bracket(0, 1));
}

void tst_CustomProperties::setApplicationProperty_data()
{
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("stored");

    QTest::newRow("value") << QByteArray("APP") << QByteArray("KEY") << QStringLiteral("v") << true;
    QTest::newRow("empty value is stored")
            << QByteArray("APP") << QByteArray("KEY") << QString(QLatin1String("")) << true;
    QTest::newRow("null value is not")
            << QByteArray("APP") << QByteArray("KEY") << QString() << false;
    QTest::newRow("empty application id")
            << QByteArray() << QByteArray("KEY") << QStringLiteral("v") << false;
    QTest::newRow("empty key") << QByteArray("APP") << QByteArray() << QStringLiteral("v") << false;
}

void tst_CustomProperties::setApplicationProperty()
{
    QFETCH(QByteArray, app);
    QFETCH(QByteArray, key);
    QFETCH(QString, value);
    QFETCH(bool, stored);

    Recorder properties;
    properties.setCustomProperty(app, key, value);
    QCOMPARE(properties.calls, stored ? bracket(0, 1) : QStringList());
    const QString read = properties.customProperty(app, key);
    QCOMPARE(read.isNull(), !stored);
    if (stored) {
        QCOMPARE(read, value);
        QCOMPARE(properties.nonOstrelCustomProperty("X-OSTREL-" + app + '-' + key), value);
    }
}

void tst_CustomProperties::nonApplicationNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("X- alone") << QByteArray("X-") << true;
    QTest::newRow("letters, digits, hyphens") << QByteArray("X-Foo-2-bar") << true;
    QTest::newRow("one byte") << QByteArray("X") << false;
    QTest::newRow("lower-case x") << QByteArray("x-foo") << false;
    QTest::newRow("no hyphen") << QByteArray("XFOO") << false;
    QTest::newRow("standard name") << QByteArray("SUMMARY") << false;
    QTest::newRow("underscore") << QByteArray("X-FOO_BAR") << false;
    QTest::newRow("space") << QByteArray("X-FOO BAR") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_CustomProperties::nonApplicationNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);

    Recorder properties;
    properties.setNonOstrelCustomProperty(name, QStringLiteral("v"));
    QCOMPARE(properties.nonOstrelCustomProperty(name).isNull(), !valid);
    QCOMPARE(properties.calls, valid ? bracket(0, 1) : QStringList());

    // A null value is refused even under a valid name.
    Recorder nullValue;
    nullValue.setNonOstrelCustomProperty(name, QString());
    QVERIFY(nullValue.customProperties().isEmpty());
    QVERIFY(nullValue.calls.isEmpty());
}

void tst_CustomProperties::parameters()
{
    CustomProperties properties;
    properties.setNonOstrelCustomProperty(
            "X-ALT-DESC", QStringLiteral("<b>hi</b>"), QStringLiteral("FMTTYPE=text/html"));
    QCOMPARE(properties.nonOstrelCustomPropertyParameters("X-ALT-DESC"),
            QStringLiteral("FMTTYPE=text/html"));
    // customProperties() carries values only.
    QCOMPARE(properties.customProperties().value("X-ALT-DESC"), QStringLiteral("<b>hi</b>"));

    // Setting again without parameters replaces the earlier parameter text.
    properties.setNonOstrelCustomProperty("X-ALT-DESC", QStringLiteral("hi"));
    QVERIFY(properties.nonOstrelCustomPropertyParameters("X-ALT-DESC").isEmpty());
    QVERIFY(properties.nonOstrelCustomPropertyParameters("X-ABSENT").isNull());
}

void tst_CustomProperties::removal()
{
    Recorder properties;
    properties.setNonOstrelCustomProperty("X-FOO", QStringLiteral("v"), QStringLiteral("A=B"));
    properties.setCustomProperty("APP", "KEY", QStringLiteral("w"));
    properties.calls.clear();

    properties.removeNonOstrelCustomProperty("X-FOO");
    QCOMPARE(properties.calls, bracket(2, 1));
    QVERIFY(properties.nonOstrelCustomProperty("X-FOO").isNull());
    QVERIFY(properties.nonOstrelCustomPropertyParameters("X-FOO").isNull());

    properties.calls.clear();
    properties.removeCustomProperty("APP", "KEY");
    QCOMPARE(properties.calls, bracket(1, 0));
    QVERIFY(properties.customProperty("APP", "KEY").isNull());

    // Removing what is not there calls no hook, valid name or not.
    properties.calls.clear();
    properties.removeNonOstrelCustomProperty("X-FOO");
    properties.removeNonOstrelCustomProperty("not valid");
    properties.removeCustomProperty("APP", "KEY");
    QVERIFY(properties.calls.isEmpty());
}

void tst_CustomProperties::volatileProperties()
{
    Recorder properties;
    properties.setNonOstrelCustomProperty(
            "X-OSTREL-VOLATILE-STATE", QStringLiteral("open"), QStringLiteral("A=B"));
    properties.setCustomProperty("VOLATILE", "SEEN", QStringLiteral("yes"));
    QCOMPARE(properties.calls, bracket(0, 1) + bracket(1, 2));

    QCOMPARE(properties.nonOstrelCustomProperty("X-OSTREL-VOLATILE-STATE"), QStringLiteral("open"));
    QCOMPARE(properties.customProperty("VOLATILE", "SEEN"), QStringLiteral("yes"));
    QVERIFY(properties.nonOstrelCustomPropertyParameters("X-OSTREL-VOLATILE-STATE").isNull());
    const QMap<QByteArray, QString> all = properties.customProperties();
    QCOMPARE(all.keys(), QList<QByteArray>({"X-OSTREL-VOLATILE-SEEN", "X-OSTREL-VOLATILE-STATE"}));

    // Not compared: only the ordinary maps count.
    QVERIFY(properties == CustomProperties());
    QVERIFY(CustomProperties() == properties);

    properties.calls.clear();
    properties.removeNonOstrelCustomProperty("X-OSTREL-VOLATILE-STATE");
    QCOMPARE(properties.calls, bracket(2, 1));
    QVERIFY(properties.nonOstrelCustomProperty("X-OSTREL-VOLATILE-STATE").isNull());

    // The prefix is case-sensitive: in other letter case it is an ordinary
    // property, with its parameters, and compared.
    CustomProperties ordinary;
    ordinary.setNonOstrelCustomProperty(
            "X-OSTREL-Volatile-STATE", QStringLiteral("open"), QStringLiteral("A=B"));
    QCOMPARE(ordinary.nonOstrelCustomPropertyParameters("X-OSTREL-Volatile-STATE"),
            QStringLiteral("A=B"));
    QVERIFY(ordinary != CustomProperties());
}

void tst_CustomProperties::setCustomProperties()
{
    Recorder properties;
    properties.setNonOstrelCustomProperty("X-KEEP", QStringLiteral("kept"));
    properties.calls.clear();

    QMap<QByteArray, QString> batch;
    batch.insert("X-A", QStringLiteral("a"));
    batch.insert("X-B", QString());
    batch.insert("X-OSTREL-VOLATILE-C", QStringLiteral("c"));
    batch.insert("X-BAD NAME", QStringLiteral("bad"));
    properties.setCustomProperties(batch);

    // One bracket for the batch; the first hook runs after the first entry is in.
    QCOMPARE(properties.calls, bracket(2, 4));
    QCOMPARE(properties.nonOstrelCustomProperty("X-KEEP"), QStringLiteral("kept"));
    QCOMPARE(properties.nonOstrelCustomProperty("X-A"), QStringLiteral("a"));
    const QString b = properties.nonOstrelCustomProperty("X-B");
    QVERIFY(!b.isNull());
    QVERIFY(b.isEmpty());
    QCOMPARE(properties.nonOstrelCustomProperty("X-OSTREL-VOLATILE-C"), QStringLiteral("c"));
    QVERIFY(!properties.customProperties().contains("X-BAD NAME"));

    properties.calls.clear();
    properties.setCustomProperties({});
    QMap<QByteArray, QString> invalidOnly;
    invalidOnly.insert("SUMMARY", QStringLiteral("x"));
    properties.setCustomProperties(invalidOnly);
    QVERIFY(properties.calls.isEmpty());
}

void tst_CustomProperties::equality()
{
    CustomProperties left;
    left.setNonOstrelCustomProperty("X-FOO", QStringLiteral("1"));
    CustomProperties right;
    right.setNonOstrelCustomProperty("X-FOO", QStringLiteral("1"));
    QVERIFY(left == right);

    // Parameter texts are compared too.
    right.setNonOstrelCustomProperty("X-FOO", QStringLiteral("1"), QStringLiteral("A=B"));
    QVERIFY(!(left == right));
    QVERIFY(!(right == left));

    // An extra parameter entry in the right object only matters from its side:
    // the application form stores no parameter entry, the other form does.
    CustomProperties plain;
    plain.setCustomProperty("APP", "KEY", QStringLiteral("1"));
    CustomProperties withParameter = plain;
    withParameter.setNonOstrelCustomProperty(
            "X-OSTREL-APP-KEY", QStringLiteral("1"), QStringLiteral("A=B"));
    QVERIFY(plain == withParameter);
    QVERIFY(!(withParameter == plain));
    QVERIFY(withParameter != plain);

    CustomProperties otherValue;
    otherValue.setNonOstrelCustomProperty("X-FOO", QStringLiteral("2"));
    QVERIFY(!(left == otherValue));
    CustomProperties more = left;
    more.setNonOstrelCustomProperty("X-BAR", QStringLiteral("1"));
    QVERIFY(!(left == more));
    QVERIFY(!(more == left));
}

void tst_CustomProperties::copyCallsNoHook()
{
    Recorder source;
    source.setNonOstrelCustomProperty("X-FOO", QStringLiteral("1"), QStringLiteral("A=B"));
    source.setNonOstrelCustomProperty("X-OSTREL-VOLATILE-X", QStringLiteral("2"));

    Recorder target;
    static_cast<CustomProperties &>(target) = source;
    QVERIFY(target.calls.isEmpty());
    QCOMPARE(target.customProperties(), source.customProperties());
    QCOMPARE(target.nonOstrelCustomPropertyParameters("X-FOO"), QStringLiteral("A=B"));

    // Copies are deep.
    CustomProperties copy(source);
    copy.removeNonOstrelCustomProperty("X-FOO");
    QCOMPARE(source.nonOstrelCustomProperty("X-FOO"), QStringLiteral("1"));

    // Assigning an empty object empties the target.
    static_cast<CustomProperties &>(target) = CustomProperties();
    QVERIFY(target.customProperties().isEmpty());
    QVERIFY(target.nonOstrelCustomPropertyParameters("X-FOO").isNull());
}

QTEST_GUILESS_MAIN(tst_CustomProperties)
#include "tst_customproperties.moc"
