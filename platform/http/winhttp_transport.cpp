// One GET over WinHTTP, bounded by a hard time limit.
//
// Closing a WinHTTP handle does not cancel a call in progress everywhere (under Wine a silent peer
// keeps a request alive for as long as its own timeouts allow), so the limit cannot rest on closing
// handles. The request therefore runs in WinHTTP's asynchronous mode on WinHTTP's own threads while
// the calling thread waits for its completion with its own deadline. When the deadline passes first,
// the exchange is abandoned: its handles and the state that WinHTTP's callbacks write to are handed
// over to the exchange itself, and the callback that finally ends the request closes them. The
// request's own timeouts are set to the same limit, so an abandoned request ends soon after.
//
// The handles stay open until then because Wine reuses the value of a closed handle at once: closing
// a request that is still running let its end disturb the next exchange, which got the same value.
// And the callbacks never receive a pointer: the request's context is a number never used twice,
// looked up in a table of live exchanges, so a call that comes late finds nothing and does nothing.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <winhttp.h>

#include "platform/http/secure_channel_warm_up.hpp"
#include "platform/http/winhttp_handle.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::http
{
namespace
{

// The send timeout, which bounds the TLS handshake that WinHTTP carries out while it sends a request.
constexpr DWORD kHandshakeLimitMilliseconds = 10000;

// What the callbacks share with the waiting thread.
struct ExchangeState
{
    win32::UniqueHandle done;
    std::mutex mutex; // guards the fields below up to `head`
    bool finished = false;
    bool abandoned = false;
    // Held here once the waiting thread has given up; closed by the callback that ends the request.
    UniqueInternet session;
    UniqueInternet connection;
    UniqueInternet request;
    DWORD error = 0;
    HttpResponseHead head;
    std::wstring proxyUser; // empty: no proxy credentials
    std::wstring proxyPassword;
    bool answeredProxyChallenge = false;
    bool secure = false;
    // A 200 answer's body, read when the request asks for it, into a buffer that WinHTTP fills while
    // the state lives (the table keeps it until the request handle closes).
    std::optional<std::uint64_t> bodyLimit;
    std::vector<char> chunk;
    bool bodyTooLong = false;
};

// The exchanges that WinHTTP may still call back, by context number.
class LiveExchanges
{
  public:
    DWORD_PTR add(std::shared_ptr<ExchangeState> state)
    {
        std::lock_guard lock(m_mutex);
        DWORD_PTR id = ++m_last;
        m_states.emplace(id, std::move(state));
        return id;
    }
    std::shared_ptr<ExchangeState> find(DWORD_PTR id)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_states.find(id);
        return found == m_states.end() ? nullptr : found->second;
    }
    void remove(DWORD_PTR id)
    {
        std::lock_guard lock(m_mutex);
        m_states.erase(id);
    }

  private:
    std::mutex m_mutex;
    DWORD_PTR m_last = 0;
    std::map<DWORD_PTR, std::shared_ptr<ExchangeState>> m_states;
};

// Never destroyed: WinHTTP's threads may still call back while the process ends, after the static
// objects have been destroyed, and must then still find the table (and the states of abandoned
// exchanges) intact.
LiveExchanges& liveExchanges()
{
    static LiveExchanges& exchanges = *new LiveExchanges;
    return exchanges;
}

void finish(ExchangeState& state, DWORD error)
{
    std::unique_lock lock(state.mutex);
    if (state.finished)
        return;
    state.finished = true;
    state.error = error;
    if (!state.abandoned)
    {
        SetEvent(state.done.get());
        return;
    }
    // Request first, then its connection and session.
    UniqueInternet request = std::move(state.request);
    UniqueInternet connection = std::move(state.connection);
    UniqueInternet session = std::move(state.session);
    lock.unlock();
}

DWORD readHead(HINTERNET request, HttpResponseHead& head)
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!winHttp().WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                       WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return GetLastError();
    head.status = static_cast<int>(status);

    DWORD length = 0;
    if (!winHttp().WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                       WINHTTP_NO_OUTPUT_BUFFER, &length, WINHTTP_NO_HEADER_INDEX))
    {
        DWORD error = GetLastError();
        if (error == ERROR_WINHTTP_HEADER_NOT_FOUND)
            return 0;
        if (error != ERROR_INSUFFICIENT_BUFFER)
            return error;
    }
    std::wstring value(length / sizeof(wchar_t) + 1, L'\0');
    length = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!winHttp().WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                       value.data(), &length, WINHTTP_NO_HEADER_INDEX))
        return GetLastError();
    value.resize(length / sizeof(wchar_t));
    head.location = win32::fromWide(value);
    return 0;
}

bool setProxyCredentials(HINTERNET request, const ExchangeState& state)
{
    return winHttp().WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                           state.proxyUser.c_str(), state.proxyPassword.c_str(), nullptr);
}

// A 407 that WinHTTP hands back is answered once with the proxy credentials, the documented way: set
// them and send the request again. Returns the error of that attempt, or nullopt when not needed.
std::optional<DWORD> answerProxyChallenge(HINTERNET request, DWORD_PTR context, ExchangeState& state)
{
    if (state.proxyUser.empty() || state.answeredProxyChallenge ||
        state.head.status != HTTP_STATUS_PROXY_AUTH_REQ)
        return std::nullopt;
    state.answeredProxyChallenge = true;
    if (!setProxyCredentials(request, state) ||
        !winHttp().WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                      0, context))
        return GetLastError();
    return 0;
}

// The body's next piece: WinHTTP says how much is there (HEADERS_AVAILABLE, then each READ_COMPLETE),
// then reads it into the state's buffer. A body longer than the limit ends the exchange at once.
void readMore(HINTERNET handle, ExchangeState& state)
{
    if (!winHttp().WinHttpQueryDataAvailable(handle, nullptr))
        finish(state, GetLastError());
}

void bodyArrived(HINTERNET handle, DWORD size, ExchangeState& state)
{
    if (size == 0)
    {
        finish(state, 0);
        return;
    }
    {
        std::lock_guard lock(state.mutex);
        if (state.abandoned)
            size = 0; // nobody waits for it any more: ended below
        else if (state.head.body.size() + size > *state.bodyLimit)
            state.bodyTooLong = true;
        else
            state.head.body.append(state.chunk.data(), size);
    }
    if (size == 0)
        finish(state, ERROR_WINHTTP_OPERATION_CANCELLED);
    else if (state.bodyTooLong)
        finish(state, ERROR_FILE_TOO_LARGE);
    else
        readMore(handle, state);
}

void dataAvailable(HINTERNET handle, DWORD size, ExchangeState& state)
{
    if (size == 0)
    {
        finish(state, 0);
        return;
    }
    state.chunk.resize(std::min<DWORD>(size, 256 * 1024));
    if (!winHttp().WinHttpReadData(handle, state.chunk.data(), static_cast<DWORD>(state.chunk.size()),
                                   nullptr))
        finish(state, GetLastError());
}

void handleStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length,
                  ExchangeState& state)
{
    switch (status)
    {
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        dataAvailable(handle, *static_cast<DWORD*>(info), state);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        // The information is the buffer; its length is the number of bytes read.
        bodyArrived(handle, length, state);
        break;
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
        // The name lookup is over: the TLS provider starts while the connection and the proxy's answer
        // are awaited (secure_channel_warm_up.cpp).
        if (state.secure)
            warmUpSecureChannel();
        break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        if (!winHttp().WinHttpReceiveResponse(handle, nullptr))
            finish(state, GetLastError());
        break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
        DWORD error = readHead(handle, state.head);
        if (error == 0)
        {
            std::optional<DWORD> answered = answerProxyChallenge(handle, context, state);
            if (answered == 0u)
                break; // the next answer comes through this callback again
            error = answered.value_or(0);
        }
        if (error == 0 && state.bodyLimit && state.head.status == HTTP_STATUS_OK)
        {
            readMore(handle, state);
            break;
        }
        finish(state, error);
        break;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        finish(state, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
        break;
    default:
        break;
    }
}

// Runs on WinHTTP's threads (or inside a WinHTTP call on the caller's). Nothing may unwind into
// WinHTTP's frames: a failure here (memory, a lock) ends the exchange with an error instead.
void CALLBACK onStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) noexcept
{
    // Only the request handle carries a context; the session and connection handles have none.
    if (context == 0)
        return;
    std::shared_ptr<ExchangeState> live;
    try
    {
        if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING)
        {
            liveExchanges().remove(context);
            return;
        }
        live = liveExchanges().find(context);
        if (live)
            handleStatus(handle, context, status, info, length, *live);
    }
    catch (...)
    {
        if (live)
        {
            try
            {
                finish(*live, ERROR_NOT_ENOUGH_MEMORY);
            }
            catch (...)
            {
            }
        }
    }
}

// The system's text for a WinHTTP or system error code: WinHTTP's codes are in its own message table.
// Empty when neither has one (Wine has none for WinHTTP's codes).
std::string errorText(DWORD error)
{
    wchar_t* buffer = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                  FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE;
    DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), error, 0,
                                  reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return {};
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return win32::fromWide(text);
}

// What the user reads: "WinHttpSendRequest failed: <the system's text> (error N)", or "... failed:
// error N" without a text. failureKind() reads the number back.
std::unexpected<Error> failure(const char* call, DWORD error)
{
    std::string text = errorText(error);
    std::string code = "error " + std::to_string(error);
    return fail(std::string(call) + " failed: " + (text.empty() ? code : text + " (" + code + ")"));
}

std::unexpected<Error> failure(const char* call)
{
    return failure(call, GetLastError());
}

// WinHTTP takes IPv6 addresses without the brackets of a URL.
std::string_view bareHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

} // namespace

Result<HttpResponseHead> WinHttpTransport::exchange(const HttpRequestHead& request,
                                                    std::chrono::milliseconds timeLimit)
{
    if (timeLimit.count() <= 0)
        return fail("the time limit has passed");
    if (!loadWinHttp())
        return fail("WinHTTP cannot be loaded from the system folder");
    const DWORD limit =
        static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(timeLimit.count(), INT_MAX));

    std::optional<std::wstring> host = win32::toWide(bareHost(request.host));
    std::optional<std::wstring> target = win32::toWide(request.target);
    std::optional<std::wstring> referer = win32::toWide(request.referer.value_or(""));
    if (!host || !target || !referer)
        return fail("the request holds a NUL character");

    // A session per request: the proxy is a property of the session (Wine ignores a per-request one),
    // and each hop of a redirect chain may need another.
    std::optional<std::wstring> proxyName;
    std::optional<std::wstring> proxyUser;
    std::optional<std::wstring> proxyPassword;
    if (request.proxy)
    {
        proxyName = win32::toWide(request.proxy->host + ":" + std::to_string(request.proxy->port));
        proxyUser = win32::toWide(request.proxy->username);
        proxyPassword = win32::toWide(request.proxy->password);
        if (!proxyName || !proxyUser || !proxyPassword)
            return fail("the proxy setting holds a NUL character");
    }
    UniqueInternet session(winHttp().WinHttpOpen(
        kWinHttpUserAgent, proxyName ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        proxyName ? proxyName->c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session)
        return failure("WinHttpOpen");

    // TLS 1.2 and 1.3 only; systems that do not know 1.3 refuse the flag and get 1.2 alone.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!winHttp().WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                    sizeof protocols))
    {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!winHttp().WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                        sizeof protocols))
            return failure("WinHttpSetOption");
    }
    // HTTP/2 where the system has it (ALPN then offers "h2" before "http/1.1"); HTTP/1.1 elsewhere.
    DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
    (void)winHttp().WinHttpSetOption(session.get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2,
                                     sizeof http2);
    if (winHttp().WinHttpSetStatusCallback(session.get(), onStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                                           0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return failure("WinHttpSetStatusCallback");

    UniqueInternet connection(winHttp().WinHttpConnect(session.get(), host->c_str(), request.port, 0));
    if (!connection)
        return failure("WinHttpConnect");
    // No Accept header (WINHTTP_DEFAULT_ACCEPT_TYPES sends none).
    UniqueInternet handle(winHttp().WinHttpOpenRequest(connection.get(), L"GET", target->c_str(), nullptr,
                                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                       request.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle)
        return failure("WinHttpOpenRequest");

    // Redirects are the probe's to follow, and nothing is kept between requests.
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    if (!winHttp().WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled))
        return failure("WinHttpSetOption");
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    (void)winHttp().WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);

    // On the request handle itself: those of the session do not reach a request under Wine. They end
    // an abandoned request; the wait below is what keeps the limit. WinHTTP has no handshake timeout of
    // its own: the send timeout bounds the handshake's writes, while its reads share the receive
    // timeout with the wait for the headers, which may take the whole limit (Wine applies neither
    // during the handshake, where only the overall limit holds).
    const DWORD handshake = std::min(limit, kHandshakeLimitMilliseconds);
    if (!winHttp().WinHttpSetTimeouts(handle.get(), static_cast<int>(limit), static_cast<int>(limit),
                                      static_cast<int>(handshake), static_cast<int>(limit)))
        return failure("WinHttpSetTimeouts");
    DWORD responseLimit = limit;
    (void)winHttp().WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit,
                                     sizeof responseLimit);

    // Referer goes with the other headers: Wine drops the one given to WinHttpOpenRequest. A body that
    // is read is wanted as the server keeps it (WinHTTP would not decompress it).
    std::wstring headers = request.bodyLimit ? L"" : L"Accept-Encoding: gzip\r\n";
    if (request.referer)
        headers += L"Referer: " + *referer + L"\r\n";
    if (!headers.empty() &&
        !winHttp().WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(-1),
                                            WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return failure("WinHttpAddRequestHeaders");
    auto state = std::make_shared<ExchangeState>();
    // Proxy credentials go to the proxy alone (never as a header of our own, which would travel on
    // through a tunnel to the server): WinHTTP answers the proxy's challenge with them.
    if (request.proxy && !proxyUser->empty())
    {
        state->proxyUser = *proxyUser;
        state->proxyPassword = *proxyPassword;
        if (!setProxyCredentials(handle.get(), *state))
            return failure("WinHttpSetCredentials");
    }
    state->secure = request.secure;
    state->bodyLimit = request.bodyLimit;
    state->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!state->done)
        return failure("CreateEventW");
    DWORD_PTR context = liveExchanges().add(state);
    if (!winHttp().WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
    {
        DWORD error = GetLastError();
        liveExchanges().remove(context);
        return failure("WinHttpSetOption", error);
    }
    // From here the table keeps the state until the request handle's closing notice.

    if (!winHttp().WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                      0, 0, context))
        return failure("WinHttpSendRequest");
    if (WaitForSingleObject(state->done.get(), limit) != WAIT_OBJECT_0)
    {
        std::lock_guard lock(state->mutex);
        if (!state->finished)
        {
            state->abandoned = true;
            state->request = std::move(handle);
            state->connection = std::move(connection);
            state->session = std::move(session);
            return fail("the time limit has passed");
        }
    }
    if (state->bodyTooLong)
        return fail("the answer is longer than " + std::to_string(*request.bodyLimit) + " bytes");
    if (state->error != 0)
        return failure("the HTTP exchange", state->error);
    // The handles close here, with the body unread unless it was asked for.
    return std::move(state->head);
}

} // namespace zkm::http
