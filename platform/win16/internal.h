// Hooks between the parts of the system; not for the player or the browser.
#pragma once

#include "platform/win16/system.h"

namespace win16::internal {

// Each part of the system begins afresh when the system starts; SystemStart calls these in
// dependency order (clock, kernel, GDI, USER).

}  // namespace win16::internal
