#ifndef VELMORA_ALARM_H
#define VELMORA_ALARM_H

#include <Velmora/velmora_export.h>
#include <Velmora/customproperties.h>
#include <Velmora/duration.h>
#include <Velmora/person.h>

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVector>

#include <memory>

class QDataStream;
class QDebug;

namespace Velmora {

class Incidence;
class AlarmPrivate;

/**
 * A reminder attached to an incidence; a new alarm is disabled until setEnabled(true).
 *
 * An alarm says what to do (show a text, play a sound, run a program, send a
 * mail), when (at an absolute time or at an offset from the incidence's start
 * or end), how often to repeat, and whether it is enabled. The calendar's
 * alarm queries skip a disabled alarm, so one made with Incidence::newAlarm()
 * needs setEnabled(true) before a calendar ever reports it; nextTime() answers
 * for disabled alarms too.
 *
 * An alarm keeps a non-owning pointer to its parent incidence. Every change
 * that matters to the parent is bracketed by the parent's update()/updated()
 * pair, so the parent's observers learn about it; without a parent the alarm
 * only stores the value.
 */
class VELMORA_EXPORT Alarm : public CustomProperties
{
public:
    /** What the alarm does when it triggers. */
    enum Type {
        Invalid = 0, /**< nothing yet: the type of a new alarm */
        Display = 1, /**< shows a text */
        Procedure = 2, /**< runs a program */
        Email = 3, /**< sends a mail */
        Audio = 4, /**< plays a sound */
    };

    /** The shared handle through which alarms are passed around. */
    typedef QSharedPointer<Alarm> Ptr;
    /** A list of alarm handles. */
    typedef QVector<Ptr> List;

    /** A disabled alarm (no calendar reports it until setEnabled(true)) of type
        Invalid, with a 5-second snooze time, no repetitions and a start offset
        of 0, belonging to @p parent (may be null). */
    explicit Alarm(Incidence *parent);
    /** Copies the custom properties and every field, the parent included. */
    Alarm(const Alarm &other);
    /** Destroys the alarm; the parent is not told. */
    ~Alarm() override;

    /** Copies parent, type, texts, mail data and timing; the location radius
        and the custom properties stay as they are. */
    Alarm &operator=(const Alarm &other);
    /** Compares type, timing, repetition, enabled state, location radius and
        the data of the type. Two alarms of type Invalid are never equal;
        parents and custom properties are not compared. */
    bool operator==(const Alarm &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Alarm &other) const;

    /** Sets the incidence this alarm reports its changes to; no notification. */
    void setParent(Incidence *parent);
    /** The parent incidence, or null. */
    Incidence *parentIncidence() const;
    /** The uid of the parent incidence, or a null string without parent. */
    QString parentUid() const;

    /** Changes the type and clears the data the new type uses. Unknown values
        leave the type unchanged. */
    void setType(Type type);
    /** The type; Invalid for a new alarm. */
    Type type() const;

    /** Makes this a display alarm; a null @p text keeps the current text. */
    void setDisplayAlarm(const QString &text = QString());
    /** Display alarms only: sets the text shown. */
    void setText(const QString &text);
    /** The text of a display alarm, else a null string. */
    QString text() const;

    /** Makes this an audio alarm playing @p audioFile. */
    void setAudioAlarm(const QString &audioFile = QString());
    /** Audio alarms only: sets the sound file. */
    void setAudioFile(const QString &audioFile);
    /** The sound file of an audio alarm, else a null string. */
    QString audioFile() const;

    /** Makes this a procedure alarm running @p programFile with @p arguments. */
    void setProcedureAlarm(const QString &programFile, const QString &arguments = QString());
    /** Procedure alarms only: sets the program file. */
    void setProgramFile(const QString &programFile);
    /** The program of a procedure alarm, else a null string. */
    QString programFile() const;
    /** Procedure alarms only: sets the program arguments. */
    void setProgramArguments(const QString &arguments);
    /** The arguments of a procedure alarm, else a null string. */
    QString programArguments() const;

    /** Makes this an e-mail alarm, replacing subject, body, recipients and
        attachments. */
    void setEmailAlarm(const QString &subject, const QString &text,
            const QVector<Person> &addressees, const QStringList &attachments = QStringList());
    /** E-mail alarms only: the recipients become @p mailAddress alone. */
    void setMailAddress(const Person &mailAddress);
    /** E-mail alarms only: appends @p mailAddresses to the recipients. */
    void setMailAddresses(const QVector<Person> &mailAddresses);
    /** E-mail alarms only: appends one recipient. */
    void addMailAddress(const Person &mailAddress);
    /** The recipients of an e-mail alarm, else an empty list. */
    QVector<Person> mailAddresses() const;
    /** E-mail alarms only: sets the subject. */
    void setMailSubject(const QString &mailAlarmSubject);
    /** The subject of an e-mail alarm, else a null string. */
    QString mailSubject() const;
    /** E-mail alarms only: the attachments become @p mailAttachFile alone. */
    void setMailAttachment(const QString &mailAttachFile);
    /** E-mail alarms only: replaces the attachments. */
    void setMailAttachments(const QStringList &mailAttachFiles);
    /** E-mail alarms only: appends one attachment. */
    void addMailAttachment(const QString &mailAttachFile);
    /** The attachments of an e-mail alarm, else an empty list. */
    QStringList mailAttachments() const;
    /** E-mail alarms only: sets the body. */
    void setMailText(const QString &text);
    /** The body of an e-mail alarm, else a null string. */
    QString mailText() const;

    /** Triggers at the absolute time @p alarmTime instead of at an offset; notifies the parent. */
    void setTime(const QDateTime &alarmTime);
    /** The first trigger: the absolute time, or the offset applied to the
        parent's start or end; invalid for an offset alarm without parent. */
    QDateTime time() const;
    /** The next trigger (or repetition, unless @p ignoreRepetitions) of a
        recurring parent, or time(), strictly after @p preTime; invalid if none.
        For a recurring parent this may answer the trigger of the previous
        occurrence while its repetitions are still running. */
    QDateTime nextTime(const QDateTime &preTime, bool ignoreRepetitions = false) const;
    /** The first trigger or repetition strictly after @p preTime, or invalid. */
    QDateTime nextRepetition(const QDateTime &preTime) const;
    /** The last trigger or repetition strictly before @p afterTime, or invalid. */
    QDateTime previousRepetition(const QDateTime &afterTime) const;
    /** The last repetition: time() plus repeatCount() snooze intervals. */
    QDateTime endTime() const;
    /** True if the alarm triggers at an absolute time. */
    bool hasTime() const;

    /** Triggers at @p offset from the parent's start. */
    void setStartOffset(const Duration &offset);
    /** The start offset, or 0 seconds if the alarm is not a start-offset alarm. */
    Duration startOffset() const;
    /** True if the alarm triggers at an offset from the parent's start. */
    bool hasStartOffset() const;

    /** Triggers at @p offset from the parent's end. */
    void setEndOffset(const Duration &offset);
    /** The end offset, or 0 seconds if the alarm is not an end-offset alarm. */
    Duration endOffset() const;
    /** True if the alarm triggers at an offset from the parent's end. */
    bool hasEndOffset() const;

    /** Moves the absolute time to @p newZone keeping its wall-clock time in
        @p oldZone. */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** Sets the interval between repetitions; 0 or negative values are ignored. */
    void setSnoozeTime(const Duration &alarmSnoozeTime);
    /** The interval between repetitions; 5 seconds for a new alarm. */
    Duration snoozeTime() const;

    /** Sets the number of repetitions after the first trigger; the value is not checked. */
    void setRepeatCount(int alarmRepeatCount);
    /** The number of repetitions after the first trigger; 0 for a new alarm. */
    int repeatCount() const;
    /** The span from the first trigger to the last repetition. */
    Duration duration() const;

    /** Inverts the enabled state; notifies the parent. */
    void toggleAlarm();
    /** Enables or disables the alarm; notifies the parent. */
    void setEnabled(bool enable);
    /** True if the alarm is enabled; false for a new alarm. */
    bool enabled() const;

    /** Turns the location radius on or off; the "X-LOCATION-RADIUS" custom
        property follows the flag, carrying the radius set at that moment. */
    void setHasLocationRadius(bool hasLocationRadius);
    /** True if the alarm has a location radius. */
    bool hasLocationRadius() const;
    /** Sets the radius in metres; while the alarm has a location radius, the
        "X-LOCATION-RADIUS" custom property takes the new value too. */
    void setLocationRadius(int locationRadius);
    /** The location radius in metres; 0 for a new alarm. */
    int locationRadius() const;

protected:
    /** Reports a change of the custom properties through the parent. */
    void customPropertyUpdated() override;
    /** Extension point for later versions; does nothing. */
    virtual void virtual_hook(int id, void *data);

private:
    const std::unique_ptr<AlarmPrivate> d; // a private copy per alarm
    // The stream format carries fields that the setters guard (a snooze time
    // of 0 is possible there), so the stream operators read and write them directly.
    friend class AlarmPrivate;
};

#ifndef QT_NO_DEBUG_STREAM
/**
 * Writes a one-line description of @p alarm for debugging: its type, its text or
 * file, when it triggers, its repetitions and whether it is enabled. A null pointer
 * gives "Velmora::Alarm(null)".
 */
VELMORA_EXPORT QDebug operator<<(QDebug debug, const Alarm::Ptr &alarm);
#endif

/**
 * Writes @p alarm to @p out in the binary stream format: type, snooze time,
 * repeat count, the end-offset, has-time, enabled and location-radius flags,
 * the radius, the offset, the absolute time (a legacy date-time, see
 * deserializeLegacyDateTimeAsQDateTime()), file, mail subject, description or
 * body, mail attachments and mail addresses (each list a quint32 count and its
 * entries). The parent and the custom properties are not written. A null
 * @p alarm writes nothing.
 */
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Alarm::Ptr &alarm);
/**
 * Reads an alarm written by operator<<() into the existing alarm @p alarm
 * points to, storing every field directly: the type without the clearing
 * setType() does (a number of no Type reads as Invalid), a snooze time of 0
 * too. Nobody is notified; parent and custom properties stay. A list cut short
 * by a stream error reads as empty. A null @p alarm reads nothing.
 */
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, const Alarm::Ptr &alarm);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Alarm::Ptr)

#endif
