// The probe against the current user's proxy settings, as the system keeps them in the test prefix.
// These settings are the prefix's own, read by every process in it (the program's probe, zkm-check,
// the engine): the tests here rewrite them, so they run alone (RUN_SERIAL), never beside a test that
// probes and would find a proxy it did not ask for.
#include <windows.h>

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/handle.hpp"
#include "player/probe.hpp"
#include "tests/http/probe_servers.hpp"

namespace zkm
{
namespace
{

using namespace std::chrono_literals;
using test::ProbeServers;

bool probe(const std::string& url, const ProxyEnvironment& proxies)
{
    http::WinHttpTransport transport;
    SteadyClock clock;
    return probePlayer(url, transport, proxies, clock, kProbeTimeLimit);
}

// The current user's proxy settings of the test prefix, as the system keeps them (the connection
// settings record that the settings dialog writes), replaced for the life of the object and then put
// back as they were.
class UserProxySettings
{
  public:
    static constexpr wchar_t kKey[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr wchar_t kValue[] = L"DefaultConnectionSettings";

    UserProxySettings()
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        m_key.reset(key);
        DWORD size = 0;
        if (RegQueryValueExW(m_key.get(), kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS)
        {
            m_saved.emplace(size, '\0');
            EXPECT_EQ(RegQueryValueExW(m_key.get(), kValue, nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(m_saved->data()), &size),
                      ERROR_SUCCESS);
        }
    }
    ~UserProxySettings()
    {
        if (m_saved)
            RegSetValueExW(m_key.get(), kValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(m_saved->data()),
                           static_cast<DWORD>(m_saved->size()));
        else
            RegDeleteValueW(m_key.get(), kValue);
    }
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

    // Empty texts are left out; with neither a proxy nor a script, the connection is direct.
    void set(const std::string& proxy, const std::string& bypass, const std::string& scriptUrl)
    {
        constexpr DWORD kDirect = 1, kProxy = 2, kScript = 4;
        DWORD flags = kDirect | (proxy.empty() ? 0u : kProxy) | (scriptUrl.empty() ? 0u : kScript);
        std::string record;
        auto number = [&](DWORD value) {
            record.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        auto text = [&](const std::string& value) {
            number(static_cast<DWORD>(value.size()));
            record += value;
        };
        number(0x46); // the record's version
        number(1);    // its change counter
        number(flags);
        text(proxy);
        text(bypass);
        text(scriptUrl);
        record.append(32, '\0');
        ASSERT_EQ(RegSetValueExW(m_key.get(), kValue, 0, REG_BINARY,
                                 reinterpret_cast<const BYTE*>(record.data()),
                                 static_cast<DWORD>(record.size())),
                  ERROR_SUCCESS);
    }

  private:
    win32::UniqueKey m_key;
    std::optional<std::string> m_saved;
};

TEST(SystemProxySettings, TakesTheSystemProxyWhenNoVariableNamesOne)
{
    ProbeServers servers;
    const std::string proxy = "127.0.0.1:" + std::to_string(servers.port("proxy"));
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(servers.port("closed"));
    const std::string script = servers.origin("http") + "/pac?answer=";
    // player.test resolves nowhere: only the proxy reaches it.
    const std::string player = servers.origin("https", "player.test");
    struct Case
    {
        const char* name;
        ProxyEnvironment variables;
        std::string systemProxy;
        std::string systemBypass;
        std::string scriptUrl;
        bool available;
        std::size_t requests;
    };
    const Case cases[] = {
        {"no system proxy: direct, so unresolved", {}, "", "", "", false, 0},
        {"the manual proxy", {}, proxy, "", "", true, 1},
        {"the manual proxy for https", {}, "http=127.0.0.1:1;https=" + proxy, "", "", true, 1},
        {"bypassed by name", {}, proxy, "localhost;player.test", "", false, 0},
        {"bypassed by pattern", {}, proxy, "*.TEST", "", false, 0},
        {"the script's proxy", {}, "", "", script + "PROXY%20" + proxy, true, 1},
        {"the script says direct", {}, proxy, "", script + "DIRECT", false, 0},
        {"a variable wins over the system", {unreachable, "", ""}, proxy, "", "", false, 0},
        {"NO_PROXY wins over the system", {"", "", "player.test"}, proxy, "", "", false, 0},
    };
    UserProxySettings settings;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings.set(c.systemProxy, c.systemBypass, c.scriptUrl);
        ProxyEnvironment proxies = c.variables;
        proxies.system = http::systemProxyFor;
        std::string token = servers.token();
        EXPECT_EQ(probe(player + "/s/200?t=" + token, proxies), c.available);
        EXPECT_EQ(servers.requests(token).size(), c.requests);
    }
}

// A configuration script that takes its time: asked once per scheme and host in a chain, and never for
// longer than the probe's limit.
TEST(SystemProxySettings, ASlowConfigurationScriptIsAskedOnceAndWithinTheLimit)
{
    ProbeServers servers;
    const std::string proxy = "127.0.0.1:" + std::to_string(servers.port("proxy"));
    const std::string player = servers.origin("https", "player.test");
    UserProxySettings settings;

    std::string scriptToken = servers.token();
    settings.set("", "",
                 servers.origin("http") + "/pac?answer=PROXY%20" + proxy + "&ms=1500&t=" + scriptToken);
    std::string token = servers.token();
    http::WinHttpTransport transport;
    SteadyClock clock;
    ProxyEnvironment proxies;
    proxies.system = http::systemProxyFor;
    ProbeReport report = probePlayerReport(player + "/chain/2?code=302&t=" + token, transport, proxies, clock,
                                           kProbeTimeLimit);
    EXPECT_TRUE(report.available);
    EXPECT_EQ(servers.requests(token).size(), 3u);
    EXPECT_EQ(servers.requests(scriptToken).size(), 1u);

    // A script slower than the whole limit: the probe ends at its limit, not when the script comes.
    std::string slowToken = servers.token();
    settings.set("", "", servers.origin("http") + "/pac?answer=PROXY%20" + proxy + "&ms=4000&t=" + slowToken);
    auto start = std::chrono::steady_clock::now();
    ProbeReport slow = probePlayerReport(player + "/s/200?t=" + token, transport, proxies, clock, 1000ms);
    auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(slow.end, ProbeEnd::ProxyLookupTimeLimit);
    EXPECT_LT(took, 3000ms);
    std::printf("configuration script of 4000 ms, probe limit 1000 ms: ended after %lld ms\n",
                static_cast<long long>(took.count()));
}

} // namespace
} // namespace zkm
