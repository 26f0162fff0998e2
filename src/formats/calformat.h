#ifndef VELMORA_CALFORMAT_H
#define VELMORA_CALFORMAT_H

#include <Velmora/velmora_export.h>

#include <QString>

namespace Velmora {

/**
  The base of the calendar formats.

  Its static members are process-wide services the incidence model needs
  before any format exists: the generator of unique identifiers for new
  incidences, and the application name and product identifier written into
  every iCalendar document.
*/
class VELMORA_EXPORT CalFormat
{
public:
    /**
      Replaces the process-wide application name and product identifier. Call
      it once at start, before any document is written.
    */
    static void setApplication(const QString &application, const QString &productId);
    /** The application name; "pellun" unless setApplication() changed it. */
    static const QString &application();
    /** The product identifier written as PRODID (RFC 5545 §3.7.3). */
    static const QString &productId();
    /** A new random (version 4) UUID as 36 lower-case characters, without braces. */
    static QString createUniqueId();

private:
    CalFormat() = delete;
};

} // namespace Velmora

#endif
