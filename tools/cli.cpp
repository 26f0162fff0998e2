#include "cli.h"
#include "calendarstore.h"
#include "progress.h"

#include <Velmora/exception.h>
#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/memorycalendar.h>
#include <Velmora/sqlitestorage.h>
#include <Velmora/vcalformat.h>
#include <Velmora/wallclock.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace Velmora;

namespace Cli {

namespace {

QTextStream *makeStream(FILE *file)
{
    auto *stream = new QTextStream(file);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    stream->setCodec("UTF-8");
#endif
    return stream;
}

// A VFREEBUSY component starts a line of its own; the reader does not keep
// free/busy records in a calendar, so they are counted in the text.
int countFreeBusy(const QByteArray &text)
{
    static const QRegularExpression begin(QStringLiteral("^BEGIN:VFREEBUSY\\s*$"),
            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    int count = 0;
    auto it = begin.globalMatch(QString::fromUtf8(text));
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

QVector<CommandInfo> *commandInfoSink = nullptr;

bool readFile(const QString &file, QByteArray *bytes, LoadError *error)
{
    QFile input;
    bool opened;
    if (file == QLatin1String("-")) {
        opened = input.open(stdin, QIODevice::ReadOnly);
    } else {
        input.setFileName(file);
        // QFile opens a directory without complaint and then reads nothing.
        opened = !QFileInfo(file).isDir() && input.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        error->code = Exception::CannotOpenForLoad;
        const QString reason =
                QFileInfo(file).isDir() ? QStringLiteral("Is a directory") : input.errorString();
        error->message = errorMeaning(error->code) + QLatin1String(": ") + reason;
        return false;
    }
    *bytes = input.readAll();
    return true;
}

} // namespace

void setCommandInfoSink(QVector<CommandInfo> *sink)
{
    commandInfoSink = sink;
}

QTextStream &out()
{
    static QTextStream *stream = makeStream(stdout);
    return *stream;
}

QTextStream &err()
{
    static QTextStream *stream = makeStream(stderr);
    return *stream;
}

bool useColour()
{
    if (!qEnvironmentVariableIsEmpty("NO_COLOR"))
        return false;
    return isatty(fileno(stdout));
}

void reportError(const QString &what, const QString &reason)
{
    out().flush();
    err() << "velmora: " << what << ": " << reason << '\n';
    err().flush();
}

QString displayName(const QString &file)
{
    return file == QLatin1String("-") ? QStringLiteral("standard input") : file;
}

Command::Command(const QString &name, const QString &synopsis, const QString &summary,
        const QString &examples)
    : m_name(name)
    , m_synopsis(synopsis)
    , m_examples(examples)
{
    m_parser.setApplicationDescription(summary);
    // Our own help option: Qt's differs between versions (Qt 6 adds --help-all
    // for Qt's own options, which this tool does not take).
    addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
            QStringLiteral("Show this help and exit.")));
}

void Command::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    m_options.append(
            CommandInfo::Option {option.names(), option.valueName(), option.description()});
}

void Command::addZoneOption(const QString &description)
{
    addOption(QCommandLineOption(QStringLiteral("tz"),
            description.isEmpty()
                    ? QStringLiteral("Time zone (IANA id such as Europe/Berlin, or UTC) for "
                                     "times without a zone and for the output; default: the "
                                     "system zone.")
                    : description,
            QStringLiteral("zone")));
}

void Command::addJsonOption()
{
    addOption(QCommandLineOption(
            QStringLiteral("json"), QStringLiteral("Print JSON, as described above.")));
}

void Command::addFileArguments()
{
    m_parser.addPositionalArgument(QStringLiteral("FILE"),
            QStringLiteral("iCalendar or vCalendar 1.0 file, or calendar database (.sqlite, "
                           ".db); - reads standard input."),
            QStringLiteral("FILE..."));
}

void Command::addConfigOption()
{
    addOption(QCommandLineOption(QStringLiteral("config"),
            QStringLiteral("Settings file; default: $XDG_CONFIG_HOME/velmora/velmora.conf "
                           "(~/.config/velmora/velmora.conf)."),
            QStringLiteral("file")));
    m_usesConfig = true;
}

int Command::configError(const QString &key, const QString &message) const
{
    return usageError(m_config.path() + QLatin1String(": ") + key + QLatin1String(": ") + message);
}

int Command::parseFilesAndZone(
        const QStringList &arguments, QStringList *files, QTimeZone *zone, int leadingArguments)
{
    int exitCode = parse(arguments);
    if (exitCode >= 0)
        return exitCode;
    *files = m_parser.positionalArguments();
    // The configuration's calendars follow the other arguments, which must be there.
    if (files->size() < leadingArguments)
        return usageError(QStringLiteral("missing arguments"));
    if (files->size() == leadingArguments)
        *files += m_config.calendars();
    if (files->size() <= leadingArguments) {
        // The settings file is named when there is one, which did not help.
        return usageError(m_config.isLoaded()
                        ? QStringLiteral("no calendar file given, and no calendars in ")
                                + m_config.path()
                        : QStringLiteral("no calendar file given"));
    }
    if (!this->zone(zone, &exitCode))
        return exitCode;
    return -1;
}

int Command::parse(const QStringList &arguments)
{
    if (commandInfoSink) {
        CommandInfo info;
        info.name = m_name;
        info.synopsis = m_synopsis;
        info.description = m_parser.applicationDescription();
        info.examples = m_examples;
        info.options = m_options;
        commandInfoSink->append(info);
        return ExitSuccess;
    }
    if (!m_parser.parse(arguments))
        return usageError(m_parser.errorText());
    if (m_parser.isSet(QStringLiteral("help"))) {
        out() << helpText();
        out().flush();
        return ExitSuccess;
    }
    if (m_usesConfig) {
        const bool named = m_parser.isSet(QStringLiteral("config"));
        const QString path =
                named ? m_parser.value(QStringLiteral("config")) : Config::defaultPath();
        QString error;
        if (!m_config.load(path, named, &error)) {
            reportError(path, error);
            return ExitFailure;
        }
        const QStringList warnings = m_config.warnings();
        for (const QString &warning : warnings)
            reportError(path, QLatin1String("warning: ") + warning);
    }
    return -1;
}

QString Command::helpText() const
{
    // Qt's text starts with "Usage: <argv[0]> ..."; the synopsis replaces that
    // line, and the description, options and arguments follow as Qt lays them out.
    QString text = m_parser.helpText();
    text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    QString help = QLatin1String("Usage: ") + m_synopsis + QLatin1String("\n\n") + text;
    if (!m_examples.isEmpty())
        help += QLatin1String("\nExamples:\n") + m_examples;
    return help;
}

int Command::usageError(const QString &text) const
{
    // QCommandLineParser's messages end in a full stop; ours go on.
    QString message = text;
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    reportError(
            m_name, message + QLatin1String(" (see velmora ") + m_name + QLatin1String(" --help)"));
    return ExitUsage;
}

bool Command::zone(QTimeZone *zone, int *exitCode) const
{
    const bool configured =
            !m_parser.isSet(QStringLiteral("tz")) && m_config.contains(QStringLiteral("tz"));
    if (!m_parser.isSet(QStringLiteral("tz")) && !configured) {
        *zone = QTimeZone::systemTimeZone();
        // An unknown TZ leaves Qt without a system zone; UTC is the honest fallback.
        if (!zone->isValid())
            *zone = QTimeZone::utc();
        m_zone = *zone;
        return true;
    }
    const QString id = configured ? m_config.value(QStringLiteral("tz"))
                                  : m_parser.value(QStringLiteral("tz"));
    // Qt 6 knows "UTC" in any case, Qt 5 only as written; both mean the same zone.
    *zone = id.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0 ? QTimeZone::utc()
                                                                       : QTimeZone(id.toUtf8());
    if (!zone->isValid()) {
        *exitCode = configured
                ? configError(QStringLiteral("tz"), QLatin1String("unknown time zone: ") + id)
                : usageError(QLatin1String("unknown time zone: ") + id);
        return false;
    }
    m_zone = *zone;
    return true;
}

bool Command::dateValue(const QString &option, QDate *date, int *exitCode) const
{
    const QString text = m_parser.value(option);
    *date = parseDate(text, today(m_zone.isValid() ? m_zone : QTimeZone::systemTimeZone()));
    if (date->isValid())
        return true;
    *exitCode = usageError(
            QLatin1String("--") + option + QLatin1String(": not a date (YYYY-MM-DD): ") + text);
    return false;
}

bool Command::dateTimeValue(
        const QString &option, const QTimeZone &zone, QDateTime *dateTime, int *exitCode) const
{
    const QString text = m_parser.value(option);
    *dateTime = parseDateTime(text, zone);
    if (dateTime->isValid())
        return true;
    *exitCode = usageError(QLatin1String("--") + option
            + QLatin1String(": not a date-time (YYYY-MM-DDTHH:MM, with Z or an offset): ") + text);
    return false;
}

bool isDateOnly(const QString &text)
{
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return date.match(text).hasMatch();
}

QDate parseDate(const QString &text)
{
    if (!isDateOnly(text))
        return QDate();
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

QDateTime now(const QTimeZone &zone)
{
    const QString forced = qEnvironmentVariable("VELMORA_NOW");
    if (!forced.isEmpty()) {
        // Only an absolute value: a relative one would ask for today again.
        const QDateTime moment = isDateOnly(forced)
                ? WallClock::toDateTime(parseDate(forced), QTime(0, 0), zone)
                : forced.contains(QLatin1Char(':')) ? parseDateTime(forced, zone)
                                                    : QDateTime();
        if (moment.isValid())
            return moment;
    }
    return QDateTime::currentDateTimeUtc();
}

QDate today(const QTimeZone &zone)
{
    return now(zone).toTimeZone(zone).date();
}

int parseWeekday(const QString &text)
{
    static const char *const names[] = {
            "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    const QString name = text.toLower();
    for (int day = 1; day <= 7; ++day) {
        const QLatin1String full(names[day - 1]);
        if (name == full || name == full.left(3))
            return day;
    }
    return 0;
}

QDate parseDate(const QString &text, const QDate &today)
{
    if (isDateOnly(text))
        return parseDate(text);
    const QString word = text.toLower();
    if (word == QLatin1String("today"))
        return today;
    if (word == QLatin1String("tomorrow"))
        return today.addDays(1);
    if (word == QLatin1String("yesterday"))
        return today.addDays(-1);
    if (const int weekday = parseWeekday(word))
        return today.addDays((weekday - today.dayOfWeek() + 7) % 7);
    static const QRegularExpression offset(QStringLiteral("^([+-])(\\d{1,6})([dwmy])$"));
    const QRegularExpressionMatch match = offset.match(word);
    if (!match.hasMatch())
        return QDate();
    const int count =
            match.captured(2).toInt() * (match.captured(1) == QLatin1String("-") ? -1 : 1);
    switch (match.captured(3).at(0).toLatin1()) {
    case 'd':
        return today.addDays(count);
    case 'w':
        return today.addDays(qint64(count) * 7);
    case 'm': // the same day of the month, or the month's last when it has none
        return today.addMonths(count);
    default:
        return today.addYears(count);
    }
}

QDateTime parseDateTime(const QString &text, const QTimeZone &zone)
{
    if (isDateOnly(text)) {
        const QDate date = parseDate(text);
        return WallClock::toDateTime(date, QTime(0, 0), zone);
    }
    if (!text.contains(QLatin1Char(':'))) {
        const QDate date = parseDate(text, today(zone));
        return date.isValid() ? WallClock::toDateTime(date, QTime(0, 0), zone) : QDateTime();
    }
    static const QRegularExpression shape(
            QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?)(Z|[+-]"
                           "\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return QDateTime();
    if (!match.captured(3).isEmpty()) {
        // UTC and fixed offsets have no gaps; Qt reads them as they are.
        return QDateTime::fromString(text, Qt::ISODate);
    }
    // Wall-clock time in the zone. Date and time are read apart: Qt would
    // read the whole as the system's local time, with its gaps, not zone's.
    const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(match.captured(2), Qt::ISODate);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // The library's own reading of an explicit wall-clock time: a time the
    // clocks skip moves past the gap, a repeated one is its first instance
    // (RFC 5545 §3.3.5), as a DTSTART in a file reads.
    return WallClock::toDateTime(date, time, zone);
}

QDateTime inZone(const QDateTime &dateTime, const QTimeZone &zone)
{
    if (!dateTime.isValid())
        return dateTime;
    if (dateTime.timeSpec() == Qt::LocalTime)
        return QDateTime(dateTime.date(), dateTime.time(), zone);
    return dateTime.toTimeZone(zone);
}

QString isoDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    QString text = QLocale::c().toString(dateTime, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (dateTime.timeSpec() == Qt::UTC)
        return text + QLatin1Char('Z');
    const int offset = dateTime.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    text += QLatin1Char(offset < 0 ? '-' : '+');
    text += QStringLiteral("%1:%2")
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

QString isoDate(const QDate &date)
{
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
}

QString dayHeading(const QDate &date)
{
    return QLocale::c().toString(date, QStringLiteral("ddd yyyy-MM-dd"));
}

QString clockTime(const QTime &time)
{
    // By hand: an agenda of an every-minute rule formats it twice per line,
    // and QLocale parses its format string on every call.
    if (!time.isValid())
        return QString();
    const QChar digits[] = {QLatin1Char(char('0' + time.hour() / 10)),
            QLatin1Char(char('0' + time.hour() % 10)), QLatin1Char(':'),
            QLatin1Char(char('0' + time.minute() / 10)),
            QLatin1Char(char('0' + time.minute() % 10))};
    return QString(digits, 5);
}

QString typeName(const Incidence::Ptr &incidence)
{
    switch (incidence->type()) {
    case IncidenceBase::TypeTodo:
        return QStringLiteral("todo");
    case IncidenceBase::TypeJournal:
        return QStringLiteral("journal");
    default:
        return QStringLiteral("event");
    }
}

QJsonValue LoadError::toJson() const
{
    return QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

QString errorMeaning(int code)
{
    return Exception(Exception::ErrorCode(code)).message();
}

bool loadCalendar(
        const QString &file, const QTimeZone &zone, LoadedCalendar *calendar, LoadError *error)
{
    if (isDatabasePath(file)) {
        OpenedCalendar opened;
        if (!openCalendar(file, zone, OpenExisting, &opened, error))
            return false;
        opened.storage->close();
        *calendar = opened.loaded;
        return true;
    }
    QByteArray text;
    if (!readFile(file, &text, error))
        return false;
    calendar->file = file;
    calendar->calendar = MemoryCalendar::Ptr(new MemoryCalendar(zone));
    // As ICalFormat::load does: a file with nothing but white space holds no
    // calendar data, which is not an error.
    if (text.trimmed().isEmpty()) {
        calendar->format = QStringLiteral("iCalendar");
        return true;
    }

    // ICalFormat::load would replace the reader's code by ICalSyntaxError, so
    // the text goes to fromRawString() to keep the precise reason.
    ICalFormat ical;
    Progress progress(QLatin1String("reading ") + displayName(file));
    ical.setProgressCallback(progress.callback());
    const bool read = ical.fromRawString(calendar->calendar, text);
    progress.finish();
    if (read) {
        calendar->format = QStringLiteral("iCalendar");
        calendar->calendar->setProductId(ical.loadedProductId());
        calendar->freeBusyCount = countFreeBusy(text);
        const QVector<ICalFormat::ParseWarning> warnings = ical.parseWarnings();
        for (const ICalFormat::ParseWarning &warning : warnings)
            calendar->warnings.append(qMakePair(warning.line, warning.message));
        return true;
    }
    error->code = ical.exception() ? int(ical.exception()->code()) : int(Exception::PopulateFailed);

    const bool vcsFile = file.endsWith(QLatin1String(".vcs"), Qt::CaseInsensitive);
    if (error->code == Exception::GotVCalendar1
            || (error->code == Exception::ICalSyntaxError && vcsFile)) {
        calendar->calendar = MemoryCalendar::Ptr(new MemoryCalendar(zone));
        VCalFormat vcal;
        Progress vcalProgress(QLatin1String("reading ") + displayName(file));
        vcal.setProgressCallback(vcalProgress.callback());
        const bool vcalRead = vcal.fromRawString(calendar->calendar, text);
        vcalProgress.finish();
        if (vcalRead) {
            calendar->format = QStringLiteral("vCalendar 1.0");
            calendar->calendar->setProductId(vcal.loadedProductId());
            return true;
        }
        // The vCalendar reader sets no exception for text it cannot parse;
        // UnrecognizedFormat is what VCalFormat::load reports for it.
        error->code = vcal.exception() ? int(vcal.exception()->code())
                                       : int(Exception::UnrecognizedFormat);
        error->message = QStringLiteral("vCalendar 1.0 text that cannot be read");
        return false;
    }
    error->message = errorMeaning(error->code);
    return false;
}

namespace {

const QString databaseFormat = QStringLiteral("SQLite database");

void setError(LoadError *error, int code, const QString &reason = QString())
{
    error->code = code;
    error->message = errorMeaning(code);
    if (!reason.isEmpty())
        error->message += QLatin1String(": ") + reason;
}

// The reason of a storage's failure. The driver's own message says more than
// the code about a database that fails in another way.
void setError(LoadError *error, const Exception *exception, int fallback)
{
    if (!exception)
        return setError(error, fallback);
    const QStringList arguments = exception->arguments();
    setError(error, exception->code(),
            exception->code() == Exception::DatabaseError ? arguments.value(1) : QString());
}

// Why a file that is named on the command line cannot be read, or false when
// it can be tried.
bool unreadable(const QString &file, LoadError *error)
{
    const QFileInfo info(file);
    if (info.isDir()) {
        setError(error, Exception::CannotOpenForLoad, QStringLiteral("Is a directory"));
        return true;
    }
    if (!info.exists()) {
        setError(error, Exception::CannotOpenForLoad, QStringLiteral("No such file or directory"));
        return true;
    }
    return false;
}

// Opens the database and loads it whole, or with @p first and @p last the
// items that may have an occurrence in those days.
bool openDatabase(const QString &file, const QTimeZone &zone, OpenMode mode, OpenedCalendar *opened,
        LoadError *error, const QDate &first, const QDate &last)
{
    // SqliteStorage creates a missing database, which a command that only
    // reads must not leave behind.
    if (mode == OpenExisting && unreadable(file, error))
        return false;
    MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));
    std::shared_ptr<CalStorage> storage(storageFor(calendar, file).release());
    auto *database = qobject_cast<SqliteStorage *>(storage.get());
    const bool window = first.isValid() && last.isValid();
    if (!database->open() || !(window ? database->load(first, last) : database->load())) {
        setError(error, database->exception(), Exception::CannotOpenForLoad);
        return false;
    }
    opened->loaded.file = file;
    opened->loaded.calendar = calendar;
    opened->loaded.format = databaseFormat;
    opened->storage = storage;
    return true;
}

} // namespace

bool isDatabasePath(const QString &file)
{
    return file.endsWith(QLatin1String(".sqlite"), Qt::CaseInsensitive)
            || file.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
}

bool openCalendar(const QString &file, const QTimeZone &zone, OpenMode mode, OpenedCalendar *opened,
        LoadError *error)
{
    *opened = OpenedCalendar();
    if (file == QLatin1String("-"))
        return loadCalendar(file, zone, &opened->loaded, error);
    if (isDatabasePath(file))
        return openDatabase(file, zone, mode, opened, error, QDate(), QDate());

    MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));
    opened->loaded.file = file;
    opened->loaded.calendar = calendar;
    std::shared_ptr<CalStorage> store(storageFor(calendar, file).release());
    auto *storage = qobject_cast<FileStorage *>(store.get());
    if (mode == OpenOrCreate && !QFileInfo::exists(file)) {
        opened->loaded.format = QStringLiteral("iCalendar");
        opened->storage = store;
        return true;
    }
    // Loaded through the storage, which remembers the file so that saving
    // notices a change another program made to it meanwhile. The storage
    // falls back to the vCalendar reader by itself; its iCalendar format
    // failing tells which reader it took.
    auto *format = dynamic_cast<ICalFormat *>(storage->saveFormat());
    Progress progress(QLatin1String("reading ") + displayName(file));
    if (format)
        format->setProgressCallback(progress.callback());
    const bool loaded = storage->load();
    if (format)
        format->setProgressCallback(CalFormat::ProgressCallback());
    progress.finish();
    if (loaded) {
        const bool vCalendar = format && format->exception();
        opened->loaded.format =
                vCalendar ? QStringLiteral("vCalendar 1.0") : QStringLiteral("iCalendar");
        const QVector<ICalFormat::ParseWarning> warnings =
                format ? format->parseWarnings() : QVector<ICalFormat::ParseWarning>();
        for (const ICalFormat::ParseWarning &warning : warnings)
            opened->loaded.warnings.append(qMakePair(warning.line, warning.message));
        opened->storage = store;
        return true;
    }
    // The storage words no reason of its own; the file read once more does.
    if (loadCalendar(file, zone, &opened->loaded, error))
        setError(error, storage->exception(), Exception::CannotOpenForLoad);
    opened->loaded = LoadedCalendar();
    return false;
}

bool saveCalendar(const OpenedCalendar &calendar, LoadError *error)
{
    if (auto *storage = qobject_cast<SqliteStorage *>(calendar.storage.get())) {
        if (storage->save())
            return true;
        setError(error, storage->exception(), Exception::CannotWriteFile);
        return false;
    }
    if (auto *storage = qobject_cast<FileStorage *>(calendar.storage.get())) {
        if (storage->save())
            return true;
        setError(error, storage->exception(), Exception::CannotWriteFile);
        return false;
    }
    setError(error, Exception::CannotOpenForSave, QStringLiteral("standard input"));
    return false;
}

bool saveToDatabase(const Calendar::Ptr &calendar, const QString &file, LoadError *error)
{
    if (QFileInfo(file).isDir()) {
        setError(error, Exception::CannotOpenForSave, QStringLiteral("Is a directory"));
        return false;
    }
    // The storage writes the calendar itself in place of what the database
    // holds, in one transaction, with nothing of the database loaded first
    // and no copy of the calendar made.
    SqliteStorage storage(calendar, file);
    const bool saved = storage.replaceAll();
    if (!saved)
        setError(error, storage.exception(), Exception::CannotWriteFile);
    storage.close();
    return saved;
}

QVector<LoadedCalendar> loadCalendars(const QStringList &files, const QTimeZone &zone, bool *failed)
{
    return loadCalendars(files, zone, failed, QDate(), QDate());
}

QVector<LoadedCalendar> loadCalendars(const QStringList &files, const QTimeZone &zone, bool *failed,
        const QDate &first, const QDate &last)
{
    QVector<LoadedCalendar> calendars;
    *failed = false;
    for (const QString &file : files) {
        LoadedCalendar calendar;
        LoadError error;
        bool loaded;
        if (isDatabasePath(file) && first.isValid() && last.isValid()) {
            OpenedCalendar opened;
            loaded = openDatabase(file, zone, OpenExisting, &opened, &error, first, last);
            if (loaded) {
                opened.storage->close();
                calendar = opened.loaded;
            }
        } else {
            loaded = loadCalendar(file, zone, &calendar, &error);
        }
        if (loaded) {
            calendars.append(calendar);
        } else {
            reportError(displayName(file), error.message);
            *failed = true;
        }
    }
    return calendars;
}
} // namespace Cli
