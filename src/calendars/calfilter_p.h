#ifndef VELMORA_CALFILTER_P_H
#define VELMORA_CALFILTER_P_H

#include <QString>
#include <QStringList>

namespace Velmora {

class CalFilterPrivate
{
public:
    QString m_name;
    QStringList m_categoryList;
    QStringList m_emailList;
    int m_criteria = 0;
    int m_completedTimeSpan = 0;
    bool m_enabled = true;
};

} // namespace Velmora

#endif
