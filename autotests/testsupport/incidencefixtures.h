#ifndef VELMORA_INCIDENCEFIXTURES_H
#define VELMORA_INCIDENCEFIXTURES_H

#include <Velmora/incidence.h>
#include <Velmora/incidencebase.h>

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>

// Small concrete components and an observer that records the change protocol,
// for the tests of the incidence base classes.
namespace VelmoraTest {

// The smallest concrete IncidenceBase; its type is chosen by the test.
class TestBase : public Velmora::IncidenceBase
{
public:
    explicit TestBase(IncidenceType type = TypeFreeBusy);
    TestBase(const TestBase &other);

    IncidenceType type() const override { return m_type; }
    QByteArray typeStr() const override { return QByteArrayLiteral("TestBase"); }
    QDateTime dateTime(DateTimeRole) const override { return dtStart(); }
    void setDateTime(const QDateTime &, DateTimeRole) override { }
    QLatin1String mimeType() const override { return QLatin1String("application/x-test-base"); }

protected:
    void virtual_hook(VirtualHook, void *) override { }

private:
    IncidenceType m_type;
};

// The smallest concrete Incidence. It answers type() like an event and accepts
// the statuses an event accepts; its occurrence end is setEnd() (or the start).
class TestIncidence : public Velmora::Incidence
{
public:
    TestIncidence();
    TestIncidence(const TestIncidence &other);
    TestIncidence &operator=(const TestIncidence &other);

    IncidenceType type() const override { return TypeEvent; }
    QByteArray typeStr() const override { return QByteArrayLiteral("TestIncidence"); }
    QDateTime dateTime(DateTimeRole role) const override;
    void setDateTime(const QDateTime &, DateTimeRole) override { }
    QLatin1String mimeType() const override { return QLatin1String("application/x-test"); }
    TestIncidence *clone() const override { return new TestIncidence(*this); }
    QLatin1String iconName(const QDateTime &) const override { return QLatin1String("test"); }
    bool supportsGroupwareCommunication() const override { return false; }

    void setEnd(const QDateTime &end) { m_end = end; }

protected:
    void virtual_hook(VirtualHook, void *) override { }

private:
    QDateTime m_end;
};

// Records every notification it receives, with the dirty set of the watched
// incidence at that moment.
class ObserverRecorder : public Velmora::IncidenceBase::IncidenceObserver
{
public:
    struct Call
    {
        bool updated; // false: incidenceUpdate, true: incidenceUpdated
        QString uid;
        QDateTime recurrenceId;
        QSet<Velmora::IncidenceBase::Field> dirty;
    };

    explicit ObserverRecorder(Velmora::IncidenceBase *watched);
    ~ObserverRecorder() override;

    void incidenceUpdate(const QString &uid, const QDateTime &recurrenceId) override;
    void incidenceUpdated(const QString &uid, const QDateTime &recurrenceId) override;

    // The number of update/updated pairs, or -1 if the calls are not balanced
    // (an updated without a pending update, or an update never completed).
    int pairs() const;
    void clear() { calls.clear(); }

    QVector<Call> calls;

private:
    Velmora::IncidenceBase *m_watched;
};

} // namespace VelmoraTest

#endif
