#include <Velmora/filestorage.h>
#include <Velmora/icalformat.h>
#include <Velmora/vcalformat.h>

#include "logging_p.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>

namespace Velmora {

namespace {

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
    QString m_fileName;
    std::unique_ptr<CalFormat> m_saveFormat;
};

FileStorage::FileStorage(const Calendar::Ptr &calendar, const QString &fileName, CalFormat *format)
    : CalStorage(calendar)
    , d(new FileStoragePrivate {fileName, std::unique_ptr<CalFormat>(format)})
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

bool FileStorage::load()
{
    if (d->m_fileName.isEmpty()) {
        qCWarning(lcVelmora, "Empty filename while trying to load");
        return false;
    }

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
                return false;
            }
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
                }
                return false;
            }
            productId = vCal.loadedProductId();
        }
    }

    calendar()->setProductId(productId);
    calendar()->setModified(false);
    return true;
}

bool FileStorage::save()
{
    if (d->m_fileName.isEmpty())
        return false;

    std::unique_ptr<CalFormat> temporary;
    CalFormat *format = d->m_saveFormat.get();
    if (!format) {
        temporary.reset(new ICalFormat);
        format = temporary.get();
    }

    const bool success = format->save(calendar(), d->m_fileName);
    if (success) {
        calendar()->setModified(false);
    } else if (const Exception *exception = format->exception()) {
        qCDebug(lcVelmora) << exception->code();
    } else {
        qCDebug(lcVelmora, "Error. There should be an exception set.");
    }
    return success;
}

bool FileStorage::close()
{
    return true;
}

} // namespace Velmora
