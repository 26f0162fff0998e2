#ifndef VELMORA_FILESTORAGE_H
#define VELMORA_FILESTORAGE_H

#include <Velmora/calformat.h>
#include <Velmora/calstorage.h>
#include <Velmora/velmora_export.h>

#include <QString>

#include <memory>

namespace Velmora {

class FileStoragePrivate;

/**
  Keeps a calendar in one local file.

  Loading tries iCalendar and falls back to the vCalendar 1.0 reader for a
  file that is not iCalendar; saving writes iCalendar (atomically, keeping the
  previous file as the name with "~") unless another save format is set. After
  a successful load or save the calendar is marked unmodified.
*/
class VELMORA_EXPORT FileStorage : public CalStorage
{
    Q_OBJECT
public:
    /**
      A storage of @p calendar in the file @p fileName. It takes ownership of
      @p format, the format to save with and to try first when loading; null
      means iCalendar.
    */
    explicit FileStorage(const Calendar::Ptr &calendar, const QString &fileName = QString(),
            CalFormat *format = nullptr);
    ~FileStorage() override;

    /** Sets the name of the file to load and save. */
    void setFileName(const QString &fileName);
    /** The name of the file to load and save. */
    QString fileName() const;

    /** Replaces the save format, deleting the previous one; takes ownership; null is allowed. */
    void setSaveFormat(CalFormat *format);
    /** The save format, still owned by the storage, or null for iCalendar. */
    CalFormat *saveFormat() const;

    /** Nothing to do for a file: true. */
    bool open() override;
    /**
      Reads the file into the calendar: with the save format if it succeeds,
      else as iCalendar, else, when the text is not iCalendar, as vCalendar
      1.0. Sets the calendar's product id. False for an empty file name, a file
      that cannot be opened or text neither format reads.
    */
    bool load() override;
    /** Writes the calendar with the save format or as iCalendar; false on failure. */
    bool save() override;
    /** Nothing to do for a file: true. */
    bool close() override;

private:
    std::unique_ptr<FileStoragePrivate> d;
};

} // namespace Velmora

#endif
