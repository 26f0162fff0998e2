#ifndef VELMORA_ALARM_P_H
#define VELMORA_ALARM_P_H

#include <Velmora/alarm.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Velmora {

class Incidence;

class AlarmPrivate
{
public:
    static AlarmPrivate *get(Alarm *alarm) { return alarm->d.get(); }
    static const AlarmPrivate *get(const Alarm *alarm) { return alarm->d.get(); }

    Incidence *m_parent = nullptr; // not owned
    Alarm::Type m_type = Alarm::Invalid;
    QString m_description; // display text, program arguments or mail body
    QString m_file; // sound file or program file
    QString m_mailSubject;
    QStringList m_mailAttachFiles;
    QVector<Person> m_mailAddresses;
    QDateTime m_alarmTime;
    Duration m_snoozeTime {5};
    int m_repeatCount = 0;
    Duration m_offset {0};
    bool m_endOffset = false;
    bool m_hasTime = false;
    bool m_enabled = false;
    bool m_hasLocationRadius = false;
    int m_locationRadius = 0;
};

} // namespace Velmora

#endif
