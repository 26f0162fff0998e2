#include "zonedtime_p.h"

#include <algorithm>

namespace Velmora {

QTimeZone timeZoneFromId(const QByteArray &id)
{
    // Qt 5 makes the system zone of an empty id, which would turn a value
    // written without a zone into one in the zone of whoever reads it. It
    // also finds the zone of an id up to an embedded NUL but keeps the whole
    // id, so that the zone then differs from the one its own name gives.
    if (id.isEmpty() || id.contains('\0'))
        return QTimeZone();
    if (id.size() == 3 && id != "UTC" && id.compare("UTC", Qt::CaseInsensitive) == 0)
        return QTimeZone();
    return QTimeZone(id);
}

namespace {

// UTC offsets stay within ±14 hours, so the transition that explains a
// missing or repeated wall-clock time lies within this distance of the
// instant the fields would denote in UTC.
constexpr qint64 transitionSearchSecs = 15 * 3600;

// The zone's offset just before the instant.
int offsetBefore(const QTimeZone &zone, const QDateTime &atUtc)
{
    return zone.offsetFromUtc(atUtc.addSecs(-1));
}

} // namespace

QDateTime makeDateTime(
        const QDate &date, const QTime &time, const QTimeZone &zone, GapPolicy policy)
{
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return QDateTime();

    // The wall-clock fields read as if they were UTC: subtracting an offset
    // from this gives the instant.
    const QDateTime naive(date, time, Qt::UTC);
    const qint64 naiveMs = naive.toMSecsSinceEpoch();

    QDateTime dt(date, time, zone);
    if (!dt.isValid()) {
        // Qt rejects times inside a spring-forward gap.
        if (policy == GapPolicy::Skip)
            return QDateTime();
        const QTimeZone::OffsetData next =
                zone.nextTransition(naive.addSecs(-transitionSearchSecs));
        if (!next.atUtc.isValid())
            return QDateTime();
        const int before = offsetBefore(zone, next.atUtc);
        return QDateTime::fromMSecsSinceEpoch(naiveMs - qint64(before) * 1000, zone);
    }

    // Qt picks the later instant of a repeated time; the first one is wanted.
    // If the offset before the latest transition was larger and the time read
    // with that offset falls before the transition, it existed then already.
    // One second on, so that a time exactly at the transition finds it.
    const QTimeZone::OffsetData prev = zone.previousTransition(dt.addSecs(1));
    if (prev.atUtc.isValid() && prev.atUtc.secsTo(dt) < 2 * transitionSearchSecs) {
        const int before = offsetBefore(zone, prev.atUtc);
        if (before > dt.offsetFromUtc()) {
            const qint64 earlierMs = naiveMs - qint64(before) * 1000;
            if (earlierMs < prev.atUtc.toMSecsSinceEpoch())
                return QDateTime::fromMSecsSinceEpoch(earlierMs, zone);
        }
    }
    return dt;
}

QDateTime makeDateTime(
        const QDate &date, const QTime &time, const QDateTime &specSource, GapPolicy policy)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    switch (specSource.timeSpec()) {
    case Qt::UTC:
        return QDateTime(date, time, Qt::UTC);
    case Qt::OffsetFromUTC:
        return QDateTime(date, time, Qt::OffsetFromUTC, specSource.offsetFromUtc());
    case Qt::TimeZone:
        return makeDateTime(date, time, specSource.timeZone(), policy);
    case Qt::LocalTime:
        break;
    }
    // Floating time follows the system zone's transitions; the same policy
    // applies, and the result keeps the local time spec.
    const QDateTime zoned = makeDateTime(date, time, QTimeZone::systemTimeZone(), policy);
    return zoned.isValid() ? zoned.toLocalTime() : QDateTime();
}

namespace {

constexpr qint64 farFuture = std::numeric_limits<qint64>::max() / 4;
constexpr qint64 farPast = -farFuture;
// A new range of offsets covers this much on either side of the time asked
// for; a range grows by doubling while times stay within coverJump of it, up
// to maxCover, after which a new range starts. Fetching transitions is slow in
// Qt (most of all beyond the zone file's explicit transitions), so a rule
// starts small and a long walk fetches each year about twice.
constexpr qint64 coverSpan = 366 * 86400LL;
constexpr qint64 coverJump = 50 * 366 * 86400LL;
constexpr qint64 maxCover = 64 * 366 * 86400LL;
// Far more transitions than maxCover can hold; guards against a zone whose
// transitions do not advance.
constexpr int maxTransitions = 10000;

QDateTime utcDateTime(qint64 secs)
{
    return QDateTime::fromMSecsSinceEpoch(secs * 1000, Qt::UTC);
}

} // namespace

void ZoneCache::reset(const QTimeZone &zone)
{
    m_zone = zone;
    m_spans.clear();
    m_fixed = !zone.isValid() || !zone.hasTransitions();
    m_fixedSpan = OffsetSpan();
    m_fixedSpan.utcBegin = m_fixedSpan.localBegin = m_fixedSpan.gapEnd = farPast;
    m_fixedSpan.utcEnd = m_fixedSpan.localEnd = farFuture;
    if (m_fixed && zone.isValid())
        m_fixedSpan.offset = m_fixedSpan.offsetBefore =
                zone.offsetFromUtc(QDateTime::currentDateTimeUtc());
    // For a zone with transitions the infinite span is only the initial hint,
    // with an empty range, so that the first lookup fetches real spans.
    if (!m_fixed) {
        m_fixedSpan.utcEnd = m_fixedSpan.localEnd = farPast;
    }
    m_hint = &m_fixedSpan;
}

void ZoneCache::cover(qint64 utcSecs)
{
    qint64 from = utcSecs - coverSpan;
    qint64 to = utcSecs + coverSpan;
    if (!m_spans.empty() && utcSecs >= m_coverBegin - coverJump
            && utcSecs < m_coverEnd + coverJump) {
        const qint64 length = m_coverEnd - m_coverBegin;
        qint64 begin = m_coverBegin;
        qint64 end = m_coverEnd;
        if (utcSecs < m_coverBegin)
            begin = qMin(from, m_coverBegin - length);
        else
            end = qMax(to, m_coverEnd + length);
        if (end - begin <= maxCover) {
            from = begin;
            to = end;
        }
    }
    m_spans.clear();
    const QDateTime fromDt = utcDateTime(from);
    const QDateTime toDt = utcDateTime(to);
    if (!fromDt.isValid() || !toDt.isValid())
        return;
    OffsetSpan span;
    span.utcBegin = from;
    span.offset = span.offsetBefore = m_zone.offsetFromUtc(fromDt);
    span.localBegin = span.gapEnd = from + span.offset;
    const auto close = [this](OffsetSpan &span, qint64 end) {
        span.utcEnd = end;
        span.localEnd = qMax(end + span.offset, span.localBegin);
        m_spans.push_back(span);
    };
    // Walked with nextTransition(): Qt 5.15's transitions() leaves out the
    // rule-generated transitions after a zone file's explicit ones when the
    // range begins before them, and nextTransition() asked at exactly the
    // last explicit one finds none, so each step starts a second later.
    QDateTime after = fromDt;
    for (int i = 0; i < maxTransitions; ++i) {
        const QTimeZone::OffsetData transition = m_zone.nextTransition(after);
        if (!transition.atUtc.isValid())
            break;
        const qint64 at = floorDiv(transition.atUtc.toMSecsSinceEpoch(), 1000);
        if (at >= to)
            break;
        after = transition.atUtc.addSecs(1);
        if (at <= span.utcBegin || transition.offsetFromUtc == span.offset)
            continue;
        close(span, at);
        OffsetSpan next;
        next.utcBegin = at;
        next.offset = transition.offsetFromUtc;
        next.offsetBefore = span.offset;
        // The previous span keeps the first instance of repeated times; a
        // jump forward leaves the local times before gapEnd unused.
        next.localBegin = span.localEnd;
        next.gapEnd = qMax(at + next.offset, next.localBegin);
        span = next;
    }
    close(span, to);
    m_coverBegin = from;
    m_coverEnd = to;
}

const OffsetSpan *ZoneCache::fallback(qint64 utcSecs)
{
    // Outside the range Qt can describe: a one-second span with Qt's offset.
    m_fallback = OffsetSpan();
    m_fallback.offset = m_fallback.offsetBefore = m_zone.offsetFromUtc(utcDateTime(utcSecs));
    m_fallback.utcBegin = utcSecs;
    m_fallback.utcEnd = utcSecs + 1;
    m_fallback.localBegin = m_fallback.gapEnd = utcSecs + m_fallback.offset;
    m_fallback.localEnd = m_fallback.localBegin + 1;
    return &m_fallback;
}

const OffsetSpan *ZoneCache::spanForUtc(qint64 utcSecs)
{
    if (m_fixed)
        return &m_fixedSpan;
    if (m_spans.empty() || utcSecs < m_spans.front().utcBegin || utcSecs >= m_spans.back().utcEnd)
        cover(utcSecs);
    if (m_spans.empty() || utcSecs < m_spans.front().utcBegin || utcSecs >= m_spans.back().utcEnd)
        return fallback(utcSecs);
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), utcSecs,
            [](qint64 t, const OffsetSpan &s) { return t < s.utcBegin; });
    return &*(it - 1);
}

const OffsetSpan *ZoneCache::spanForLocal(qint64 localSecs)
{
    if (m_fixed)
        return &m_fixedSpan;
    const auto inside = [&] {
        return !m_spans.empty() && localSecs >= m_spans.front().localBegin
                && localSecs < m_spans.back().localEnd;
    };
    if (!inside())
        cover(localSecs - m_hint->offset);
    if (!inside())
        return fallback(localSecs - m_hint->offset);
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), localSecs,
            [](qint64 t, const OffsetSpan &s) { return t < s.localBegin; });
    return &*(it - 1);
}

} // namespace Velmora
