// The stand-in engine's inner parts: its test knobs, the queue that runs work on the program's UI thread,
// and the relay to the end-to-end driver.
#pragma once

#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zkm::engine
{

using Json = nlohmann::json;

// An environment variable of the test: nullopt when unset.
std::optional<std::wstring> knob(const wchar_t* name);
// A knob holding an HRESULT as hexadecimal digits ("80004005"); nullopt when unset or unreadable.
std::optional<HRESULT> hresultKnob(const wchar_t* name);

// A knob holding milliseconds; `fallback` when unset or unreadable.
unsigned millisecondsKnob(const wchar_t* name, unsigned fallback = 0);
// A failure knob of a stage the program may go through several times (the environment, the controller, a
// document script): "XXXXXXXX" fails every one with that HRESULT, "XXXXXXXX@N,M" only the N-th and the
// M-th of the process (from 1); nullopt when that one succeeds.
std::optional<HRESULT> failureFor(const wchar_t* name, unsigned number);
// Whether the comma-separated list of a knob names `item`.
bool listKnobHas(const wchar_t* name, std::wstring_view item);
// Whether the completion of that kind ("environment", "controller", "script", "execute") runs inside
// the call that starts it (ZKM_ENGINE_INLINE), which nothing in the engine's documentation rules out.
bool completesInline(std::wstring_view kind);

// The shuffled run (ZKM_ENGINE_SHUFFLE_SEED, tests/engine/shuffle.cpp): with a seed, each delay the engine
// may choose is drawn from 0 to its bound, by a generator of that seed, so a run can be replayed.
std::optional<unsigned long long> shuffleSeed();
// The delay of a completion or event of that kind ("environment", "controller", "script", "background",
// "event"): `fixed`, plus with the shuffle on a draw from 0 to the kind's bound.
unsigned varied(unsigned fixed, std::wstring_view what);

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
