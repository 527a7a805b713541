// The system's proxy configuration for one URL, read the way the browser engine reads it on Windows: the
// current user's settings; when they ask for automatic configuration (detection on the network, or a
// configuration script at a URL), the script's answer for this URL; when that is off or fails, the
// manual proxy and its bypass list.
//
// The answer is only read here: the choice among its entries, and whether the host bypasses it, is the
// portable policy's (player/proxy), and the exchange then goes through the chosen proxy by name.
#include <windows.h>

#include <winhttp.h>

#include "platform/http/winhttp_handle.hpp"
#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::http
{
namespace
{

// Fetching a configuration script gets a few seconds per step; detection on the network is bounded
// by WinHTTP itself.
constexpr int kScriptStepMilliseconds = 5000;

struct UserSettings
{
    bool autoDetect = false;
    UniqueGlobalString autoConfigUrl;
    UniqueGlobalString proxy;
    UniqueGlobalString bypass;
};

std::string text(const UniqueGlobalString& value)
{
    return value ? win32::fromWide(value.get()) : std::string();
}

// The script's answer for `url`: nullopt when there is no automatic configuration or it fails.
std::optional<SystemProxyAnswer> automaticAnswer(const UserSettings& settings, const std::wstring& url)
{
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.autoDetect)
    {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (settings.autoConfigUrl)
    {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.autoConfigUrl.get();
    }
    if (options.dwFlags == 0)
        return std::nullopt;

    UniqueInternet session(winHttp().WinHttpOpen(kWinHttpUserAgent,
                                                 WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return std::nullopt;
    (void)winHttp().WinHttpSetTimeouts(session.get(), kScriptStepMilliseconds, kScriptStepMilliseconds,
                                       kScriptStepMilliseconds, kScriptStepMilliseconds);
    WINHTTP_PROXY_INFO info{};
    bool answered = winHttp().WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info);
    if (!answered && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE)
    {
        // A script server that wants the user's logon: the documented second attempt.
        options.fAutoLogonIfChallenged = TRUE;
        answered = winHttp().WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info);
    }
    if (!answered)
        return std::nullopt;
    UniqueGlobalString proxy(info.lpszProxy);
    UniqueGlobalString bypass(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        return SystemProxyAnswer{};
    return SystemProxyAnswer{text(proxy), text(bypass)};
}

} // namespace

SystemProxyAnswer systemProxyFor(std::string_view url)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!loadWinHttp() || !winHttp().WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    UserSettings settings;
    settings.autoDetect = config.fAutoDetect;
    settings.autoConfigUrl.reset(config.lpszAutoConfigUrl);
    settings.proxy.reset(config.lpszProxy);
    settings.bypass.reset(config.lpszProxyBypass);

    std::optional<std::wstring> wideUrl = win32::toWide(url);
    if (wideUrl)
    {
        if (std::optional<SystemProxyAnswer> automatic = automaticAnswer(settings, *wideUrl))
            return *automatic;
    }
    return SystemProxyAnswer{text(settings.proxy), text(settings.bypass)};
}

} // namespace zkm::http
