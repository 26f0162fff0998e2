#ifndef VELMORA_ATTACHMENT_P_H
#define VELMORA_ATTACHMENT_P_H

#include <QByteArray>
#include <QSharedData>
#include <QString>

namespace Velmora {

class AttachmentPrivate : public QSharedData
{
public:
    // The two caches are filled on demand by const getters and shared by all
    // copies of this data; setData() clears both.
    mutable uint m_size = 0; // decoded size; 0 = not yet computed
    mutable QByteArray m_decodedCache;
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
