#ifndef VELMORA_ATTACHMENT_P_H
#define VELMORA_ATTACHMENT_P_H

#include <QByteArray>
#include <QSharedData>
#include <QString>

namespace Velmora {

class AttachmentPrivate : public QSharedData
{
public:
    // Filled when the data is set, never by a getter: copies of this data in
    // other threads only read it. The decoded bytes are kept only when they
    // were given (setDecodedData()); Base64 text is decoded when asked for.
    uint m_size = 0; // decoded size
    QByteArray m_decodedCache;
    QString m_mimeType;
    QString m_uri;
    QByteArray m_encodedData; // Base64 text
    QString m_label;
    bool m_binary = false; // true: inline data; false: URI
    bool m_local = false;
    bool m_showInline = false;
};

} // namespace Velmora

#endif
