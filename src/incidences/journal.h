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
    typedef QSharedPointer<Journal> Ptr;
    typedef QVector<Ptr> List;

    Journal();
    Journal(const Journal &other);
    ~Journal() override;

    /** Assigns through the virtual assign(), as one change for the observers. */
    Journal &operator=(const Journal &other);

    IncidenceType type() const override;
    QByteArray typeStr() const override;
    Journal *clone() const override;

    QLatin1String mimeType() const override;
    QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const override;
    bool supportsGroupwareCommunication() const override;

    QDateTime dateTime(DateTimeRole role) const override;
    /** Only RoleMove is handled: it sets the start. */
    void setDateTime(const QDateTime &dateTime, DateTimeRole role) override;

    /** "application/x-vnd.nimbrel.calendar.journal" */
    static QLatin1String journalMimeType();

    bool accept(Visitor &v, const IncidenceBase::Ptr &incidence) override;

protected:
    void virtual_hook(VirtualHook id, void *data) override;

private:
    Q_DECLARE_PRIVATE(Journal)
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Journal::Ptr)
Q_DECLARE_METATYPE(Velmora::Journal *)

#endif
