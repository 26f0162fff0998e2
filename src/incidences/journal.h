#ifndef VELMORA_JOURNAL_H
#define VELMORA_JOURNAL_H

#include <Velmora/velmora_export.h>
#include <Velmora/incidence.h>

#include <QSharedPointer>
#include <QVector>

namespace Velmora {

class JournalPrivate;

/** An incidence with a start date only, used for diary entries. */
class VELMORA_EXPORT Journal : public Incidence
{
public:
    /** The shared handle through which journals are passed around. */
    typedef QSharedPointer<Journal> Ptr;
    /** A list of journal handles. */
    typedef QVector<Ptr> List;

    /** A new journal entry with a fresh uid and no start. */
    Journal();
    /** Copies the incidence part of @p other; the copy has an empty dirty set. */
    Journal(const Journal &other);
    /** Destroys the journal entry. */
    ~Journal() override;

    /** Assigns through the virtual assign(), as one change for the observers. */
    Journal &operator=(const Journal &other);

    /** TypeJournal. */
    IncidenceType type() const override;
    /** "Journal". */
    QByteArray typeStr() const override;
    /** A new copy of this journal entry, owned by the caller. */
    Journal *clone() const override;

    /** The same as journalMimeType(). */
    QLatin1String mimeType() const override;
    /** "view-pim-journal" for every occurrence. */
    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    /** False: journal entries are not sent in scheduling messages. */
    bool supportsGroupwareCommunication() const override;

    /** Invalid for RoleEnd and RoleEndTimeZone; the start for every other role. */
    QDateTime dateTime(DateTimeRole role) const override;
    /** Only RoleMove is handled: it sets the start. */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    /** "application/x-vnd.nimbrel.calendar.journal" */
    static QLatin1String journalMimeType();

    /** Calls the visitor's journal overload with @p incidence, which should point to this entry. */
    bool accept(Visitor &v, const IncidenceBase::Ptr &incidence) override;

protected:
    /** Does nothing. */
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(Journal)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Journal::Ptr)
Q_DECLARE_METATYPE(Velmora::Journal *)

#endif
