// Heap footprint of events. A counting global operator new/delete measures the
// bytes that the objects themselves request with new. Qt's strings and
// containers take their buffers straight from malloc, so the binary also
// counts malloc's usable bytes through glibc's own entry points: heap_bytes is
// everything one event holds on the heap. Both are differences of live bytes
// around building one event after a warm-up, so process-wide caches that the
// first event fills (zones, logging) do not count. Under AddressSanitizer,
// which owns malloc itself, only the operator new figures are reported.

#include <Velmora/alarm.h>
#include <Velmora/attendee.h>
#include <Velmora/event.h>
#include <Velmora/recurrence.h>

#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> liveBytes {0};
std::atomic<long long> liveAllocations {0};

// Every block carries its size in front of it, so delete can count it; the
// header keeps the alignment of operator new.
constexpr std::size_t headerSize = alignof(std::max_align_t);

void *countedAlloc(std::size_t size)
{
    void *block = std::malloc(size + headerSize);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t *>(block) = size;
    liveBytes += static_cast<long long>(size);
    ++liveAllocations;
    return static_cast<char *>(block) + headerSize;
}

void countedFree(void *p) noexcept
{
    if (!p)
        return;
    void *block = static_cast<char *>(p) - headerSize;
    liveBytes -= static_cast<long long>(*static_cast<std::size_t *>(block));
    --liveAllocations;
    std::free(block);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_COUNT_MALLOC 0
#else
#define VELMORA_COUNT_MALLOC 1
#endif

#if VELMORA_COUNT_MALLOC
namespace {
std::atomic<long long> liveMallocBytes {0};
} // namespace

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *p);

void *malloc(std::size_t size)
{
    void *p = __libc_malloc(size);
    if (p)
        liveMallocBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void *calloc(std::size_t count, std::size_t size)
{
    void *p = __libc_calloc(count, size);
    if (p)
        liveMallocBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void *realloc(void *p, std::size_t size)
{
    const long long old = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void *q = __libc_realloc(p, size);
    if (q)
        liveMallocBytes += static_cast<long long>(malloc_usable_size(q)) - old;
    else if (p && size == 0)
        liveMallocBytes -= old; // realloc(p, 0) frees p
    return q;
}

void *memalign(std::size_t alignment, std::size_t size)
{
    void *p = __libc_memalign(alignment, size);
    if (p)
        liveMallocBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **result, std::size_t alignment, std::size_t size)
{
    void *p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *result = p;
    return 0;
}

void free(void *p)
{
    if (p)
        liveMallocBytes -= static_cast<long long>(malloc_usable_size(p));
    __libc_free(p);
}
} // extern "C"
#endif

void *operator new(std::size_t size)
{
    return countedAlloc(size);
}
void *operator new[](std::size_t size)
{
    return countedAlloc(size);
}
void operator delete(void *p) noexcept
{
    countedFree(p);
}
void operator delete[](void *p) noexcept
{
    countedFree(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    countedFree(p);
}

using namespace Velmora;

namespace {

struct Footprint
{
    long long newBytes = 0;
    long long newAllocations = 0;
    long long mallocBytes = 0;
};

Event *typicalEvent()
{
    const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    auto *event = new Event;
    event->setSummary(QStringLiteral("Team meeting"));
    event->setDescription(QStringLiteral("Weekly status of the calendar library."));
    event->setLocation(QStringLiteral("Room 4.12"));
    event->setDtStart(QDateTime(QDate(2024, 5, 6), QTime(10, 0), zone));
    event->setDtEnd(QDateTime(QDate(2024, 5, 6), QTime(11, 0), zone));
    event->addAttendee(Attendee(QStringLiteral("Ada"), QStringLiteral("ada@example.org")));
    event->addAttendee(Attendee(QStringLiteral("Bob"), QStringLiteral("bob@example.org")));
    Alarm::Ptr alarm(new Alarm(event));
    alarm->setDisplayAlarm(QStringLiteral("Team meeting"));
    alarm->setStartOffset(Duration(-15 * 60));
    alarm->setEnabled(true);
    event->addAlarm(alarm);
    Recurrence *recurrence = event->recurrence();
    recurrence->setWeekly(1);
    recurrence->setEndDate(QDate(2024, 12, 30));
    return event;
}

template <typename Make>
Footprint measure(Make make)
{
    Footprint result;
    const long long bytesBefore = liveBytes;
    const long long allocationsBefore = liveAllocations;
#if VELMORA_COUNT_MALLOC
    const long long mallocBefore = liveMallocBytes;
#endif
    Event *event = make();
    result.newBytes = liveBytes - bytesBefore;
    result.newAllocations = liveAllocations - allocationsBefore;
#if VELMORA_COUNT_MALLOC
    result.mallocBytes = liveMallocBytes - mallocBefore;
#endif
    benchmark::DoNotOptimize(event);
    delete event;
    return result;
}

template <typename Make>
void reportFootprint(benchmark::State &state, Make make)
{
    measure(make); // warm-up: process-wide caches
    Footprint footprint;
    for (auto _ : state)
        footprint = measure(make);
    state.counters["new_bytes"] = static_cast<double>(footprint.newBytes);
    state.counters["new_allocations"] = static_cast<double>(footprint.newAllocations);
#if VELMORA_COUNT_MALLOC
    state.counters["heap_bytes"] = static_cast<double>(footprint.mallocBytes);
#endif
}

void BM_EmptyEventFootprint(benchmark::State &state)
{
    reportFootprint(state, [] { return new Event; });
}
BENCHMARK(BM_EmptyEventFootprint);

void BM_TypicalEventFootprint(benchmark::State &state)
{
    reportFootprint(state, typicalEvent);
}
BENCHMARK(BM_TypicalEventFootprint);

} // namespace

BENCHMARK_MAIN();
