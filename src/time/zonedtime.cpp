#include "zonedtime_p.h"

#include <QHash>
#include <QPair>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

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
    // applies, and the result keeps the local TimeSpec.
    const QDateTime zoned = makeDateTime(date, time, QTimeZone::systemTimeZone(), policy);
    if (!zoned.isValid())
        return QDateTime();
    const QDateTime local = zoned.toLocalTime();
    // Qt 5 works local time out beyond 2037 from a year of the C library's
    // range with the same calendar, whose transitions can lie on other days
    // than the zone's own rule gives. Where the two disagree about the offset,
    // the fields are kept as Qt's local time reads them: that is the value a
    // writer of those fields held, and what it reads as elsewhere. Fields in a
    // gap only Qt's local time has make no valid value; for those the instant
    // the zone gives stands, shown in local time.
    if (local.offsetFromUtc() != zoned.offsetFromUtc()) {
        const QDateTime kept(date, time, Qt::LocalTime);
        if (kept.isValid())
            return kept;
    }
    return local;
}

namespace {

// UTC offsets of real zones stay within this; Qt refuses larger ones.
constexpr int maxOffsetSecs = 14 * 3600;
// Rule sets are never removed (date-times may use them as long as the
// process lives), so a process that reads many files of hostile or invented
// zones must not fill its memory with them.
constexpr int maxOwnRuleSets = 10000;
constexpr size_t maxOwnTransitions = 100000;

// The zones with their own rules, by carrier id. Entries are never removed:
// date-times in a carrier may live as long as the process.
class OwnRulesRegistry
{
public:
    std::shared_ptr<const OwnRules> find(const QByteArray &id)
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        return m_rules.value(id);
    }

    QTimeZone add(const QByteArray &name, int carrierOffset, std::shared_ptr<OwnRules> rules)
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        // Rules read again (the same file loaded twice, or written and read
        // back) keep their carrier; other rules under a name in use get a
        // numbered name, so that neither changes the other's times.
        for (int n = 1; n < 1000; ++n) {
            const QByteArray id = n == 1 ? name : name + '-' + QByteArray::number(n);
            const auto it = m_rules.constFind(id);
            if (it != m_rules.cend()) {
                if ((*it)->initialOffset == rules->initialOffset
                        && sameTransitions((*it)->transitions, rules->transitions))
                    return m_carriers.value(id);
                continue;
            }
            if (m_rules.size() >= maxOwnRuleSets)
                return QTimeZone();
            if (QTimeZone::isTimeZoneIdAvailable(id))
                continue;
            const QString text = QString::fromUtf8(id);
            const QTimeZone carrier(id, carrierOffset, text, text);
            if (!carrier.isValid())
                return QTimeZone();
            rules->id = id;
            m_rules.insert(id, std::move(rules));
            m_carriers.insert(id, carrier);
            m_count.store(int(m_rules.size()), std::memory_order_release);
            return carrier;
        }
        return QTimeZone();
    }

    bool empty() const { return m_count.load(std::memory_order_acquire) == 0; }

private:
    static bool sameTransitions(
            const std::vector<OwnRules::Transition> &a, const std::vector<OwnRules::Transition> &b)
    {
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                [](const OwnRules::Transition &x, const OwnRules::Transition &y) {
                    return x.utc == y.utc && x.offset == y.offset;
                });
    }

    std::mutex m_mutex;
    std::atomic<int> m_count {0};
    QHash<QByteArray, std::shared_ptr<const OwnRules>> m_rules;
    QHash<QByteArray, QTimeZone> m_carriers;
};

// Never destroyed, so that no QTimeZone outlives Qt's own zone data at exit.
OwnRulesRegistry &ownRulesRegistry()
{
    static OwnRulesRegistry *registry = new OwnRulesRegistry;
    return *registry;
}

} // namespace

int OwnRules::offsetAt(qint64 utcSecs) const
{
    const auto it = std::upper_bound(transitions.cbegin(), transitions.cend(), utcSecs,
            [](qint64 t, const Transition &tr) { return t < tr.utc; });
    return it == transitions.cbegin() ? initialOffset : (it - 1)->offset;
}

QTimeZone registerOwnRules(const QByteArray &name, int carrierOffset, int initialOffset,
        std::vector<OwnRules::Transition> transitions, const QByteArray &definition)
{
    if (name.isEmpty() || name.contains('\0') || QTimeZone::isTimeZoneIdAvailable(name))
        return QTimeZone();
    const auto beyond = [](int offset) {
        return offset > maxOffsetSecs || offset < -maxOffsetSecs;
    };
    if (beyond(carrierOffset) || beyond(initialOffset) || transitions.size() > maxOwnTransitions)
        return QTimeZone();
    std::stable_sort(transitions.begin(), transitions.end(),
            [](const OwnRules::Transition &a, const OwnRules::Transition &b) {
                return a.utc < b.utc;
            });
    auto rules = std::make_shared<OwnRules>();
    rules->initialOffset = initialOffset;
    rules->definition = definition;
    // Onsets that change nothing (a second part with the same offsets, or
    // two parts starting at one instant) are left out; the later of two at
    // one instant wins.
    for (const OwnRules::Transition &t : transitions) {
        if (beyond(t.offset))
            return QTimeZone();
        if (!rules->transitions.empty() && rules->transitions.back().utc == t.utc)
            rules->transitions.pop_back();
        const int before =
                rules->transitions.empty() ? initialOffset : rules->transitions.back().offset;
        if (t.offset != before)
            rules->transitions.push_back(t);
    }
    return ownRulesRegistry().add(name, carrierOffset, std::move(rules));
}

std::shared_ptr<const OwnRules> ownRulesOf(const QTimeZone &zone)
{
    OwnRulesRegistry &registry = ownRulesRegistry();
    if (registry.empty() || !zone.isValid() || zone.hasTransitions())
        return nullptr;
    return registry.find(zone.id());
}

QDateTime wallClock(const QDateTime &dt)
{
    if (dt.timeSpec() != Qt::TimeZone || ownRulesRegistry().empty() || !dt.isValid())
        return dt;
    const std::shared_ptr<const OwnRules> rules = ownRulesOf(dt.timeZone());
    if (!rules)
        return dt;
    const qint64 ms = msecsSinceEpoch(dt);
    return QDateTime::fromMSecsSinceEpoch(
            ms + qint64(rules->offsetAt(floorDiv(ms, 1000))) * 1000, Qt::UTC);
}

namespace {

constexpr qint64 farFuture = std::numeric_limits<qint64>::max() / 4;
constexpr qint64 farPast = -farFuture;

// The process-wide table holds each zone's spans in chunks of four years
// (1461 days), numbered from 1970. A wall-clock time is answered from the
// chunk its local seconds fall into and an instant from the chunk of its UTC
// seconds. A chunk fetches the transitions from two days before its range to
// two days after it: UTC offsets stay within ±14 hours, so the instant of
// any local time of the range lies inside the fetched span, and the span that
// owns it (with the gap or fold before it) is known.
constexpr qint64 chunkSecs = 1461 * secsPerDay;
constexpr qint64 chunkMargin = 2 * secsPerDay;
static_assert(chunkMargin > 14 * 3600, "a chunk must see the instants of all its local times");
// Far more transitions than a chunk can hold; guards against a zone whose
// transitions do not advance.
constexpr int maxTransitions = 10000;

} // namespace

// The spans of one zone from chunk index * chunkSecs to the next chunk, with
// the margins on either side. Immutable once built, so readers need no lock.
struct ZoneChunk
{
    qint64 index = 0;
    qint64 begin = 0; // the range the chunk answers for, in local or UTC seconds
    qint64 end = 0;
    std::vector<OffsetSpan> spans;
};

namespace {

std::shared_ptr<const ZoneChunk> buildChunk(
        const QTimeZone &zone, const OwnRules *own, qint64 index)
{
    auto chunk = std::make_shared<ZoneChunk>();
    chunk->index = index;
    chunk->begin = index * chunkSecs;
    chunk->end = chunk->begin + chunkSecs;
    const qint64 from = chunk->begin - chunkMargin;
    const qint64 to = chunk->end + chunkMargin;
    const QDateTime fromDt = utcDateTime(UtcSeconds(from));
    const QDateTime toDt = utcDateTime(UtcSeconds(to));
    if (!fromDt.isValid() || !toDt.isValid())
        return chunk;
    std::vector<OffsetSpan> &spans = chunk->spans;
    OffsetSpan span;
    span.utcBegin = from;
    span.offset = span.offsetBefore = own ? own->offsetAt(from) : zone.offsetFromUtc(fromDt);
    span.localBegin = span.gapEnd = from + span.offset;
    const auto close = [&spans](OffsetSpan &span, qint64 end) {
        span.utcEnd = end;
        span.localEnd = qMax(end + span.offset, span.localBegin);
        spans.push_back(span);
    };
    // Walked with nextTransition(): Qt 5.15's transitions() leaves out the
    // rule-generated transitions after a zone file's explicit ones when the
    // range begins before them, and nextTransition() asked at exactly the
    // last explicit one finds none, so each step starts a second later.
    QDateTime after = fromDt;
    auto ownNext = own ? std::upper_bound(own->transitions.cbegin(), own->transitions.cend(), from,
                           [](qint64 t, const OwnRules::Transition &tr) { return t < tr.utc; })
                       : std::vector<OwnRules::Transition>::const_iterator();
    for (int i = 0; i < maxTransitions; ++i) {
        qint64 at = 0;
        int offset = 0;
        if (own) {
            if (ownNext == own->transitions.cend())
                break;
            at = ownNext->utc;
            offset = ownNext->offset;
            ++ownNext;
        } else {
            const QTimeZone::OffsetData transition = zone.nextTransition(after);
            if (!transition.atUtc.isValid())
                break;
            at = floorDiv(transition.atUtc.toMSecsSinceEpoch(), 1000);
            offset = transition.offsetFromUtc;
            after = transition.atUtc.addSecs(1);
        }
        if (at >= to)
            break;
        if (at <= span.utcBegin || offset == span.offset)
            continue;
        close(span, at);
        OffsetSpan next;
        next.utcBegin = at;
        next.offset = offset;
        next.offsetBefore = span.offset;
        // The previous span keeps the first instance of repeated times; a
        // jump forward leaves the local times before gapEnd unused.
        next.localBegin = span.localEnd;
        next.gapEnd = qMax(at + next.offset, next.localBegin);
        span = next;
    }
    close(span, to);
    return chunk;
}

// Chunks by zone id and index. A chunk is built outside the lock (Qt's zone
// calls are the slow part) and the first one stored wins, so two threads that
// race for it both end up using the same chunk.
class ZoneTable
{
public:
    std::shared_ptr<const ZoneChunk> chunk(
            const QTimeZone &zone, const OwnRules *own, const QByteArray &id, qint64 index)
    {
        {
            const std::lock_guard<std::mutex> locker(m_mutex);
            const auto it = m_chunks.constFind(Key(id, index));
            if (it != m_chunks.cend())
                return *it;
        }
        std::shared_ptr<const ZoneChunk> built = buildChunk(zone, own, index);
        const std::lock_guard<std::mutex> locker(m_mutex);
        std::shared_ptr<const ZoneChunk> &slot = m_chunks[Key(id, index)];
        if (!slot)
            slot = std::move(built);
        return slot;
    }

private:
    using Key = QPair<QByteArray, qint64>;
    // A std::mutex rather than a QMutex: ThreadSanitizer sees it, while
    // Qt 5 waits for a contended QMutex inside libQt5Core, out of its sight.
    std::mutex m_mutex;
    QHash<Key, std::shared_ptr<const ZoneChunk>> m_chunks;
};

ZoneTable &zoneTable()
{
    static ZoneTable table;
    return table;
}

OffsetSpan infiniteSpan(int offset)
{
    OffsetSpan span;
    span.utcBegin = span.localBegin = span.gapEnd = farPast;
    span.utcEnd = span.localEnd = farFuture;
    span.offset = span.offsetBefore = offset;
    return span;
}

// Zoned date-times built for instants, by zone and instant. Qt builds one
// in about a microsecond from its wall-clock fields (6500 instructions of
// transition lookups and abbreviation strings), and in several after a zone
// file's last explicit year, where it works out the rule's transitions anew
// for every value; a calendar asks for the same occurrences again whenever a
// view is shown. Direct-mapped: a new value replaces the one in its slot.
// The slots are plain data in zeroed memory, so pages cost nothing until a
// slot is used; zones are known by their index in a list of ids. Never
// destroyed, so that no QTimeZone outlives Qt's own zone data at exit.
class DateTimeMemo
{
public:
    // The index (from 1) that stands for the zone in the slots.
    int zoneIndex(const QByteArray &id)
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        const int index = m_zones.indexOf(id);
        if (index >= 0)
            return index + 1;
        m_zones.append(id);
        return int(m_zones.size());
    }
    bool find(int zone, qint64 utc, QDateTime *dt, qint64 *shownMs)
    {
        if (!m_slots)
            return false;
        const std::lock_guard<std::mutex> locker(m_mutex);
        const Slot &slot = m_slots[index(zone, utc)];
        if (slot.zone != zone || slot.utc != utc)
            return false;
        *dt = *slot.value;
        *shownMs = slot.shownMs;
        return true;
    }
    void store(int zone, qint64 utc, const QDateTime &dt, qint64 shownMs)
    {
        if (!m_slots)
            return;
        const std::lock_guard<std::mutex> locker(m_mutex);
        Slot &slot = m_slots[index(zone, utc)];
        if (slot.value)
            *slot.value = dt;
        else
            slot.value = new QDateTime(dt);
        slot.utc = utc;
        slot.shownMs = shownMs;
        slot.zone = zone;
    }

private:
    static constexpr int slotBits = 14;
    struct Slot
    {
        qint64 utc;
        qint64 shownMs;
        QDateTime *value;
        int zone; // 0: empty
    };
    static size_t index(int zone, qint64 utc)
    {
        // The splitmix64 finalizer: occurrences a day or a quarter hour apart
        // spread like random keys (a plain multiplicative hash folds such
        // arithmetic progressions onto half the slots).
        quint64 x = quint64(utc) ^ (quint64(zone) << 48);
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ULL;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBULL;
        x ^= x >> 31;
        return size_t(x >> (64 - slotBits));
    }
    std::mutex m_mutex;
    QVector<QByteArray> m_zones;
    Slot *const m_slots = static_cast<Slot *>(std::calloc(size_t(1) << slotBits, sizeof(Slot)));
};

DateTimeMemo &dateTimeMemo()
{
    static DateTimeMemo *memo = new DateTimeMemo;
    return *memo;
}

} // namespace

ZoneCache::ZoneCache() = default;
ZoneCache::~ZoneCache() = default;

void ZoneCache::reset(const QTimeZone &zone)
{
    m_zone = zone;
    m_chunk.reset();
    m_own = ownRulesOf(zone);
    m_fixed = !m_own && (!zone.isValid() || !zone.hasTransitions());
    m_id = m_fixed ? QByteArray() : zone.id();
    m_memoZone = m_fixed ? 0 : dateTimeMemo().zoneIndex(m_id);
    m_span = infiniteSpan(
            m_fixed && zone.isValid() ? zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) : 0);
    // For a zone with transitions the span starts empty, so that the first
    // lookup fetches real spans.
    if (!m_fixed)
        m_span.utcEnd = m_span.localEnd = farPast;
}

bool ZoneCache::useChunk(qint64 index)
{
    if (!m_chunk || m_chunk->index != index)
        m_chunk = zoneTable().chunk(m_zone, m_own.get(), m_id, index);
    return !m_chunk->spans.empty();
}

void ZoneCache::useFallback(qint64 utcSecs)
{
    // Outside the range Qt can describe: a one-second span with Qt's offset.
    m_span = OffsetSpan();
    m_span.offset = m_span.offsetBefore = m_own
            ? m_own->offsetAt(utcSecs)
            : m_zone.offsetFromUtc(utcDateTime(UtcSeconds(utcSecs)));
    m_span.utcBegin = utcSecs;
    m_span.utcEnd = utcSecs + 1;
    m_span.localBegin = m_span.gapEnd = utcSecs + m_span.offset;
    m_span.localEnd = m_span.localBegin + 1;
}

QDateTime ZoneCache::dateTime(qint64 utcSecs, qint64 *shownMs)
{
    qint64 shown = utcSecs * 1000;
    if (!shownMs)
        shownMs = &shown;
    // Qt cannot hold instants this far out; they are never occurrences.
    constexpr qint64 qtRange = 2 * 253402300800LL;
    if (utcSecs > qtRange || utcSecs < -qtRange)
        return QDateTime();
    QDateTime dt;
    if (!m_fixed && dateTimeMemo().find(m_memoZone, utcSecs, &dt, shownMs))
        return dt;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 builds a zoned date-time from its wall-clock fields faster than
    // from an instant, but reads a repeated time as its later instance; only
    // then is the instant used. Fields read with the offset found denote the
    // instant exactly.
    const LocalSeconds local = toLocal(UtcSeconds(utcSecs));
    dt = QDateTime(
            dateOf(local), QTime::fromMSecsSinceStartOfDay(secsOfDayOf(local) * 1000), m_zone);
    if (dt.isValid() && dt.offsetFromUtc() == local.value - utcSecs) {
        *shownMs = utcSecs * 1000;
    } else
#endif
    {
        dt = QDateTime::fromMSecsSinceEpoch(utcSecs * 1000, m_zone);
        *shownMs = dt.isValid() ? msecsSinceEpoch(dt) : utcSecs * 1000;
        // Qt 5.15 misreads the first daylight-saving change after a zone
        // file's explicit table (London on 2038-03-28 from 01:00Z: the
        // fields move on an hour, the offset stays 0), so no value in the
        // zone holds the instant. The table's offset, from the zone's own
        // rule, gives it at a fixed offset instead, with the right wall-clock
        // time.
        if (dt.isValid() && *shownMs != utcSecs * 1000 && !m_own) {
            const int offset = int(toLocal(utcSecs) - utcSecs);
            const QDateTime fixed =
                    QDateTime::fromMSecsSinceEpoch(utcSecs * 1000, Qt::OffsetFromUTC, offset);
            if (fixed.isValid()) {
                dt = fixed;
                *shownMs = utcSecs * 1000;
            }
        }
    }
    if (!m_fixed && dt.isValid())
        dateTimeMemo().store(m_memoZone, utcSecs, dt, *shownMs);
    return dt;
}

void ZoneCache::useSpan(const OffsetSpan &span)
{
    // Only the chunk's own range is trusted: at its fetched edges the spans
    // do not know the gap or fold before them.
    m_span = span;
    m_span.localBegin = qMax(m_span.localBegin, m_chunk->begin);
    m_span.localEnd = qMin(m_span.localEnd, m_chunk->end);
    m_span.utcBegin = qMax(m_span.utcBegin, m_chunk->begin);
    m_span.utcEnd = qMin(m_span.utcEnd, m_chunk->end);
}

void ZoneCache::findLocal(qint64 localSecs)
{
    if (m_fixed)
        return;
    if (!useChunk(floorDiv(localSecs, chunkSecs)))
        return useFallback(localSecs - m_span.offset);
    const std::vector<OffsetSpan> &spans = m_chunk->spans;
    const auto it = std::upper_bound(spans.begin(), spans.end(), localSecs,
            [](qint64 t, const OffsetSpan &s) { return t < s.localBegin; });
    if (it == spans.begin() || localSecs >= spans.back().localEnd)
        return useFallback(localSecs - m_span.offset);
    useSpan(*(it - 1));
}

void ZoneCache::findUtc(qint64 utcSecs)
{
    if (m_fixed)
        return;
    if (!useChunk(floorDiv(utcSecs, chunkSecs)))
        return useFallback(utcSecs);
    const std::vector<OffsetSpan> &spans = m_chunk->spans;
    const auto it = std::upper_bound(spans.begin(), spans.end(), utcSecs,
            [](qint64 t, const OffsetSpan &s) { return t < s.utcBegin; });
    if (it == spans.begin() || utcSecs >= spans.back().utcEnd)
        return useFallback(utcSecs);
    useSpan(*(it - 1));
}

namespace {

// Each thread keeps the zones its queries named last, with the days it asked
// about in them. Zones are few; a slot is taken over in turn when all are in
// use. Destroyed with the thread, before Qt's own zone data at exit.
struct ZoneLookup
{
    static constexpr int dayCount = 8;
    ZoneCache cache;
    bool used = false;
    struct Day
    {
        qint64 jd = std::numeric_limits<qint64>::min();
        qint64 secs = 0;
    };
    Day days[dayCount];
};

ZoneLookup &zoneLookup(const QTimeZone &zone)
{
    constexpr int slotCount = 4;
    thread_local ZoneLookup lookups[slotCount];
    thread_local int next = 0;
    for (ZoneLookup &slot : lookups) {
        if (slot.used && slot.cache.zone() == zone)
            return slot;
    }
    ZoneLookup &slot = lookups[next];
    next = (next + 1) % slotCount;
    for (ZoneLookup::Day &day : slot.days)
        day = ZoneLookup::Day();
    slot.cache.reset(zone);
    slot.used = true;
    return slot;
}

} // namespace

QDate dateInZone(const QDateTime &dt, const QTimeZone &zone)
{
    if (!dt.isValid() || !zone.isValid())
        return dt.toTimeZone(zone).date();
    // The fields of a date-time in a zone with its own rules are not its
    // wall-clock time there.
    if (dt.timeSpec() == Qt::TimeZone && dt.timeZone() == zone && !ownRulesOf(zone))
        return dt.date();
    return dateOf(zoneLookup(zone).cache.toLocal(utcSeconds(dt)));
}

qint64 startOfDaySecs(const QDate &date, const QTimeZone &zone)
{
    if (!date.isValid() || !zone.isValid())
        return ZoneCache::invalidTime;
    ZoneLookup &lookup = zoneLookup(zone);
    const qint64 jd = date.toJulianDay();
    ZoneLookup::Day &day = lookup.days[size_t(floorMod(jd, ZoneLookup::dayCount))];
    if (day.jd != jd) {
        const QDateTime dt = makeWallClockDateTime(date, QTime(0, 0), zone);
        day.secs = dt.isValid() ? utcSeconds(dt).value : ZoneCache::invalidTime;
        day.jd = jd;
    }
    return day.secs;
}

QDateTime makeWallClockDateTime(
        const QDate &date, const QTime &time, const QTimeZone &zone, GapPolicy policy)
{
    if (ownRulesRegistry().empty() || !ownRulesOf(zone))
        return makeDateTime(date, time, zone, policy);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const UtcSeconds utc = zoneLookup(zone).cache.toUtc(
            localSeconds(date, time), policy == GapPolicy::ShiftForward);
    if (utc.value == ZoneCache::invalidTime)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(
            utc.value * 1000 + time.msecsSinceStartOfDay() % 1000, zone);
}

} // namespace Velmora
