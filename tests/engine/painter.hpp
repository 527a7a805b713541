// The stand-in engine's view: a child window of the program's window, at the controller's bounds, that
// shows the frames the driver streams from its browser page and sends the window's mouse and keyboard
// input back to it. Only when the test asks for it (ZKM_ENGINE_PAINT=1): without the knob nothing is
// created and nothing is sent, so tests that do not look pay nothing for it.
#pragma once

#include <windows.h>

#include "tests/engine/engine.hpp"

namespace zkm::engine
{

// Whether this run paints (the knob, read once).
bool paintingEnabled();

// The controller `owner` is now the current one: the view follows its parent, bounds and visibility.
// Calls for an owner that is no longer current are ignored, so a replaced controller cannot move the
// view of its successor.
void viewAttach(const void* owner, HWND parent, RECT bounds, bool visible);
void viewBounds(const void* owner, RECT bounds);
void viewVisible(const void* owner, bool visible);
void viewParent(const void* owner, HWND parent);
void viewFocus(const void* owner);
// The colour the view shows until the page's first frame (white unless the controller sets another).
void viewBackground(const void* owner, COLORREF colour);
// The controller closed: its view hides until another controller attaches.
void viewDetach(const void* owner);

// The driver's "frame" event: {data: base64 image (PNG or JPEG), seq}. UI thread.
void viewFrame(const Json& message);

} // namespace zkm::engine
