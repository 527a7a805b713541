// The stand-in engine's inner parts: its test knobs, the queue that runs work on the program's UI thread,
// and the relay to the end-to-end driver.
#pragma once

#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zkm::engine
{

using Json = nlohmann::json;

// An environment variable of the test: nullopt when unset.
std::optional<std::wstring> knob(const wchar_t* name);
// A knob holding an HRESULT as hexadecimal digits ("80004005"); nullopt when unset or unreadable.
std::optional<HRESULT> hresultKnob(const wchar_t* name);

wchar_t* coTaskCopy(std::wstring_view text);
std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& utf8Text);

// Makes the hidden window through which work reaches the calling thread, the program's UI thread, and
// connects the relay when the test asks for it. Safe to call more than once.
void start();
// Runs the action on the UI thread, from the program's own message loop. Callable from any thread.
void post(std::function<void()> action);
// Runs the action on the UI thread once `milliseconds` have passed. UI thread only.
void postAfter(unsigned milliseconds, std::function<void()> action);

// Connects to the driver on the loopback port of ZKM_ENGINE_PORT; without it the engine works alone.
void connectRelay();
bool relayConnected();
// Sends one message to the driver; does nothing without one.
void send(const Json& message);
// Handles a message of the driver, on the UI thread (defined with the engine's objects).
void onDriverMessage(const Json& message);

} // namespace zkm::engine
