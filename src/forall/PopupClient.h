// PopupClient: the client side of the user's pop-up program. A task asks it
// for a pop-up index (a window of its own) and then sends its messages to
// that index; the pop-up program is started when it does not run.
//
// Waiting. GetPopupIndex asks with message code 25 and waits at most 100
// times 100 ms (on the messaging clock) for the answer, running the
// main-thread queue after every wait that timed out when it is called on the
// main thread, so the reply's callback and the program's other work go on.
//
// Each pending request has its own answer slot, found by its id in the
// pending list: a reply wakes only the request it answers. (A named event
// per request id, shared by every process of the session, would let a reply
// meant for another program's request of the same number wake this one.)
#pragma once

#include "rtl/Text.h"

#include <cstdint>

namespace forall {

using rtl::WideString;

// The pending-request list: made at start-up unless in input mode, freed at
// shut-down (requests still in it are dropped).
void InitPopupRequests();
void FreePopupRequests();

// The new pop-up index, -1 when none came: unanswered, answered -1, the
// program runs as a service, or in input mode. errDescr is left as it is.
int32_t GetPopupIndex(const WideString& popupInfo, WideString& errDescr);

// Posts the pop-up message (code 26, Param1 = popupIndex) whose text is the
// TXmlStr form of PopupIndex, Caption, TaskName, MessType "0", Timeout,
// AutoClose ("1" when timeout is 0, else "0") and Mess, in this order.
void SendPopupMessage(const WideString& caption, const WideString& taskName, const WideString& mess,
                      uint32_t popupIndex, uint32_t timeout);
// The text form SendPopupMessage posts.
std::string PopupMessageText(const WideString& caption, const WideString& taskName, const WideString& mess,
                             uint32_t popupIndex, uint32_t timeout);

// The single-instance text of the user's pop-up program.
WideString PopupInstanceText();

}  // namespace forall
