// CoreStartUp: what the task engine core sets up when a program starts and
// takes down when it ends, as explicit calls in a fixed order, plus the
// tables set up with it: the hot-key key codes, the registered window
// message names shared with the product's hook library, and the core's
// interface texts.
//
// Start-up order (after the product information, which is read at first
// use): SQLite's process settings; pending pop-up requests (unless "/INPUT"); variables managers;
// registered window messages; the last-execution store's lock; interface
// texts; the messenger (unless "/INPUT"). Shut-down runs in reverse: the
// messenger is stopped (the pop-up program told), the last-execution store
// closed, the variables managers and the pending pop-up requests freed.
//
// The user-profile entry points of the system are not looked up: nothing
// in the program calls them.
#pragma once

#include "rtl/Text.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace forall {

void CoreStartUp();
void CoreShutDown();

// SQLite's process-wide settings, made once before anything opens a
// database (CoreStartUp's first step): no memory statistics, and a mutex
// only for connections opened asking for one. False, with a general-log
// entry, when SQLite was already in use and keeps its defaults.
bool ConfigureSqlite();

// ---- hot keys -------------------------------------------------------------------------------
// The 104 virtual-key codes a task's hot key can have, in this order.
extern const std::array<uint8_t, 104> HotKeyCodes;
// The position in HotKeyCodes of the key a task stores as its key index
// (0..96, see the .cpp's table); 0, whose code is 0, for any other index.
int HotKeyIndexToCodeIndex(int keyIndex);

// ---- registered window messages ----------------------------------------------------------------
// The names registered at start-up, in order. This program neither sends
// nor handles these messages; their identifiers are kept for the process.
extern const std::array<std::string_view, 17> kHookMessageNames;
// The identifier of a registered name (0xC000 upward, one per distinct
// name, the same for every call); 0 for a name not registered.
uint32_t RegisteredMessageId(std::string_view name);
// Registers a name (as the system's RegisterWindowMessage) and returns its
// identifier.
uint32_t RegisterWindowMessage(std::string_view name);

// ---- interface texts ---------------------------------------------------------------------------
enum class CoreText { Yes, No, OK, Cancel };
// "&Yes", "&No", "&OK", "Cancel".
const rtl::WideString& CoreInterfaceText(CoreText which);

}  // namespace forall
