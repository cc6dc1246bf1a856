/*
 * Unpacks an event variant and passes its alternative to send.
 */
#include "runtime/PatcherEventSender.h"

namespace ORVA
{

void PatcherEventSender::sendEvent(const EventVariant& event) const
{
    std::visit([this](const auto& e) { send(e); }, event);
}

} // namespace ORVA
