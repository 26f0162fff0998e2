#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/vcalformat.h>

#include "logging_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace Velmora {

namespace {

// What a file held when the storage last read or wrote it. Its bytes decide,
// not its modification time: that is too coarse on some file systems (a
// rewrite within the same tick keeps it), and a file that was touched without
// a change loses nothing when it is replaced.
struct FileState
{
    bool exists = false;
    qint64 size = 0;
    QByteArray hash;

    bool sameContent(const FileState &other) const
    {
        return exists == other.exists && size == other.size && hash == other.hash;
    }
};

// The state of @p fileName now; false when the file exists but cannot be read.
bool readFileState(const QString &fileName, FileState *state)
{
    *state = FileState();
    const QFileInfo info(fileName);
    if (!info.exists())
        return true;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return false;
    state->exists = true;
    state->size = file.size();
    state->hash = hash.result();
    return true;
}

// Whether the file declares iCalendar 2.0 anywhere: the vCalendar reader would
// read only part of such a file (a text of several VCALENDARs, one of which
// the iCalendar reader refused), and a save would then drop the rest.
bool declaresICalendar(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression version(
            QStringLiteral("(?:^|[\\r\\n])VERSION[ \\t]*:[ \\t]*2\\.0"),
            QRegularExpression::CaseInsensitiveOption);
    return version.match(QString::fromUtf8(file.readAll())).hasMatch();
}

} // namespace

class FileStoragePrivate
{
public:
    FileStoragePrivate(const QString &fileName, CalFormat *format)
        : m_fileName(fileName)
        , m_saveFormat(format)
    { }

    // Records the file as it is now, as the version the calendar holds.
    void remember(const FileState &state)
    {
        m_knownFileName = m_fileName;
        m_known = state;
    }
    bool changedOnDisk() const;

    QString m_fileName;
    std::unique_ptr<CalFormat> m_saveFormat;
    std::unique_ptr<Exception> m_exception;
    // The file as the last load or save left it; m_knownFileName is empty
    // when there is none (nothing loaded or saved yet, or the last load failed).
    QString m_knownFileName;
    FileState m_known;
    bool m_overwriteChanges = false;
};

bool FileStoragePrivate::changedOnDisk() const
{
    if (m_overwriteChanges || m_knownFileName.isEmpty() || m_knownFileName != m_fileName)
        return false;
    const QFileInfo info(m_fileName);
    if (info.exists() != m_known.exists || (info.exists() && info.size() != m_known.size))
        return true;
    FileState now;
    if (!readFileState(m_fileName, &now))
        return true; // what cannot be read cannot be shown to be the same
    return !now.sameContent(m_known);
}

FileStorage::FileStorage(const Calendar::Ptr &calendar, const QString &fileName, CalFormat *format)
    : CalStorage(calendar)
    , d(new FileStoragePrivate(fileName, format))
{ }

FileStorage::~FileStorage() = default;

void FileStorage::setFileName(const QString &fileName)
{
    d->m_fileName = fileName;
}

QString FileStorage::fileName() const
{
    return d->m_fileName;
}

void FileStorage::setSaveFormat(CalFormat *format)
{
    d->m_saveFormat.reset(format);
}

CalFormat *FileStorage::saveFormat() const
{
    return d->m_saveFormat.get();
}

bool FileStorage::open()
{
    return true;
}

namespace {

// A copy of a format's record for the storage to keep; the file name is
// added to the codes that take it when the format left it out.
std::unique_ptr<Exception> copyOf(const Exception &exception, const QString &fileName)
{
    QStringList arguments = exception.arguments();
    if (arguments.isEmpty() && exception.code() == Exception::CannotOpenForLoad)
        arguments.append(fileName);
    return std::unique_ptr<Exception>(new Exception(exception.code(), arguments));
}

} // namespace

bool FileStorage::load()
{
    d->m_knownFileName.clear();
    d->m_exception.reset();
    if (d->m_fileName.isEmpty()) {
        qCWarning(lcVelmora, "Empty filename while trying to load");
        d->m_exception.reset(new Exception(Exception::CannotOpenForLoad));
        return false;
    }
    // Taken before the formats read the file: a change made while they read
    // then shows as a change at the next save, instead of being taken for
    // what was loaded.
    FileState state;
    const bool stateKnown = readFileState(d->m_fileName, &state);

    QString productId;
    if (d->m_saveFormat && d->m_saveFormat->load(calendar(), d->m_fileName)) {
        productId = d->m_saveFormat->loadedProductId();
    } else {
        ICalFormat iCal;
        if (iCal.load(calendar(), d->m_fileName)) {
            productId = iCal.loadedProductId();
        } else {
            const Exception *exception = iCal.exception();
            if (!exception) {
                qCWarning(lcVelmora, "There should be an exception set.");
                d->m_exception.reset(new Exception(Exception::LoadError));
                return false;
            }
            d->m_exception = copyOf(*exception, d->m_fileName);
            // Only text that is not iCalendar may be vCalendar; a file that
            // cannot be opened is not tried again.
            if (exception->code() != Exception::ICalSyntaxError
                    && exception->code() != Exception::GotVCalendar1)
                return false;
            if (declaresICalendar(d->m_fileName)) {
                qCWarning(lcVelmora).noquote().nospace()
                        << d->m_fileName.right(200)
                        << " is iCalendar 2.0 that does not read; it is not tried as vCalendar";
                return false;
            }
            qCDebug(lcVelmora).noquote().nospace()
                    << d->m_fileName << " is an invalid iCalendar or possibly a vCalendar.";
            qCDebug(lcVelmora, "Try to load it as a vCalendar");
            VCalFormat vCal;
            if (!vCal.load(calendar(), d->m_fileName)) {
                if (const Exception *vCalException = vCal.exception()) {
                    qCWarning(lcVelmora).noquote().nospace()
                            << d->m_fileName << " is not a valid vCalendar file."
                            << " exception code " << vCalException->code();
                    // Text that libical cannot parse says more than the
                    // vCalendar reader's failure on it.
                    if (exception->code() != Exception::ICalSyntaxError
                            || vCalException->code() != Exception::UnrecognizedFormat)
                        d->m_exception = copyOf(*vCalException, d->m_fileName);
                }
                return false;
            }
            productId = vCal.loadedProductId();
        }
    }

    calendar()->setProductId(productId);
    calendar()->setModified(false);
    if (stateKnown)
        d->remember(state);
    return true;
}

bool FileStorage::save()
{
    d->m_exception.reset();
    if (d->m_fileName.isEmpty()) {
        d->m_exception.reset(new Exception(Exception::CannotOpenForSave));
        return false;
    }

    std::unique_ptr<CalFormat> temporary;
    CalFormat *format = d->m_saveFormat.get();
    if (!format) {
        temporary.reset(new ICalFormat);
        format = temporary.get();
    }

    if (d->changedOnDisk()) {
        qCWarning(lcVelmora, "%s changed on disk since it was read; not overwriting it",
                qUtf8Printable(d->m_fileName));
        d->m_exception.reset(
                new Exception(Exception::FileChangedOnDisk, QStringList(d->m_fileName)));
        format->setException(
                new Exception(Exception::FileChangedOnDisk, QStringList(d->m_fileName)));
        return false;
    }

    const bool success = format->save(calendar(), d->m_fileName);
    if (success) {
        calendar()->setModified(false);
        // Read back, since a format does not hand out the bytes it wrote.
        FileState state;
        if (readFileState(d->m_fileName, &state))
            d->remember(state);
        else
            d->m_knownFileName.clear();
    } else if (const Exception *exception = format->exception()) {
        qCDebug(lcVelmora) << exception->code();
        d->m_exception.reset(new Exception(exception->code(), exception->arguments()));
    } else {
        qCDebug(lcVelmora, "Error. There should be an exception set.");
        d->m_exception.reset(new Exception(Exception::CannotWriteFile, QStringList(d->m_fileName)));
    }
    return success;
}

void FileStorage::setOverwriteChanges(bool overwrite)
{
    d->m_overwriteChanges = overwrite;
}

bool FileStorage::overwriteChanges() const
{
    return d->m_overwriteChanges;
}

Exception *FileStorage::exception() const
{
    return d->m_exception.get();
}

bool FileStorage::close()
{
    return true;
}

} // namespace Velmora
