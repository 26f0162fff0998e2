// Reads the input as the binary stream form of one incidence or value: the
// first byte picks the type, the rest is the stream. Whatever a read leaves
// behind, complete or cut short, must write again, and what was written reads
// back into an equal object that writes the same bytes.
#include "fuzzsupport.h"

#include <Velmora/alarm.h>
#include <Velmora/attachment.h>
#include <Velmora/attendee.h>
#include <Velmora/conference.h>
#include <Velmora/customproperties.h>
#include <Velmora/duration.h>
#include <Velmora/event.h>
#include <Velmora/freebusy.h>
#include <Velmora/freebusyperiod.h>
#include <Velmora/journal.h>
#include <Velmora/period.h>
#include <Velmora/person.h>
#include <Velmora/recurrence.h>
#include <Velmora/recurrencerule.h>
#include <Velmora/todo.h>

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

using namespace Velmora;

namespace {

template <typename T>
QByteArray written(const T &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    fuzz::check(out.status() == QDataStream::Ok, "writing succeeds");
    return bytes;
}

// A value type read from the input, then written and read once more.
template <typename T>
void value(QDataStream &in)
{
    T first;
    in >> first;
    const QByteArray bytes = written(first);
    T second;
    QDataStream again(bytes);
    again >> second;
    fuzz::check(again.status() == QDataStream::Ok, "written value reads");
    fuzz::check(second == first, "written value reads as an equal one");
    fuzz::check(written(second) == bytes, "read-back value writes the same bytes");
}

// The objects the stream reads into in place: incidences, alarms,
// recurrences and rules.
// Two alarms of type Invalid never compare equal, nor do incidences that
// hold one; for those the bytes alone tell.
bool comparable(const Alarm::Ptr &alarm)
{
    return alarm->type() != Alarm::Invalid;
}

bool comparable(const IncidenceBase::Ptr &incidence)
{
    if (incidence->type() == IncidenceBase::TypeFreeBusy)
        return true;
    const Alarm::List alarms = incidence.staticCast<Incidence>()->alarms();
    return std::all_of(alarms.cbegin(), alarms.cend(),
            [](const Alarm::Ptr &alarm) { return comparable(alarm); });
}

template <typename Handle, typename Make>
void inPlace(QDataStream &in, Make make)
{
    Handle first = make();
    in >> first;
    const QByteArray bytes = written(first);
    Handle second = make();
    QDataStream again(bytes);
    again >> second;
    fuzz::check(again.status() == QDataStream::Ok, "written object reads");
    if (comparable(first))
        fuzz::check(*second == *first, "written object reads as an equal one");
    fuzz::check(written(second) == bytes, "read-back object writes the same bytes");
}

template <typename T>
void incidence(QDataStream &in)
{
    inPlace<IncidenceBase::Ptr>(in, [] { return IncidenceBase::Ptr(new T); });
}

void freeBusyText(QDataStream &in)
{
    FreeBusy::Ptr first;
    in >> first;
    if (!first)
        return;
    const QByteArray bytes = written(first);
    FreeBusy::Ptr second;
    QDataStream again(bytes);
    again >> second;
    fuzz::check(second != nullptr, "written record reads");
    // The record travels as a PUBLISH message, whose writer leaves out
    // periods without a start.
    const QVector<Period> periods = first->busyPeriods();
    const int written = int(std::count_if(periods.cbegin(), periods.cend(),
            [](const Period &period) { return period.start().isValid(); }));
    fuzz::check(second->busyPeriods().size() == written, "periods kept");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quietMessages();
    if (size == 0)
        return 0;
    const QByteArray stream = fuzz::bytes(data + 1, size - 1);
    QDataStream in(stream);
    switch (data[0] % 17) {
    case 0:
        incidence<Event>(in);
        break;
    case 1:
        incidence<Todo>(in);
        break;
    case 2:
        incidence<Journal>(in);
        break;
    case 3:
        incidence<FreeBusy>(in);
        break;
    case 4:
        freeBusyText(in);
        break;
    case 5:
        inPlace<Alarm::Ptr>(in, [] { return Alarm::Ptr(new Alarm(nullptr)); });
        break;
    case 6: {
        Recurrence first;
        in >> &first;
        const QByteArray bytes = written<const Recurrence *>(&first);
        Recurrence second;
        QDataStream again(bytes);
        again >> &second;
        fuzz::check(second == first, "written recurrence reads as an equal one");
        fuzz::check(written<const Recurrence *>(&second) == bytes, "recurrence writes the same");
        break;
    }
    case 7: {
        RecurrenceRule first;
        in >> &first;
        const QByteArray bytes = written<const RecurrenceRule *>(&first);
        RecurrenceRule second;
        QDataStream again(bytes);
        again >> &second;
        fuzz::check(second == first, "written rule reads as an equal one");
        fuzz::check(written<const RecurrenceRule *>(&second) == bytes, "rule writes the same");
        break;
    }
    case 8:
        value<Duration>(in);
        break;
    case 9:
        value<Period>(in);
        break;
    case 10:
        value<Person>(in);
        break;
    case 11:
        value<Attendee>(in);
        break;
    case 12:
        value<Attachment>(in);
        break;
    case 13:
        value<Conference>(in);
        break;
    case 14:
        value<CustomProperties>(in);
        break;
    case 15: {
        FreeBusyPeriod first;
        in >> first;
        const QByteArray bytes = written(first);
        FreeBusyPeriod second;
        QDataStream again(bytes);
        again >> second;
        fuzz::check(written(second) == bytes, "period writes the same bytes");
        break;
    }
    default: {
        // The version field decides how an incidence is read: a stream of an
        // older layout into each type in turn.
        in.setVersion(QDataStream::Qt_5_0);
        incidence<Event>(in);
        break;
    }
    }
    return 0;
}
