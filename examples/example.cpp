// A small tour of what the library offers so far.
#include <attendee.h>
#include <calformat.h>
#include <duration.h>
#include <period.h>
#include <person.h>
#include <velmora_version.h>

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

    out << "unique id:   " << CalFormat::createUniqueId() << '\n';
    out << "product id:  " << CalFormat::productId() << '\n';
    return 0;
}
