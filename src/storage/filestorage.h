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

  The storage remembers the file as it last loaded or saved it (its size and
  a SHA-256 hash of its bytes). Saving refuses to
  replace the file when another program has changed, created or removed it
  since then, so that its changes are not lost without notice; see save() and
  setOverwriteChanges().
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
      that cannot be opened or text neither format reads, with the reason in
      exception(): CannotOpenForLoad (with the file name) for a file that
      cannot be opened or an empty name, else the iCalendar reader's code
      (ICalSyntaxError for text that is not iCalendar).
    */
    bool load() override;
    /**
      Writes the calendar with the save format or as iCalendar. False on
      failure, with the reason in exception(); the file is then left as it
      was (for iCalendar: see ICalFormat::save()).

      When this storage loaded or saved the same file name before, and the
      file's bytes or size have changed since (another program wrote it), or
      it was created or removed since, the save fails with
      Exception::FileChangedOnDisk and writes nothing, unless
      overwriteChanges() is set. A file whose modification time changed but
      whose bytes are the ones loaded counts as unchanged, since replacing it
      loses nothing; a rewrite with other bytes counts as a change even when
      the time stayed the same. A file this storage has not loaded or saved is written without
      this check.
    */
    bool save() override;

    /**
      Whether save() replaces a file that another program changed after it was
      loaded or saved; false unless set. Set it after asking the user, or to
      keep the calendar's version on purpose.
    */
    void setOverwriteChanges(bool overwrite);
    /** Whether save() replaces a file changed on disk; false by default. */
    bool overwriteChanges() const;

    /**
      The reason of the last failed load() or save(), or null when the last
      of them succeeded or none was made; Exception::message() words it. The
      storage keeps ownership: the pointer is valid until the next load() or
      save() or the storage's end. A failure of a configured save format is
      also left in that format's exception().
    */
    Exception *exception() const;
    /** Nothing to do for a file: true. */
    bool close() override;

private:
    std::unique_ptr<FileStoragePrivate> d;
};

} // namespace Velmora

#endif
