// A small tour of what the library offers so far.
#include <Velmora/attendee.h>
#include <Velmora/calformat.h>
#include <Velmora/duration.h>
#include <Velmora/event.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/occurrenceiterator.h>
#include <Velmora/period.h>
#include <Velmora/person.h>
#include <Velmora/recurrence.h>
#include <Velmora/velmora_version.h>

#include <QBitArray>
#include <QTextStream>
#include <QTimeZone>

using namespace Velmora;

int main()
{
    QTextStream out(stdout);
    out << "Velmora " << VELMORA_VERSION_STRING << '\n';

    // Addresses as mail programs write them.
    const Person organizer =
            Person::fromFullName(QStringLiteral("\"Doe, Jane\" <jane@example.org>"));
    out << "organizer:   name \"" << organizer.name() << "\", email " << organizer.email()
        << ", written back as " << organizer.fullName() << '\n';
    const Attendee attendee(QStringLiteral("John Roe"), QStringLiteral("mailto:john@example.org"),
            true, Attendee::NeedsAction, Attendee::OptParticipant);
    out << "attendee:    " << attendee.fullName() << ", type " << attendee.cuTypeStr() << '\n';

    // A day is a calendar day: over the spring-forward night it lasts 23 hours.
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const QDateTime start(QDate(2024, 3, 30), QTime(12, 0), berlin);
    const Duration day(1, Duration::Days);
    const Period period(start, day);
    out << "duration:    " << day.asDays() << " day from " << start.toString(Qt::ISODate)
        << " ends " << day.end(start).toString(Qt::ISODate) << ", "
        << period.duration(Duration::Seconds).asSeconds() / 3600 << " hours later\n";
    const Duration sum = day + Duration(3600);
    out << "sum:         1 day + 3600 s = " << sum.asSeconds() << " s\n";

    // A weekly meeting on Mondays and Thursdays, ten times, with one Monday off,
    // kept in an in-memory calendar and asked for by day and by range.
    MemoryCalendar calendar(berlin);
    const Event::Ptr meeting(new Event);
    meeting->setSummary(QStringLiteral("Team meeting"));
    meeting->setOrganizer(organizer);
    meeting->addAttendee(attendee);
    meeting->setDtStart(QDateTime(QDate(2024, 3, 18), QTime(9, 30), berlin));
    meeting->setDtEnd(QDateTime(QDate(2024, 3, 18), QTime(10, 15), berlin));
    QBitArray days(7);
    days.setBit(0); // Monday
    days.setBit(3); // Thursday
    meeting->recurrence()->setWeekly(1, days);
    meeting->recurrence()->setDuration(10);
    meeting->recurrence()->addExDate(QDate(2024, 4, 1));
    calendar.addEvent(meeting);

    const QDate thursday(2024, 3, 28);
    out << "on " << thursday.toString(Qt::ISODate) << ":  "
        << calendar.rawEventsForDate(thursday, berlin).size() << " event(s)\n";
    OccurrenceIterator it(calendar, QDateTime(QDate(2024, 3, 25), QTime(0, 0), berlin),
            QDateTime(QDate(2024, 4, 8), QTime(0, 0), berlin));
    while (it.hasNext()) {
        it.next();
        out << "occurrence:  " << it.occurrenceStartDate().toString(Qt::ISODate) << ' '
            << it.incidence()->summary() << '\n';
    }
    out << "last:        " << meeting->recurrence()->endDateTime().toString(Qt::ISODate) << '\n';

    out << "unique id:   " << CalFormat::createUniqueId() << '\n';
    out << "product id:  " << CalFormat::productId() << '\n';
    return 0;
}
