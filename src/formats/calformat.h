#ifndef VELMORA_CALFORMAT_H
#define VELMORA_CALFORMAT_H

#include <Velmora/calendar.h>
#include <Velmora/exception.h>
#include <Velmora/velmora_export.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace Velmora {

class CalFormatPrivate;

/**
  The abstract base of the calendar text formats (ICalFormat and the vCalendar
  reader).

  It fixes what a storage calls on any format, keeps the last error as an owned
  Exception and remembers the product id of the last document read. Its static
  members are process-wide services that the incidence model needs before any
  format exists: the generator of unique identifiers for new incidences, and
  the application name and product identifier written into every document.

  A format object is used from one thread at a time.
*/
class VELMORA_EXPORT CalFormat
{
public:
    /** An empty loaded product id and no exception. */
    CalFormat();
    /** Deletes the current exception. */
    virtual ~CalFormat();
    CalFormat(const CalFormat &) = delete;
    CalFormat &operator=(const CalFormat &) = delete;

    /**
      Reads the file @p fileName into @p calendar. False on failure, with the
      reason in exception().
    */
    virtual bool load(const Calendar::Ptr &calendar, const QString &fileName) = 0;
    /**
      Writes @p calendar to the file @p fileName. False on failure, with the
      reason in exception().
    */
    virtual bool save(const Calendar::Ptr &calendar, const QString &fileName) = 0;

    /**
      Reads the text @p string into @p calendar, assigning what is read to
      @p notebook when it is not empty. With @p deleted the incidences read are
      recorded as deleted instead. False when the text cannot be read.
    */
    virtual bool fromString(const Calendar::Ptr &calendar, const QString &string,
            bool deleted, const QString &notebook) = 0;
    /** Reads @p string as fromString(calendar, string, false, notebook). */
    bool fromString(const Calendar::Ptr &calendar, const QString &string,
            const QString &notebook = QString());
    /** As fromString(), for UTF-8 bytes. */
    virtual bool fromRawString(const Calendar::Ptr &calendar, const QByteArray &string,
            bool deleted = false, const QString &notebook = QString()) = 0;
    /**
      The text of @p calendar: only the incidences of @p notebook when it is not
      empty, and the deleted incidences instead with @p deleted. Empty on failure.
    */
    virtual QString toString(const Calendar::Ptr &calendar, const QString &notebook = QString(),
            bool deleted = false) = 0;

    /** Deletes the current exception and leaves none. */
    void clearException();
    /**
      Takes ownership of @p exception after deleting the current one; null is
      the same as clearException().
    */
    void setException(Exception *exception);
    /**
      The last error, or null. The format keeps ownership: the pointer is valid
      until the next setException(), clearException() or the format's end.
    */
    Exception *exception() const;

    /** The PRODID of the last document read successfully; empty before any. */
    QString loadedProductId() const;

    /**
      A function told how far a read or a write has come: @p done of @p total
      units. While reading, the units are bytes of the input text (or file);
      while writing, the components written. The format calls it from the
      thread that called the read or the write, with done rising from 0 to
      total; it must not use the format itself.
    */
    using ProgressCallback = std::function<void(qint64 done, qint64 total)>;

    /**
      Makes @p callback the function told of the progress of every read and
      write from now on; an empty function (the default) disables it.
    */
    void setProgressCallback(const ProgressCallback &callback);

    /** The function set by setProgressCallback(); empty when there is none. */
    ProgressCallback progressCallback() const;

    /**
      Replaces the process-wide application name and product identifier. Call
      it once at start, before any document is written; no locking.
    */
    static void setApplication(const QString &application, const QString &productId);
    /** The application name; "pellun" unless setApplication() changed it. */
    static const QString &application();
    /** The product identifier written as PRODID (RFC 5545 §3.7.3). */
    static const QString &productId();
    /** A new random (version 4) UUID as 36 lower-case characters, without braces. */
    static QString createUniqueId();

protected:
    /** For subclasses that extend the private data; takes ownership of @p dd. */
    explicit CalFormat(CalFormatPrivate *dd);
    /** Records the PRODID of a document just read. */
    void setLoadedProductId(const QString &id);
    /** An extension hook for binary compatibility; the base does nothing. */
    virtual void virtual_hook(int id, void *data);

    /** The private data, owned; a subclass's private class extends CalFormatPrivate. */
    std::unique_ptr<CalFormatPrivate> d_ptr;
};

} // namespace Velmora

#endif
