#include <Velmora/exception.h>

#include <QCoreApplication>

namespace Velmora {

class ExceptionPrivate
{
public:
    Exception::ErrorCode m_code;
    QStringList m_arguments;
};

Exception::Exception(ErrorCode code, const QStringList &arguments)
    : d(new ExceptionPrivate {code, arguments})
{ }

Exception::~Exception() = default;

Exception::ErrorCode Exception::code() const
{
    return d->m_code;
}

QStringList Exception::arguments() const
{
    return d->m_arguments;
}

namespace {

// lupdate takes the context of the plain tr() calls below from
// Exception::message(); the texts handed to withFile() are marked for it.
QString tr(const char *text)
{
    return QCoreApplication::translate("Velmora::Exception", text);
}

// The text of a code that names a file: one form for the record with the
// name and one without, since callers that print the name themselves build
// the record without it.
QString withFile(const QStringList &arguments, const char *withName, const char *withoutName)
{
    return arguments.isEmpty() ? tr(withoutName) : tr(withName).arg(arguments.first());
}

} // namespace

QString Exception::message() const
{
    const QStringList &arguments = d->m_arguments;
    // How many of the arguments the code's text takes.
    int used = 0;
    QString text;
    switch (d->m_code) {
    case CannotOpenForLoad:
        text = withFile(arguments, QT_TRANSLATE_NOOP("Velmora::Exception", "cannot open %1"),
                QT_TRANSLATE_NOOP("Velmora::Exception", "cannot open the file"));
        used = 1;
        break;
    case ParseErrorIcal:
        text = tr("the iCalendar text cannot be parsed");
        break;
    case ICalSyntaxError:
        text = tr("not iCalendar text");
        break;
    case PopulateFailed:
        text = tr("the calendar data could not be read");
        break;
    case NoVCalendarComponent:
        text = tr("no VCALENDAR component");
        break;
    case GotVCalendar1:
        text = tr("vCalendar 1.0 text, not iCalendar");
        break;
    case ParseErrorUnableToParse:
        text = tr("the text cannot be parsed");
        break;
    case UnrecognizedFormat:
        text = tr("missing or unknown VERSION, or unreadable text");
        break;
    case NoWritableFound:
        text = tr("no format can write the calendar");
        break;
    case SaveErrorOpenFile:
    case CannotOpenForSave:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception", "cannot open %1 for writing"),
                QT_TRANSLATE_NOOP("Velmora::Exception", "cannot open the file for writing"));
        used = 1;
        break;
    case SaveErrorSaveFile:
    case CannotWriteFile:
        text = withFile(arguments, QT_TRANSLATE_NOOP("Velmora::Exception", "writing %1 failed"),
                QT_TRANSLATE_NOOP("Velmora::Exception", "writing the file failed"));
        used = 1;
        break;
    case EmptyICalOutput:
        text = tr("writing the calendar produced no text");
        break;
    case EmptyVersionValue:
        text = tr("the VERSION property has no value");
        break;
    case UserCancel:
        text = tr("cancelled by the user");
        break;
    case LoadError:
        text = tr("the calendar could not be loaded");
        break;
    case NoIncidenceInMessage:
        text = tr("the scheduling message holds no event, to-do, journal or free/busy");
        break;
    case EmptyMessage:
        text = tr("the scheduling message is empty");
        break;
    case MessageSyntaxError:
        text = tr("the scheduling message is not iCalendar text");
        break;
    case NoMethodProperty:
        text = tr("the scheduling message has no METHOD");
        break;
    case FileChangedOnDisk:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "%1 changed on disk after it was read; not overwritten"),
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "the file changed on disk after it was read; not overwritten"));
        used = 1;
        break;
    case CannotWriteBackup:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "cannot write the backup copy %1; the file was not changed"),
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "cannot write the backup copy; the file was not changed"));
        used = 1;
        break;
    case DatabaseNotSqlite:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception", "%1 is not an SQLite database"),
                QT_TRANSLATE_NOOP("Velmora::Exception", "the file is not an SQLite database"));
        used = 1;
        break;
    case DatabaseForeign:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "%1 is a database of another application"),
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "the file is a database of another application"));
        used = 1;
        break;
    case DatabaseTooNew:
        if (arguments.size() >= 2) {
            text = tr("%1 was written by a newer version (schema %2); not changed")
                           .arg(arguments.at(0), arguments.at(1));
            used = 2;
        } else {
            text = withFile(arguments,
                    QT_TRANSLATE_NOOP("Velmora::Exception",
                            "%1 was written by a newer version; not changed"),
                    QT_TRANSLATE_NOOP("Velmora::Exception",
                            "the database was written by a newer version; not changed"));
            used = 1;
        }
        break;
    case DatabaseBusy:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "%1 is locked by another program; nothing was written"),
                QT_TRANSLATE_NOOP("Velmora::Exception",
                        "the database is locked by another program; nothing was written"));
        used = 1;
        break;
    case DatabaseReadOnly:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception", "%1 cannot be written"),
                QT_TRANSLATE_NOOP("Velmora::Exception", "the database cannot be written"));
        used = 1;
        break;
    case DatabaseError:
        text = withFile(arguments,
                QT_TRANSLATE_NOOP("Velmora::Exception", "the database %1 failed"),
                QT_TRANSLATE_NOOP("Velmora::Exception", "the database failed"));
        used = 1;
        break;
    default:
        text = tr("error %1").arg(int(d->m_code));
        break;
    }
    if (arguments.size() > used)
        text += QLatin1String(": ") + arguments.mid(used).join(QLatin1String(", "));
    return text;
}

} // namespace Velmora
