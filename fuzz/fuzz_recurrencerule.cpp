// Builds a recurrence rule from the input bytes (any frequency, interval, BY
// lists, count or end, week start and start zone, valid or not) and runs every
// query. Each must return within the expansion caps and keep its contract:
// listings ascend inside their window, next lies after and previous before
// the instant asked. Every byte is read into a local of its own before it is
// used: C++ leaves the order in which the arguments of one call (or the
// operands of one operator) are evaluated open, and GCC and clang would
// decode the same input into different rules.
#include <Velmora/recurrencerule.h>

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>

using Velmora::RecurrenceRule;

namespace {

constexpr int maxChainSteps = 16;

class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    { }
    int byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int signedByte() { return int(int8_t(byte())); }
    int word()
    {
        const int low = byte();
        const int high = byte();
        return int(int16_t(low | (high << 8)));
    }
    QList<int> list(int scale)
    {
        QList<int> values;
        for (int n = byte() % 5; n > 0; --n)
            values.append(signedByte() * scale / 128);
        return values;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

QDateTime startFrom(Input &in)
{
    const int year = 1990 + in.byte() % 60;
    const int month = 1 + in.byte() % 12;
    const int day = 1 + in.byte() % 31;
    const int hour = in.byte() % 24;
    const int minute = in.byte() % 60;
    const int second = in.byte() % 60;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    switch (in.byte() % 6) {
    case 0:
        return QDateTime(date, time, Qt::UTC);
    case 1:
        return QDateTime(date, time, Qt::LocalTime);
    case 2:
        return QDateTime(date, time, QTimeZone(QByteArrayLiteral("America/New_York")));
    case 3:
        return QDateTime(date, time, QTimeZone(QByteArrayLiteral("Australia/Lord_Howe")));
    case 4:
        return QDateTime(date, time, QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
    default:
        return QDateTime(date, time, QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    }
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    RecurrenceRule rule;
    const QDateTime start = startFrom(in);
    rule.setStartDt(start);
    rule.setAllDay(in.byte() & 1);
    // Only values the enum can hold: casting any other integer is undefined.
    rule.setRecurrenceType(RecurrenceRule::PeriodType(in.byte() % 8));
    rule.setFrequency(in.word());
    rule.setBySeconds(in.list(61));
    rule.setByMinutes(in.list(60));
    rule.setByHours(in.list(24));
    QList<RecurrenceRule::WDayPos> days;
    for (int n = in.byte() % 4; n > 0; --n) {
        const int pos = in.signedByte() % 60;
        const short day = short(in.byte() % 9);
        days.append(RecurrenceRule::WDayPos(pos, day));
    }
    rule.setByDays(days);
    rule.setByMonthDays(in.list(32));
    rule.setByYearDays(in.list(367));
    rule.setByWeekNumbers(in.list(54));
    rule.setByMonths(in.list(13));
    rule.setBySetPos(in.list(367));
    rule.setWeekStart(short(in.byte() % 10));
    const int end = in.byte();
    if (end < 100)
        rule.setDuration(end % 40 - 1);
    else if (end < 200)
        rule.setEndDt(start.addDays(in.word()));

    const QDateTime from = start.addDays(in.signedByte());
    const QDateTime to = from.addDays(1 + in.byte() * 2);

    // A count that cannot be reached ends the listing of the cached dates
    // with one invalid date-time.
    QList<QDateTime> times = rule.timesInInterval(from, to);
    if (!times.isEmpty() && !times.last().isValid() && rule.duration() > 0
            && !rule.endDt().isValid())
        times.removeLast();
    for (int i = 0; i < times.size(); ++i) {
        check(times[i].isValid() && times[i] >= from && times[i] <= to);
        check(i == 0 || times[i - 1] < times[i]);
    }

    QDateTime at = from;
    for (int step = 0; step < maxChainSteps; ++step) {
        const QDateTime next = rule.getNextDate(at);
        if (!next.isValid())
            break;
        check(next > at);
        at = next;
    }
    for (int step = 0; step < maxChainSteps; ++step) {
        const QDateTime previous = rule.getPreviousDate(at);
        if (!previous.isValid())
            break;
        check(previous < at);
        at = previous;
    }

    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    for (int offset = 0; offset < 4; ++offset) {
        const QDate day = from.date().addDays(offset);
        rule.recursOn(day, berlin);
        rule.recurTimesOn(day, berlin);
    }
    rule.recursAt(from);
    rule.durationTo(to);
    bool hasEnd = false;
    rule.endDt(&hasEnd);
    RecurrenceRule copy(rule);
    check(copy == rule);
    return 0;
}
