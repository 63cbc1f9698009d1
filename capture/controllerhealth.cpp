#include "capture/controllerhealth.h"

void ControllerHealth::update(uint8_t status, uint64_t nowMicros)
{
    if (m_replies > 0) {
        const uint8_t flipped = status ^ m_status;
        for (int state = 0; state < STATES; ++state)
            if (flipped & STATE_BITS[state])
                m_changed[state] = nowMicros;
    } else {
        // The first reply shows the states as they are; one already on changed to it then.
        for (int state = 0; state < STATES; ++state)
            if (status & STATE_BITS[state])
                m_changed[state] = nowMicros;
    }
    m_status = status;
    m_lastReply = nowMicros;
    ++m_replies;
}
