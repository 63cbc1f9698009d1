/*
 * Compares each header with the last one kept: after sequence 5, an 8 adds two to m_missing, and
 * another 5 is a duplicate.
 */
#include "fleet/batchsequence.h"

bool BatchSequence::accept(const BatchHeader& header)
{
    if (!m_last || m_last->session != header.session) {
        ++m_sessions;
        m_last = header;
        return true;
    }
    if (header.sequence <= m_last->sequence) {
        ++m_duplicates;
        return false;
    }
    m_missing += header.sequence - m_last->sequence - 1;
    m_last = header;
    return true;
}
