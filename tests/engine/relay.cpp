// The relay to the end-to-end driver: one loopback TCP connection carrying one JSON message per line.
// The engine sends every call the program makes; the driver sends the page's events. Reading happens on
// a thread of the engine's own, which hands each message to the UI thread, so the program never waits
// on the socket. When the driver goes away the engine carries on alone.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/engine/engine.hpp"

namespace zkm::engine
{
namespace
{

struct Relay
{
    std::mutex sendLock;
    SOCKET socket = INVALID_SOCKET;
    std::atomic<bool> connected = false;
};

Relay& relay()
{
    static Relay* instance = new Relay();
    return *instance;
}

void disconnect()
{
    std::lock_guard guard(relay().sendLock);
    if (relay().socket != INVALID_SOCKET)
    {
        shutdown(relay().socket, SD_BOTH);
        relay().connected = false;
    }
}

DWORD WINAPI readLoop(void* parameter)
{
    auto socket = reinterpret_cast<SOCKET>(parameter);
    std::string pending;
    std::size_t scanned = 0; // pending holds no line end before this offset: a long line is scanned once
    char buffer[16384];
    for (;;)
    {
        int received = recv(socket, buffer, sizeof(buffer), 0);
        if (received <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(received));
        std::size_t end;
        while ((end = pending.find('\n', scanned)) != std::string::npos)
        {
            scanned = 0;
            Json message = Json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (!message.is_discarded() && message.is_object())
                post([message] { onDriverMessage(message); });
        }
        scanned = pending.size();
    }
    disconnect();
    post([] { onDriverMessage(Json{{"event", "driverGone"}}); });
    return 0;
}

} // namespace

void connectRelay()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    std::optional<std::wstring> portText = knob(L"ZKM_ENGINE_PORT");
    if (!portText || portText->empty())
        return;
    unsigned long port = std::wcstoul(portText->c_str(), nullptr, 10);
    if (port == 0 || port > 65535)
        return;

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        closesocket(socket);
        return;
    }
    // A driver that stops reading must not hold the UI thread for long.
    DWORD timeout = 5000;
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    BOOL noDelay = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    relay().socket = socket;
    relay().connected = true;
    // A plain system thread: the process may end at any moment, and nothing needs to join it.
    HANDLE thread = CreateThread(nullptr, 0, &readLoop, reinterpret_cast<void*>(socket), 0, nullptr);
    if (thread == nullptr)
    {
        relay().connected = false;
        return;
    }
    CloseHandle(thread);
}

bool relayConnected()
{
    return relay().connected;
}

void send(const Json& message)
{
    if (!relay().connected)
        return;
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard guard(relay().sendLock);
    std::size_t sent = 0;
    while (sent < line.size())
    {
        int result = ::send(relay().socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (result <= 0)
        {
            shutdown(relay().socket, SD_BOTH);
            relay().connected = false;
            return;
        }
        sent += static_cast<std::size_t>(result);
    }
}

} // namespace zkm::engine
