#ifndef VELMORA_COMPAT_P_H
#define VELMORA_COMPAT_P_H

#include <Velmora/incidence.h>

#include "velmoraglobal_p.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>

namespace Velmora {

// Corrections for data written by older producers, applied by the iCalendar
// reader at fixed points while it reads each incidence. The base corrects
// nothing.
class VELMORA_TESTS_EXPORT Compat
{
public:
    virtual ~Compat();
    virtual void fixRecurrence(const Incidence::Ptr &incidence);
    virtual void fixEmptySummary(const Incidence::Ptr &incidence);
    virtual void fixAlarms(const Incidence::Ptr &incidence);
    virtual void fixFloatingEnd(QDate &date);
    virtual int fixPriority(int priority);
    virtual bool useTimeZoneShift() const;
    virtual void setCreatedToDtStamp(const Incidence::Ptr &incidence, const QDateTime &dtstamp);
};

// Stacks one correction on another: forwards every hook to the decorated one.
class VELMORA_TESTS_EXPORT CompatDecorator : public Compat
{
public:
    explicit CompatDecorator(Compat *decorated);
    ~CompatDecorator() override;
    void fixRecurrence(const Incidence::Ptr &incidence) override;
    void fixEmptySummary(const Incidence::Ptr &incidence) override;
    void fixAlarms(const Incidence::Ptr &incidence) override;
    void fixFloatingEnd(QDate &date) override;
    int fixPriority(int priority) override;
    bool useTimeZoneShift() const override;
    void setCreatedToDtStamp(const Incidence::Ptr &incidence, const QDateTime &dtstamp) override;

    // The adjustment underneath; still owned by the decorator.
    Compat *decorated() const { return m_decorated.get(); }

private:
    std::unique_ptr<Compat> m_decorated;
};

class VELMORA_TESTS_EXPORT CompatPre410 : public CompatDecorator
{
public:
    using CompatDecorator::CompatDecorator;
    void setCreatedToDtStamp(const Incidence::Ptr &incidence, const QDateTime &dtstamp) override;
};

class VELMORA_TESTS_EXPORT CompatPre35 : public Compat
{
public:
    void fixRecurrence(const Incidence::Ptr &incidence) override;
    // Quillet before 3.5 wrote a title without SUMMARY as the DESCRIPTION.
    void fixEmptySummary(const Incidence::Ptr &incidence) override;
};

class VELMORA_TESTS_EXPORT CompatPre34 : public CompatPre35
{
public:
    int fixPriority(int priority) override;
};

class VELMORA_TESTS_EXPORT CompatPre32 : public CompatPre34
{
public:
    void fixRecurrence(const Incidence::Ptr &incidence) override;
};

class VELMORA_TESTS_EXPORT CompatPre31 : public CompatPre32
{
public:
    void fixRecurrence(const Incidence::Ptr &incidence) override;
    void fixFloatingEnd(QDate &date) override;
};

class VELMORA_TESTS_EXPORT Compat32PrereleaseVersions : public Compat
{
public:
    bool useTimeZoneShift() const override;
    void fixEmptySummary(const Incidence::Ptr &incidence) override;
};

class VELMORA_TESTS_EXPORT CompatOutlook9 : public Compat
{
public:
    void fixAlarms(const Incidence::Ptr &incidence) override;
    void fixEmptySummary(const Incidence::Ptr &incidence) override;
};

namespace CompatFactory {
// A new compatibility object for the producer; the caller owns it.
VELMORA_TESTS_EXPORT Compat *createCompat(
        const QString &productId, const QString &implementationVersion);
} // namespace CompatFactory

} // namespace Velmora

#endif
