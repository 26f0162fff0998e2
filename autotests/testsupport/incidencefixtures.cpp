#include "incidencefixtures.h"
#include "incidence_p.h"

using namespace Velmora;

namespace VelmoraTest {

namespace {

// Accepts what an event accepts, so that both sides of setStatus() can be tested.
class TestIncidencePrivate : public IncidencePrivate
{
public:
    bool validStatus(Incidence::Status status) const override
    {
        return status == Incidence::StatusNone || status == Incidence::StatusTentative
                || status == Incidence::StatusConfirmed || status == Incidence::StatusCanceled;
    }
};

} // namespace

TestBase::TestBase(IncidenceType type)
    : m_type(type)
{ }

TestBase::TestBase(const TestBase &other)
    : IncidenceBase(other)
    , m_type(other.m_type)
{ }

TestIncidence::TestIncidence()
    : Incidence(*new TestIncidencePrivate)
{ }

TestIncidence::TestIncidence(const TestIncidence &other)
    : Incidence(other, *new TestIncidencePrivate)
    , m_end(other.m_end)
{ }

TestIncidence &TestIncidence::operator=(const TestIncidence &other)
{
    Incidence::operator=(other);
    m_end = other.m_end;
    return *this;
}

QDateTime TestIncidence::dateTime(DateTimeRole role) const
{
    switch (role) {
    case RoleEndRecurrenceBase:
    case RoleEnd:
    case RoleAlarmEndOffset:
        return m_end.isValid() ? m_end : dtStart();
    default:
        return dtStart();
    }
}

ObserverRecorder::ObserverRecorder(IncidenceBase *watched)
    : m_watched(watched)
{
    if (m_watched)
        m_watched->registerObserver(this);
}

ObserverRecorder::~ObserverRecorder()
{
    if (m_watched)
        m_watched->unRegisterObserver(this);
}

void ObserverRecorder::incidenceUpdate(const QString &uid, const QDateTime &recurrenceId)
{
    calls.append({false, uid, recurrenceId,
            m_watched ? m_watched->dirtyFields() : QSet<IncidenceBase::Field>()});
}

void ObserverRecorder::incidenceUpdated(const QString &uid, const QDateTime &recurrenceId)
{
    calls.append({true, uid, recurrenceId,
            m_watched ? m_watched->dirtyFields() : QSet<IncidenceBase::Field>()});
}

int ObserverRecorder::pairs() const
{
    int open = 0;
    int completed = 0;
    for (const Call &call : calls) {
        if (!call.updated) {
            ++open;
        } else {
            if (open == 0)
                return -1;
            --open;
            ++completed;
        }
    }
    return open == 0 ? completed : -1;
}

} // namespace VelmoraTest
