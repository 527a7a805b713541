// The system's proxy configuration for one URL, read the way the browser engine reads it on Windows: the
// current user's settings; when they ask for automatic configuration (detection on the network, or a
// configuration script at a URL), the script's answer for this URL; when that is off or fails, the
// manual proxy and its bypass list.
//
// Automatic configuration may take seconds (a script fetched, a detection on the network), which the
// caller's time limit must cover: the lookup runs on another thread while the caller waits for it with
// that limit, and a lookup that overruns is abandoned. Its state is shared with the thread, which ends
// within its own timeouts (no longer than the limit per step) and drops its share; nothing of the
// caller's is touched after the wait.
//
// The answer is only read here: the choice among its entries, and whether the host bypasses it, is the
// portable policy's (player/proxy), and the exchange then goes through the chosen proxy by name.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <winhttp.h>

#include "platform/http/winhttp_handle.hpp"
#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/work_item.hpp"

namespace zkm::http
{
namespace
{

// Fetching a configuration script gets a few seconds per step (less when less time is left);
// detection on the network is bounded by WinHTTP itself.
constexpr DWORD kScriptStepMilliseconds = 5000;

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
std::optional<SystemProxyAnswer> automaticAnswer(const UserSettings& settings, const std::wstring& url,
                                                 DWORD stepLimit)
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

    UniqueInternet session(winHttp().WinHttpOpen(kWinHttpUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return std::nullopt;
    const int step = static_cast<int>(std::min(stepLimit, kScriptStepMilliseconds));
    (void)winHttp().WinHttpSetTimeouts(session.get(), step, step, step, step);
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

SystemProxyAnswer lookUp(const std::wstring& url, DWORD stepLimit)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!loadWinHttp() || !winHttp().WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    UserSettings settings;
    settings.autoDetect = config.fAutoDetect;
    settings.autoConfigUrl.reset(config.lpszAutoConfigUrl);
    settings.proxy.reset(config.lpszProxy);
    settings.bypass.reset(config.lpszProxyBypass);
    if (std::optional<SystemProxyAnswer> automatic = automaticAnswer(settings, url, stepLimit))
        return *automatic;
    return SystemProxyAnswer{text(settings.proxy), text(settings.bypass)};
}

// What the lookup's thread and the waiting caller share.
struct Lookup
{
    std::wstring url;
    DWORD limit = 0;
    win32::UniqueHandle done;
    std::mutex mutex;
    std::optional<SystemProxyAnswer> answer;
};

} // namespace

SystemProxyResult systemProxyFor(std::string_view url, std::chrono::milliseconds timeLimit)
{
    if (timeLimit.count() <= 0)
        return std::unexpected(SystemProxyMiss::TimeLimit);
    std::optional<std::wstring> wideUrl = win32::toWide(url);
    if (!wideUrl)
        return SystemProxyAnswer{}; // no URL to ask a script about: the settings' own answer is direct
    auto lookup = std::make_shared<Lookup>();
    lookup->url = std::move(*wideUrl);
    lookup->limit =
        static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(timeLimit.count(), INFINITE - 1));
    lookup->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!lookup->done)
        return std::unexpected(SystemProxyMiss::NotRun);
    bool started = win32::runElsewhere([lookup]() noexcept {
        try
        {
            SystemProxyAnswer answer = lookUp(lookup->url, lookup->limit);
            std::lock_guard lock(lookup->mutex);
            lookup->answer = std::move(answer);
        }
        catch (...)
        {
            // No answer at all (no memory, a lock): the caller learns it at once.
        }
        SetEvent(lookup->done.get());
    });
    // Told apart for the deployment check, which must not blame the time limit for a lack of threads.
    if (!started)
        return std::unexpected(SystemProxyMiss::NotRun);
    if (WaitForSingleObject(lookup->done.get(), lookup->limit) != WAIT_OBJECT_0)
        return std::unexpected(SystemProxyMiss::TimeLimit);
    std::lock_guard lock(lookup->mutex);
    if (!lookup->answer)
        return std::unexpected(SystemProxyMiss::NotRun);
    return *lookup->answer;
}

} // namespace zkm::http
