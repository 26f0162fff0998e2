#ifndef VELMORA_STREAMSUPPORT_P_H
#define VELMORA_STREAMSUPPORT_P_H

#include <QDataStream>
#include <QMap>
#include <QUrl>

// The list and map forms of the binary stream format: a quint32 count, then
// the entries. The format fixes these forms, so they do not follow the Qt
// version's own container forms (Qt 5 writes maps in descending key order,
// newer Qt 6 streams may widen the count).
//
// Counts read from a stream are not trusted. Nothing is reserved from them,
// and every loop stops at the first stream error: each entry takes at least
// one byte, so a loop never runs longer than the stream holds bytes, and a
// corrupted count costs no more than the data that actually follows it.

namespace Velmora {

inline bool streamOk(const QDataStream &stream)
{
    return stream.status() == QDataStream::Ok;
}

// An enumeration value read from a stream. The enumerations of the model run
// from 0 to their last value; holding any other number in one is undefined
// behaviour, so such a number (from a corrupted stream) reads as @p fallback.
template <typename E>
E enumFromStream(qint32 value, E last, E fallback)
{
    return value >= 0 && value <= qint32(last) ? E(value) : fallback;
}

// A URL, as it reads once written and read again. Qt's reader keeps bytes
// that do not parse as an invalid URL, which Qt's writer then writes as an
// empty one; such a URL reads as none. Qt's tolerant parser also keeps some
// characters as they came, a '#' inside the fragment for one, which the
// writer percent-encodes and the parser then keeps encoded, so a URL that
// parses is taken through its encoded form, which is what the writer writes.
inline void readUrl(QDataStream &in, QUrl &url)
{
    in >> url;
    if (url.isValid())
        url = QUrl::fromEncoded(url.toEncoded());
    if (!url.isValid())
        url = QUrl();
}

// Calls @p readOne up to @p count times, as long as the stream is good. The
// callback keeps an entry only if the stream is still good after reading it.
template <typename ReadOne>
void readEntries(QDataStream &in, qint64 count, ReadOne &&readOne)
{
    for (qint64 i = 0; i < count && streamOk(in); ++i)
        readOne();
}

// A QList or QVector with a quint32 count.
template <typename List>
void writeList(QDataStream &out, const List &list)
{
    out << quint32(list.size());
    for (const auto &value : list)
        out << value;
}

// A list with a quint32 count. As with Qt's own container readers, a list cut
// short by a stream error is discarded.
template <typename List>
void readList(QDataStream &in, List &list)
{
    list.clear();
    quint32 count = 0;
    in >> count;
    readEntries(in, count, [&] {
        typename List::value_type value;
        in >> value;
        if (streamOk(in))
            list.append(value);
    });
    if (!streamOk(in))
        list.clear();
}

// A map in ascending key order; @p writeKey writes one key.
template <typename K, typename V, typename WriteKey>
void writeMap(QDataStream &out, const QMap<K, V> &map, WriteKey &&writeKey)
{
    out << quint32(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        writeKey(it.key());
        out << it.value();
    }
}

template <typename K, typename V>
void writeMap(QDataStream &out, const QMap<K, V> &map)
{
    writeMap(out, map, [&](const K &key) { out << key; });
}

// A map in any key order; @p readKey reads one key. A map cut short by a
// stream error is discarded.
template <typename K, typename V, typename ReadKey>
void readMap(QDataStream &in, QMap<K, V> &map, ReadKey &&readKey)
{
    map.clear();
    quint32 count = 0;
    in >> count;
    readEntries(in, count, [&] {
        const K key = readKey();
        V value;
        in >> value;
        if (streamOk(in))
            map.insert(key, value);
    });
    if (!streamOk(in))
        map.clear();
}

template <typename K, typename V>
void readMap(QDataStream &in, QMap<K, V> &map)
{
    readMap(in, map, [&] {
        K key;
        in >> key;
        return key;
    });
}

} // namespace Velmora

#endif
