// A driver for the stand-in engine inside a Windows test: listens on a loopback port (the engine
// connects to ZKM_ENGINE_PORT), reads the calls the engine relays and sends it events.
#pragma once

#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <winsock2.h>

namespace zkm::test
{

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

    // For ZKM_ENGINE_PORT.
    const std::wstring& port() const
    {
        return m_port;
    }
    bool accept();
    // The engine's next message, dispatching this thread's messages while waiting; null once the engine
    // hung up or nothing came for `milliseconds`.
    Json next(DWORD milliseconds = 10000);
    // The next call of that name, skipping others; null when none comes.
    Json nextCall(const std::string& name, DWORD milliseconds = 10000);
    void sendEvent(const Json& event);

  private:
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_connection = INVALID_SOCKET;
    std::wstring m_port;
    std::string m_pending;
};

} // namespace zkm::test
