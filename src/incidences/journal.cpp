#include <Velmora/journal.h>
#include "journal_p.h"
#include "logging_p.h"

namespace Velmora {

namespace {

constexpr char journalMimeTypeText[] = "application/x-vnd.nimbrel.calendar.journal";

} // namespace

JournalPrivate::~JournalPrivate() = default;

bool JournalPrivate::validStatus(Incidence::Status status) const
{
    switch (status) {
    case Incidence::StatusNone:
    case Incidence::StatusCanceled:
    case Incidence::StatusDraft:
    case Incidence::StatusFinal:
        return true;
    default:
        return false;
    }
}

Journal::Journal()
    : Incidence(*new JournalPrivate)
{ }

Journal::Journal(const Journal &other)
    : Incidence(other, *new JournalPrivate)
{ }

Journal::~Journal() = default;

Journal &Journal::operator=(const Journal &other)
{
    Incidence::operator=(other);
    return *this;
}

Incidence::IncidenceType Journal::type() const
{
    return TypeJournal;
}

QByteArray Journal::typeStr() const
{
    return QByteArrayLiteral("Journal");
}

Journal *Journal::clone() const
{
    return new Journal(*this);
}

bool Journal::accept(Visitor &v, const IncidenceBase::Ptr &incidence)
{
    return v.visit(incidence.staticCast<Journal>());
}

QDateTime Journal::dateTime(DateTimeRole role) const
{
    switch (role) {
    case RoleEnd:
    case RoleEndTimeZone:
        return QDateTime();
    default:
        return dtStart();
    }
}

void Journal::setDateTime(const QDateTime &dateTime, DateTimeRole role)
{
    switch (role) {
    case RoleMove:
        setDtStart(dateTime);
        break;
    default:
        qCDebug(lcVelmora) << "Unhandled role" << int(role);
    }
}

QLatin1String Journal::mimeType() const
{
    return Journal::journalMimeType();
}

QLatin1String Journal::journalMimeType()
{
    return QLatin1String(journalMimeTypeText);
}

QLatin1String Journal::iconName(const QDateTime &) const
{
    return QLatin1String("view-pim-journal");
}

bool Journal::supportsGroupwareCommunication() const
{
    return false;
}

void Journal::virtual_hook(VirtualHook id, void *data)
{
    Q_UNUSED(id);
    Q_UNUSED(data);
}

} // namespace Velmora
