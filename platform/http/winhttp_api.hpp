// The WinHTTP functions the program calls, taken at run time from the system folder's winhttp.dll: a
// winhttp.dll planted beside the executable is never loaded in its place.
#pragma once

#include <windows.h>

#include <winhttp.h>

#include "platform/build_info.hpp"

namespace zkm::http
{

// The user agent of every WinHTTP session of ours.
inline constexpr wchar_t kWinHttpUserAgent[] = L"" ZKM_USER_AGENT_PRODUCT " WinHTTP";

struct WinHttpApi
{
    decltype(&::WinHttpOpen) WinHttpOpen;
    decltype(&::WinHttpCloseHandle) WinHttpCloseHandle;
    decltype(&::WinHttpConnect) WinHttpConnect;
    decltype(&::WinHttpOpenRequest) WinHttpOpenRequest;
    decltype(&::WinHttpSetOption) WinHttpSetOption;
    decltype(&::WinHttpSetTimeouts) WinHttpSetTimeouts;
    decltype(&::WinHttpSetStatusCallback) WinHttpSetStatusCallback;
    decltype(&::WinHttpAddRequestHeaders) WinHttpAddRequestHeaders;
    decltype(&::WinHttpSetCredentials) WinHttpSetCredentials;
    decltype(&::WinHttpSendRequest) WinHttpSendRequest;
    decltype(&::WinHttpReceiveResponse) WinHttpReceiveResponse;
    decltype(&::WinHttpQueryHeaders) WinHttpQueryHeaders;
    decltype(&::WinHttpQueryDataAvailable) WinHttpQueryDataAvailable;
    decltype(&::WinHttpReadData) WinHttpReadData;
    decltype(&::WinHttpGetIEProxyConfigForCurrentUser) WinHttpGetIEProxyConfigForCurrentUser;
    decltype(&::WinHttpGetProxyForUrl) WinHttpGetProxyForUrl;
};

// Loaded at the first call and kept for the life of the process (WinHTTP's threads may call back
// until its very end); null when the system folder has no usable winhttp.dll.
const WinHttpApi* loadWinHttp();

// Once loadWinHttp() has succeeded: the same table.
inline const WinHttpApi& winHttp()
{
    return *loadWinHttp();
}

} // namespace zkm::http
