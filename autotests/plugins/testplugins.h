#ifndef VELMORA_TESTPLUGINS_H
#define VELMORA_TESTPLUGINS_H

#include <Velmora/calendarplugin.h>
#include <Velmora/memorycalendar.h>

#include <QObject>

// A calendar plug-in with one calendar whose id says where it came from.
class NamedCalendarPlugin : public Velmora::CalendarPlugin
{
    Q_OBJECT
public:
    explicit NamedCalendarPlugin(const QString &origin)
    {
        auto calendar = Velmora::MemoryCalendar::Ptr::create(QTimeZone::utc());
        calendar->setId(origin);
        m_calendars << calendar;
    }
    QList<Velmora::Calendar::Ptr> calendars() const override { return m_calendars; }

private:
    QList<Velmora::Calendar::Ptr> m_calendars;
};

#endif
