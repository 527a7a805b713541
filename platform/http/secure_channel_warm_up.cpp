// The first TLS handshake of a process starts the system's security packages: the security library and
// its providers are loaded and set up (under Wine: gnutls, Kerberos, NTLM's look for its helper program),
// the TLS provider (schannel.dll) takes its first client credential, and WinHTTP loads the certificate
// library. Wine's WinHTTP pays all this at a bad moment: when a proxy refuses the tunnel (a 502 to the
// CONNECT) it does not stop there but starts a handshake over the closed connection, so the whole start
// came between the proxy's answer and the exchange's failure, which the first page waits for (measured
// in docs/bench/startup.md). Started beside the request, while it waits for its answer, it is over by then.
//
// Not before the connection is on its way: the packages start under the loader lock, and the name lookup
// of the request's proxy or server waited for it (the CONNECT went out that much later). A credential
// taken and given back at once is enough: the packages stay started while the library stays loaded,
// which it does for the life of the process.
#define SECURITY_WIN32
#include <windows.h>

#include <atomic>
#include <schannel.h>
#include <security.h>
#include <type_traits>

#include "platform/http/secure_channel_warm_up.hpp"
#include "platform/win32/library.hpp"
#include "platform/win32/work_item.hpp"

namespace zkm::http
{
namespace
{

struct SecurityApi
{
    ACQUIRE_CREDENTIALS_HANDLE_FN_W AcquireCredentialsHandleW;
    FREE_CREDENTIALS_HANDLE_FN FreeCredentialsHandle;
};

// Gives the credential back when the warm-up ends.
class Credential
{
  public:
    explicit Credential(const SecurityApi& api) noexcept : m_api(api)
    {
    }
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;
    ~Credential()
    {
        if (m_held)
            m_api.FreeCredentialsHandle(&m_handle);
    }
    bool acquire() noexcept
    {
        SCHANNEL_CRED settings{};
        settings.dwVersion = SCHANNEL_CRED_VERSION;
        settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        settings.dwFlags = SCH_CRED_NO_DEFAULT_CREDS;
        wchar_t package[] = UNISP_NAME_W;
        m_held = m_api.AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                                 nullptr, nullptr, &m_handle, nullptr) == SEC_E_OK;
        return m_held;
    }

  private:
    const SecurityApi& m_api;
    CredHandle m_handle{};
    bool m_held = false;
};

void warmUp() noexcept
{
    win32::UniqueModule library = win32::loadSystemLibrary(L"secur32.dll");
    if (!library)
        return;
    SecurityApi api{
        win32::procAddress<std::remove_pointer_t<ACQUIRE_CREDENTIALS_HANDLE_FN_W>>(
            library.get(), "AcquireCredentialsHandleW"),
        win32::procAddress<std::remove_pointer_t<FREE_CREDENTIALS_HANDLE_FN>>(library.get(),
                                                                              "FreeCredentialsHandle"),
    };
    if (api.AcquireCredentialsHandleW == nullptr || api.FreeCredentialsHandle == nullptr)
        return;
    {
        Credential credential(api);
        (void)credential.acquire();
    }
    // Kept for the life of the process: unloading it would stop the packages again. WinHTTP's handshake
    // also loads the certificate library (and its cryptography library), its own few milliseconds.
    (void)library.release();
    (void)win32::loadSystemLibrary(L"crypt32.dll").release();
}

} // namespace

void warmUpSecureChannel() noexcept
{
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;
    try
    {
        (void)win32::runElsewhere([]() noexcept { warmUp(); });
    }
    catch (...)
    {
        // No memory for the work item: the first handshake starts the provider itself.
    }
}

} // namespace zkm::http
