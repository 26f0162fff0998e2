#ifndef VELMORA_LISTSUPPORT_H
#define VELMORA_LISTSUPPORT_H

#include <QString>
#include <QStringList>

#include <initializer_list>

// List helpers for tests that compare lists of incidences by their summaries.
namespace VelmoraTest {

// A list of texts from plain literals (the build forbids implicit casts from ASCII).
inline QStringList strings(std::initializer_list<const char *> items)
{
    QStringList result;
    for (const char *item : items)
        result << QString::fromUtf8(item);
    return result;
}

// The summaries of a list of incidences, in list order.
template <typename List>
QStringList summaries(const List &list)
{
    QStringList result;
    for (const auto &item : list)
        result << item->summary();
    return result;
}

} // namespace VelmoraTest

#endif
