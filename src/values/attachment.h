#ifndef VELMORA_ATTACHMENT_H
#define VELMORA_ATTACHMENT_H

#include <Velmora/velmora_export.h>

#include <QByteArray>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

class QDataStream;
class QDebug;

namespace Velmora {

class AttachmentPrivate;

/**
  A document attached to an incidence, either referenced by URI or carried
  inline as Base64 text (RFC 5545 §3.8.1.1). Implicitly shared.
*/
class VELMORA_EXPORT Attachment
{
    Q_GADGET
    Q_PROPERTY(bool isEmpty READ isEmpty)
    Q_PROPERTY(QString uri READ uri WRITE setUri)
    Q_PROPERTY(bool isUri READ isUri)
    Q_PROPERTY(bool isBinary READ isBinary)
    Q_PROPERTY(int size READ size)
    Q_PROPERTY(QString mimeType READ mimeType WRITE setMimeType)
    Q_PROPERTY(bool showInline READ showInline WRITE setShowInline)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(bool isLocal READ isLocal WRITE setLocal)

public:
    /** A list of attachments. */
    using List = QVector<Attachment>;

    /** An empty URI attachment: no URI, no data, no MIME type. */
    Attachment();
    /** An attachment referring to @p uri, of MIME type @p mime; both stored unchecked. */
    explicit Attachment(const QString &uri, const QString &mime = QString());
    /**
      An inline attachment whose data is the Base64 text @p base64, of MIME type
      @p mime. The text is not checked; decoding skips what is not Base64.
    */
    explicit Attachment(const QByteArray &base64, const QString &mime = QString());
    /** A copy sharing the data of @p other until one of them is changed. */
    Attachment(const Attachment &other);
    /** Takes over the data of @p other, which may then only be assigned to or destroyed. */
    Attachment(Attachment &&other) noexcept;
    /** Releases this attachment's reference to the shared data. */
    ~Attachment();

    /** Shares the data of @p other until one of them is changed. */
    Attachment &operator=(const Attachment &other);
    /** Takes over the data of @p other by swapping. */
    Attachment &operator=(Attachment &&other) noexcept
    {
        swap(other);
        return *this;
    }
    /** Exchanges the data of this attachment and @p other; never fails. */
    void swap(Attachment &other) noexcept { d.swap(other.d); }

    /**
      Compares URI, label, the local, binary and show-inline flags, the size and
      the decoded data. The MIME type is not compared.
    */
    bool operator==(const Attachment &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Attachment &other) const { return !operator==(other); }

    /** True if MIME type, URI and data are all empty; a label alone does not count. */
    bool isEmpty() const;

    /** The URI, or a null string for an inline attachment. */
    QString uri() const;
    /** Makes this a URI attachment; inline data is kept but no longer reported. */
    void setUri(const QString &uri);
    /** True if the attachment refers to a URI; the opposite of isBinary(). */
    bool isUri() const;
    /** True if the attachment carries its data inline. */
    bool isBinary() const;

    /** The Base64 text of an inline attachment, or a null byte array. */
    QByteArray data() const;
    /**
      Makes this an inline attachment with the Base64 text @p base64 (not
      checked; characters outside the Base64 alphabet are skipped when it is
      decoded). Works out the decoded size at once, so that no getter writes
      to data that copies in other threads share.
    */
    void setData(const QByteArray &base64);
    /**
      The decoded bytes of the stored Base64 data (RFC 4648): the bytes given
      to setDecodedData(), or the Base64 text decoded anew on each call.
    */
    QByteArray decodedData() const;
    /** Makes this an inline attachment holding @p decoded, stored Base64-encoded. */
    void setDecodedData(const QByteArray &decoded);
    /** The number of decoded bytes; 0 for a URI attachment. */
    uint size() const;

    /** The MIME type such as "application/pdf" (FMTTYPE); null unless set. */
    QString mimeType() const;
    /** Stores the MIME type unchecked. */
    void setMimeType(const QString &mime);

    /** True if the attachment is to be shown inline (X-CONTENT-DISPOSITION=inline). */
    bool showInline() const;
    /** Sets whether the attachment is to be shown inline. */
    void setShowInline(bool showInline);

    /** A display label for the attachment (X-LABEL); null unless set. */
    QString label() const;
    /** Stores the label unchanged. */
    void setLabel(const QString &label);

    /** True if the attachment is marked local (X-HARBEL-TYPE=local); false unless set. */
    bool isLocal() const;
    /** Sets the local mark. */
    void setLocal(bool local);

private:
    friend VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Attachment &attachment);
    friend VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Attachment &attachment);

    QSharedDataPointer<AttachmentPrivate> d;
};

/**
  Writes the URI, or the decoded size of inline data, to @p debug, then the MIME
  type and label if set and the show-inline and local marks, such as
  'Velmora::Attachment(uri "https://example.org/a.pdf", mime "application/pdf")'
  or 'Velmora::Attachment(5 bytes, mime "text/plain", show inline)'.
*/
VELMORA_EXPORT QDebug operator<<(QDebug debug, const Attachment &attachment);

/**
  Writes @p attachment to @p out in the binary stream format: the decoded
  size (quint32, as size() answers it; older writers put 0 there if it had
  not been computed yet), MIME type, URI, the Base64 data (QByteArray), label,
  and the binary, local and show-inline flags.
*/
VELMORA_EXPORT QDataStream &operator<<(QDataStream &out, const Attachment &attachment);
/**
  Reads an attachment written by operator<<() into @p attachment, storing the
  fields as read except the size, which size() computes from the data. Fields
  past the end of a truncated stream read as null, 0 or false; the stream's
  status reports the error.
*/
VELMORA_EXPORT QDataStream &operator>>(QDataStream &in, Attachment &attachment);

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Attachment)
Q_DECLARE_TYPEINFO(Velmora::Attachment, Q_MOVABLE_TYPE);

#endif
