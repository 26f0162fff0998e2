// An outside project: finds the installed library and calls into it.
#include <Velmora/Event>
#include <Velmora/MemoryCalendar>
#include <Velmora/person.h>

// The headers live under Velmora/ only; a bare name must not reach them.
#if __has_include(<memorycalendar.h>) || __has_include(<person.h>)
#error "the library's headers are reachable without the Velmora/ prefix"
#endif

#include <cstdio>

int main()
{
    const Velmora::Person person =
            Velmora::Person::fromFullName(QStringLiteral("\"Doe, Jane\" <jane@example.org>"));
    std::printf("%s\n", person.fullName().toUtf8().constData());

    auto calendar = Velmora::MemoryCalendar::Ptr::create(QTimeZone::utc());
    auto event = Velmora::Event::Ptr::create();
    event->setDtStart(QDateTime(QDate(2025, 3, 10), QTime(9, 0), Qt::UTC));
    calendar->addEvent(event);

    const bool ok = person.name() == QLatin1String("Doe, Jane")
            && person.email() == QLatin1String("jane@example.org")
            && calendar->rawEventsForDate(QDate(2025, 3, 10)).size() == 1;
    return ok ? 0 : 1;
}
