/*
 * Runs the test's end of a loopback TCP link that carries one JSON value per line in both
 * directions. The constructor opens the listening socket and publishes its port, so a driver must
 * exist before the engine connects, and accept() must succeed before anything is read or sent.
 * Received bytes gather in one buffer, from which all the reading methods take whole lines in
 * order. Waiting for a line also dispatches the thread's window messages, so windows of this
 * thread keep working meanwhile.
 */
#include "tests/support/engine_driver.hpp"

#include <stdexcept>

#include "tests/support/paths.hpp"

namespace zkm::test
{

const webview2::Loader& standInEngine()
{
    // Leaked on purpose: unloading at exit would pull the code from under the relay's thread.
    static const webview2::Loader* loader = [] {
        Result<webview2::Loader> found =
            webview2::Loader::fromLibrary(buildFile(L"engine\\WebView2Loader.dll").c_str());
        // Throwing leaves the static unset, so the next call tries to load the engine again.
        if (!found)
            throw std::runtime_error("the stand-in engine: " + found.error().message);
        return new webview2::Loader(std::move(*found));
    }();
    return *loader;
}

// The condition is tested before the clock, so one that already holds succeeds even with a
// time-out of zero.
bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!done())
    {
        if (GetTickCount64() > deadline)
            return false;
        // Wakes for a message or after 20 ms, so a condition that changes without any message is
        // still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

EngineDriver::EngineDriver()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the system picks a free one; getsockname below reads back
    // which.
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(m_listener, 1);
    int length = sizeof(address);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    SetEnvironmentVariableW(L"ZKM_ENGINE_PORT", std::to_wstring(ntohs(address.sin_port)).c_str());
}

EngineDriver::~EngineDriver()
{
    SetEnvironmentVariableW(L"ZKM_ENGINE_PORT", nullptr);
    hangUp();
    closesocket(m_listener);
}

// Blocks until a connection comes and dispatches no messages meanwhile, unlike the reading
// methods.
bool EngineDriver::accept()
{
    m_connection = ::accept(m_listener, nullptr, nullptr);
    return m_connection != INVALID_SOCKET;
}

// Returns the first whole line of the buffer and keeps the rest, which may be part of a later
// message, for the next call.
EngineDriver::Json EngineDriver::next(DWORD milliseconds)
{
    ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;)
    {
        std::size_t end = m_pending.find('\n');
        if (end != std::string::npos)
        {
            Json message = Json::parse(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
            return message;
        }
        // Tested after the buffer, so a message that has already been received is returned even
        // when the time is up.
        if (GetTickCount64() > deadline)
            return Json();
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_connection, &readable);
        timeval wait{0, 10000};
        if (select(0, &readable, nullptr, nullptr, &wait) == 1)
        {
            char buffer[65536];
            int received = recv(m_connection, buffer, sizeof(buffer), 0);
            if (received <= 0)
                return Json();
            m_pending.append(buffer, static_cast<std::size_t>(received));
        }
        else
        {
            // The condition never holds, so this just dispatches messages for a moment between two
            // looks at the socket.
            pumpUntil([] { return false; }, 10);
        }
    }
}

// Messages that do not match are dropped, not kept, so a test must ask for things in the order
// they arrive.
EngineDriver::Json EngineDriver::nextWith(const char* key, const std::string& name, DWORD milliseconds)
{
    // One deadline for the whole search: other messages streaming in do not extend it.
    ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;)
    {
        ULONGLONG now = GetTickCount64();
        // The times are unsigned: past the deadline the difference would wrap to a huge wait, so
        // zero is passed instead.
        Json message = next(now < deadline ? static_cast<DWORD>(deadline - now) : 0);
        if (message.is_null())
            return message;
        if (message.value(key, "") == name)
            return message;
    }
}

EngineDriver::Json EngineDriver::nextCall(const std::string& name, DWORD milliseconds)
{
    return nextWith("call", name, milliseconds);
}

EngineDriver::Json EngineDriver::nextReply(const std::string& name, DWORD milliseconds)
{
    return nextWith("reply", name, milliseconds);
}

EngineDriver::Json EngineDriver::nextEngine(const std::string& name, DWORD milliseconds)
{
    return nextWith("engine", name, milliseconds);
}

std::vector<EngineDriver::Json> EngineDriver::messages(DWORD milliseconds)
{
    ULONGLONG deadline = GetTickCount64() + milliseconds;
    std::vector<Json> result;
    for (;;)
    {
        // Past the deadline, what has already arrived is still taken.
        ULONGLONG now = GetTickCount64();
        Json message = next(now < deadline ? static_cast<DWORD>(deadline - now) : 0);
        if (message.is_null())
            return result;
        result.push_back(std::move(message));
    }
}

void EngineDriver::sendEvent(const Json& event)
{
    // dump() escapes line breaks inside strings, so the newline added here is the only one and
    // marks the end of the event.
    std::string line = event.dump() + "\n";
    ::send(m_connection, line.data(), static_cast<int>(line.size()), 0);
}

void EngineDriver::hangUp()
{
    // The member is reset after closing, so the destructor can call this again after a test has.
    if (m_connection != INVALID_SOCKET)
        closesocket(m_connection);
    m_connection = INVALID_SOCKET;
}

} // namespace zkm::test
