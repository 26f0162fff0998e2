#ifndef VELMORA_DURATION_P_H
#define VELMORA_DURATION_P_H

namespace Velmora {

class DurationPrivate
{
public:
    int m_duration = 0;
    bool m_daily = false;
};

} // namespace Velmora

#endif
