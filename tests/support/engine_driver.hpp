// A driver for the stand-in engine inside a Windows test: listens on a loopback port, which it names in
// ZKM_ENGINE_PORT for the engine to connect to while the driver lives, reads the calls the engine relays
// and sends it events.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>
#include <winsock2.h>

#include "platform/webview2/loader.hpp"

namespace zkm::test
{

// The stand-in engine, loaded once for the whole test process and never unloaded: its hidden window, its
// objects and its relay's thread live in it until the process ends.
const webview2::Loader& standInEngine();

// The stand-in engine's knobs (environment variables) for one test; unset again at its end.
class EngineKnobs
{
  public:
    EngineKnobs(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> knobs) : m_knobs(knobs)
    {
        for (auto& [name, value] : m_knobs)
            SetEnvironmentVariableW(name, value);
    }
    ~EngineKnobs()
    {
        for (auto& [name, value] : m_knobs)
            SetEnvironmentVariableW(name, nullptr);
    }
    EngineKnobs(const EngineKnobs&) = delete;
    EngineKnobs& operator=(const EngineKnobs&) = delete;

  private:
    std::vector<std::pair<const wchar_t*, const wchar_t*>> m_knobs;
};

// Takes and dispatches this thread's messages until `done` or the time-out; whether `done` came.
bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds = 10000);

class EngineDriver
{
  public:
    using Json = nlohmann::json;

    EngineDriver();
    ~EngineDriver();
    EngineDriver(const EngineDriver&) = delete;
    EngineDriver& operator=(const EngineDriver&) = delete;

    bool accept();
    // The engine's next message, dispatching this thread's messages while waiting; null once the engine
    // hung up or nothing came for `milliseconds`.
    Json next(DWORD milliseconds = 10000);
    // The next call of that name, skipping others; null when none comes within `milliseconds` in all.
    Json nextCall(const std::string& name, DWORD milliseconds = 30000);
    // The next answer of that name (a permission request's), skipping others; null when none comes
    // within `milliseconds` in all.
    Json nextReply(const std::string& name, DWORD milliseconds = 30000);
    // The next message of the engine's own of that name ({"engine": NAME}: a document script confirmed
    // later, a background colour shown), skipping others; null when none comes within `milliseconds`.
    Json nextEngine(const std::string& name, DWORD milliseconds = 30000);
    // Everything the engine sends within `milliseconds`, this thread's messages dispatched meanwhile.
    std::vector<Json> messages(DWORD milliseconds = 300);
    void sendEvent(const Json& event);
    // The engine is left to answer alone from now on.
    void hangUp();

  private:
    Json nextWith(const char* key, const std::string& name, DWORD milliseconds);

    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_connection = INVALID_SOCKET;
    std::string m_pending;
};

} // namespace zkm::test
