/*
 * Implements an attachment value that holds either a URI or inline Base64 data in one shared
 * private object, where a flag picks the form that the getters report. Switching form only flips
 * that flag, so the other form's content stays stored. Setters that take data work out the decoded
 * size at once, which lets const getters read without writing to shared data. Setters write
 * through the shared pointer, which detaches first, so other copies keep their values. The stream
 * operators save and restore the stored fields, including the form not in use.
 */
#include <Velmora/attachment.h>
#include "attachment_p.h"

#include <QDataStream>
#include <QDebug>

namespace Velmora {

Attachment::Attachment()
    : d(new AttachmentPrivate)
{ }

Attachment::Attachment(const QString &uri, const QString &mime)
    : d(new AttachmentPrivate)
{
    d->m_mimeType = mime;
    d->m_uri = uri;
}

Attachment::Attachment(const QByteArray &base64, const QString &mime)
    : d(new AttachmentPrivate)
{
    d->m_mimeType = mime;
    setData(base64);
}

// The copy, move and destroy members are defaulted here because the header only forward-declares
// AttachmentPrivate, and QSharedDataPointer needs the complete type to copy or delete it.
Attachment::Attachment(const Attachment &other) = default;
Attachment::Attachment(Attachment &&other) noexcept = default;
Attachment::~Attachment() = default;
Attachment &Attachment::operator=(const Attachment &other) = default;

bool Attachment::operator==(const Attachment &other) const
{
    // Size is compared before content, so inline data of different lengths is told apart without
    // decoding. Comparing decoded bytes makes Base64 texts that differ only in line breaks equal.
    return uri() == other.uri() && d->m_label == other.d->m_label && d->m_local == other.d->m_local
            && d->m_binary == other.d->m_binary && d->m_showInline == other.d->m_showInline
            && size() == other.size() && decodedData() == other.decodedData();
}

bool Attachment::isEmpty() const
{
    // Tests the stored fields rather than the getters, so content kept from the form not in use
    // also counts.
    return d->m_mimeType.isEmpty() && d->m_uri.isEmpty() && d->m_encodedData.isEmpty();
}

QString Attachment::uri() const
{
    return d->m_binary ? QString() : d->m_uri;
}

void Attachment::setUri(const QString &uri)
{
    d->m_uri = uri;
    d->m_binary = false;
}

bool Attachment::isUri() const
{
    return !d->m_binary;
}

bool Attachment::isBinary() const
{
    return d->m_binary;
}

QByteArray Attachment::data() const
{
    return d->m_binary ? d->m_encodedData : QByteArray();
}

void Attachment::setData(const QByteArray &base64)
{
    d->m_encodedData = base64;
    d->m_binary = true;
    // Without this reset, decodedData() would go on returning the bytes of an earlier
    // setDecodedData().
    d->m_decodedCache = QByteArray();
    // Decodes once just to count: "aGVsbG8=" has 8 characters but gives size 5.
    d->m_size = uint(QByteArray::fromBase64(base64).size());
}

QByteArray Attachment::decodedData() const
{
    // Tests for null, not empty, so a cached empty but non-null array is still returned directly.
    if (!d->m_decodedCache.isNull())
        return d->m_decodedCache;
    return QByteArray::fromBase64(d->m_encodedData);
}

void Attachment::setDecodedData(const QByteArray &decoded)
{
    d->m_encodedData = decoded.toBase64();
    d->m_binary = true;
    d->m_decodedCache = decoded;
    d->m_size = uint(decoded.size());
}

uint Attachment::size() const
{
    return d->m_binary ? d->m_size : 0;
}

QString Attachment::mimeType() const
{
    return d->m_mimeType;
}

void Attachment::setMimeType(const QString &mime)
{
    d->m_mimeType = mime;
}

bool Attachment::showInline() const
{
    return d->m_showInline;
}

void Attachment::setShowInline(bool showInline)
{
    d->m_showInline = showInline;
}

QString Attachment::label() const
{
    return d->m_label;
}

void Attachment::setLabel(const QString &label)
{
    d->m_label = label;
}

bool Attachment::isLocal() const
{
    return d->m_local;
}

void Attachment::setLocal(bool local)
{
    d->m_local = local;
}

QDebug operator<<(QDebug debug, const Attachment &attachment)
{
    // Restores the caller's spacing and formatting settings on return, undoing nospace().
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Velmora::Attachment(";
    if (attachment.isBinary())
        debug << attachment.size() << " bytes";
    else
        debug << "uri " << attachment.uri();
    if (!attachment.mimeType().isEmpty())
        debug << ", mime " << attachment.mimeType();
    if (!attachment.label().isEmpty())
        debug << ", label " << attachment.label();
    if (attachment.showInline())
        debug << ", show inline";
    if (attachment.isLocal())
        debug << ", local";
    debug << ')';
    return debug;
}

QDataStream &operator<<(QDataStream &out, const Attachment &attachment)
{
    // The size field is the decoded size; older writers wrote a cache that
    // was filled only once something had asked for it.
    const AttachmentPrivate *d = attachment.d.constData();
    // The field order is the stream format and must match operator>>().
    return out << quint32(attachment.size()) << d->m_mimeType << d->m_uri << d->m_encodedData
               << d->m_label << d->m_binary << d->m_local << d->m_showInline;
}

QDataStream &operator>>(QDataStream &in, Attachment &attachment)
{
    // A fresh private object, so that no decoded data of the old content
    // stays cached.
    Attachment read;
    AttachmentPrivate *d = read.d.data();
    // The stored size follows from the data, and older writers left it 0
    // until it had been asked for, so it is read past and worked out anew.
    quint32 size = 0;
    in >> size >> d->m_mimeType >> d->m_uri >> d->m_encodedData >> d->m_label >> d->m_binary
            >> d->m_local >> d->m_showInline;
    // Computed whatever the binary flag says; size() still answers 0 for a URI.
    d->m_size = uint(QByteArray::fromBase64(d->m_encodedData).size());
    attachment = read;
    return in;
}

} // namespace Velmora
