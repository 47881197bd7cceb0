// The extension manager: the host's registry of event handlers. An add-in creates a recursion id,
// registers a handler for an event before or after the host acts, and the host raises the event
// around the operation; a handler that answers anything but kEmContinue before the operation stops
// the other handlers and the operation, which answers that status.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace plat {

// The status a handler answers to let the operation go on.
constexpr Status kEmContinue = 725;

// Registration flags.
constexpr uint16_t kEmRegisterBefore = 1;
constexpr uint16_t kEmRegisterAfter = 2;

// Notification types of an event record.
constexpr uint16_t kEmBefore = 0;
constexpr uint16_t kEmAfter = 1;

// Events raised by the stand-in host.
constexpr uint16_t kEmMailSendNote = 83;
constexpr uint16_t kEmNoteUpdateMailBox = 164;

// Arguments pass in pointer-sized slots; a 16-bit value is the low half of its slot.
using EmArgument = uintptr_t;
constexpr int kEmMaxArguments = 8;

// The record handed to a handler.
struct EmRecord {
  uint16_t EventId;
  uint16_t NotificationType;  // kEmBefore or kEmAfter
  Status HostStatus;          // the host's status for the operation (0 before it acts)
  const EmArgument* Arguments;
};

using EmHandler = Status (*)(EmRecord* record);
using EmRecursionId = uint16_t;
using EmHandle = uint32_t;

// A new recursion id (never 0). Fault point EmCreateRecursionId.
Status EmCreateRecursionId(EmRecursionId* id);
// Registers a handler for an event; flags kEmRegisterBefore, kEmRegisterAfter or both. kErrBadArgument
// for a null handler, flags without either bit or an unknown recursion id. Fault point EmRegister.
Status EmRegister(uint16_t eventId, uint16_t flags, EmHandler handler, EmRecursionId recursionId, EmHandle* handle);
// Removes a registration; kErrBadHandle for one that names nothing.
Status EmDeregister(EmHandle handle);

// Raises an event: calls its handlers for the notification in registration order. Before the
// operation, a handler answering another status than kEmContinue stops the rest; the status is
// returned (kEmContinue when every handler let it go on, or none was called). After the operation
// every handler is called and kEmContinue returned. A handler is not re-entered on a thread that is
// already inside a handler of the same recursion id: the event is then passed over for it.
Status EmRaise(uint16_t eventId, uint16_t notification, Status hostStatus, const EmArgument* arguments,
               int argumentCount);

// Test helpers: the number of registrations, and dropping them all.
unsigned EmRegistrationCount();
void EmReset();

}  // namespace plat
