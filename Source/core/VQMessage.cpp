/*
 * Frees the attachments nobody took; take1() and take2() null theirs first.
 */
#include "core/VQMessage.h"

namespace tavesk
{
VQMessage::~VQMessage()
{
    if (m_deleter1 != nullptr && data1 != nullptr)
        m_deleter1(data1);
    if (m_deleter2 != nullptr && data2 != nullptr)
        m_deleter2(data2);
}
} // namespace tavesk
