#ifndef VELMORA_ATTACHMENT_H
#define VELMORA_ATTACHMENT_H

#include <Velmora/velmora_export.h>

#include <QByteArray>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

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
    using List = QVector<Attachment>;

    /** An empty attachment. */
    Attachment();
    /** An attachment referring to @p uri. */
    explicit Attachment(const QString &uri, const QString &mime = QString());
    /** An inline attachment whose data is the Base64 text @p base64. */
    explicit Attachment(const QByteArray &base64, const QString &mime = QString());
    Attachment(const Attachment &other);
    Attachment(Attachment &&other) noexcept;
    ~Attachment();

    Attachment &operator=(const Attachment &other);
    Attachment &operator=(Attachment &&other) noexcept
    {
        swap(other);
        return *this;
    }
    void swap(Attachment &other) noexcept { d.swap(other.d); }

    /**
      Compares URI, label, the local, binary and show-inline flags, the size and
      the decoded data. The MIME type is not compared.
    */
    bool operator==(const Attachment &other) const;
    bool operator!=(const Attachment &other) const { return !operator==(other); }

    /** True if MIME type, URI and data are all empty. */
    bool isEmpty() const;

    /** The URI, or a null string for an inline attachment. */
    QString uri() const;
    /** Makes this a URI attachment; inline data is kept but no longer reported. */
    void setUri(const QString &uri);
    bool isUri() const;
    bool isBinary() const;

    /** The Base64 text of an inline attachment, or a null byte array. */
    QByteArray data() const;
    /** Makes this an inline attachment with the Base64 text @p base64. */
    void setData(const QByteArray &base64);
    /** The decoded bytes of the Base64 data (RFC 4648), decoded once and cached. */
    QByteArray decodedData() const;
    /** Makes this an inline attachment holding @p decoded. */
    void setDecodedData(const QByteArray &decoded);
    /** The number of decoded bytes; 0 for a URI attachment. */
    uint size() const;

    QString mimeType() const;
    void setMimeType(const QString &mime);

    bool showInline() const;
    void setShowInline(bool showInline);

    QString label() const;
    void setLabel(const QString &label);

    bool isLocal() const;
    void setLocal(bool local);

private:

    QSharedDataPointer<AttachmentPrivate> d;
};

} // namespace Velmora

Q_DECLARE_METATYPE(Velmora::Attachment)
Q_DECLARE_TYPEINFO(Velmora::Attachment, Q_MOVABLE_TYPE);

#endif
