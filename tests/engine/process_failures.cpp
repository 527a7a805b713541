// The stand-in engine's process failures: the arguments of ProcessFailed and BrowserProcessExited as the
// driver describes them, and the loss of the browser process, after which the objects made under it
// refuse every call.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/webview2/com_object.hpp"
#include "tests/engine/engine.hpp"
#include "tests/engine/objects.hpp"

using Microsoft::WRL::ComPtr;

namespace zkm::engine
{
namespace
{

// Models the browser process as a counter, and turns the driver's JSON messages into the argument
// objects that event handlers receive. An object of the engine keeps the number browserGeneration
// gave when it was made and passes it to browserLost later. loseBrowser moves the counter on, so
// one step makes every earlier number count as lost without visiting the objects. The two argument
// builders leave the counter alone, so a failure that takes the browser with it needs loseBrowser
// called as well.
std::atomic<unsigned> g_generation{0};

class ProcessFailedArguments final : public webview2::ComObject<ICoreWebView2ProcessFailedEventArgs2>
{
  public:
    ProcessFailedArguments(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                           int exitCode, std::wstring description, bool details)
        : m_kind(kind), m_reason(reason), m_exitCode(exitCode), m_description(std::move(description)),
          m_details(details)
    {
    }
    // The first version of the arguments answers for itself; the second only where the engine has it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // Answered whatever m_details says, so the basic arguments stay available under both
        // settings.
        if (iid == __uuidof(ICoreWebView2ProcessFailedEventArgs))
        {
            *object = static_cast<ICoreWebView2ProcessFailedEventArgs*>(this);
            AddRef();
            return S_OK;
        }
        // Refused before the base class is asked, because this object does implement the second
        // interface. The caller sees a null pointer and E_NOINTERFACE, as from an engine that
        // lacks it.
        if (iid == __uuidof(ICoreWebView2ProcessFailedEventArgs2) && !m_details)
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override
    {
        if (kind == nullptr)
            return E_POINTER;
        *kind = m_kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override
    {
        if (reason == nullptr)
            return E_POINTER;
        *reason = m_reason;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) override
    {
        if (exitCode == nullptr)
            return E_POINTER;
        *exitCode = m_exitCode;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override
    {
        if (description == nullptr)
            return E_POINTER;
        *description = coTaskCopy(m_description);
        // Hands out a copy, not the member's buffer, since WebView2 callers free the returned
        // string with CoTaskMemFree.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) override
    {
        // A null pointer is tolerated here, unlike in the other getters, because the answer is
        // E_NOTIMPL either way.
        if (frames != nullptr)
            *frames = nullptr;
        return E_NOTIMPL;
    }

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON m_reason;
    int m_exitCode;
    std::wstring m_description;
    bool m_details;
};

class BrowserExitedArguments final : public webview2::ComObject<ICoreWebView2BrowserProcessExitedEventArgs>
{
  public:
    BrowserExitedArguments(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind, UINT32 processId)
        : m_kind(kind), m_processId(processId)
    {
    }
    HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override
    {
        if (kind == nullptr)
            return E_POINTER;
        *kind = m_kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* processId) override
    {
        if (processId == nullptr)
            return E_POINTER;
        *processId = m_processId;
        return S_OK;
    }

  private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND m_kind;
    UINT32 m_processId;
};

} // namespace

unsigned browserGeneration()
{
    return g_generation.load();
}

bool browserLost(unsigned generation)
{
    // The counter only moves forward, so any other number belongs to an earlier browser: an object
    // made under 0 is lost once the counter reads 1.
    return generation != g_generation.load();
}

unsigned lastLostBrowser()
{
    // Read once, so the test and the subtraction agree even if the counter moves between them. The
    // result is 0 both before any loss and after the first; browserLost(0) tells the two apart.
    unsigned present = g_generation.load();
    return present == 0 ? 0 : present - 1;
}

void loseBrowser()
{
    // The post-increment reports the number of the browser being lost, while the counter has
    // already moved on when send runs: the first loss sends 0 and leaves 1. It moves even with no
    // driver connected.
    send({{"call", "browserLost"}, {"browser", g_generation++}});
}

ComPtr<ICoreWebView2ProcessFailedEventArgs> processFailedArguments(const Json& message)
{
    // Defaults stand in for absent keys only; a key holding the wrong JSON type makes value()
    // throw.
    return webview2::makeComObject<ProcessFailedArguments>(
        static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(message.value("kind", 0)),
        static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(message.value("reason", 0)),
        message.value("exitCode", 0), wide(message.value("description", std::string())),
        message.value("details", true));
}

ComPtr<ICoreWebView2BrowserProcessExitedEventArgs> browserExitedArguments(const Json& message)
{
    // The UINT32 default also sets the type the pid is read as. The message's "browser" key is not
    // used here.
    return webview2::makeComObject<BrowserExitedArguments>(
        static_cast<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND>(message.value("kind", 1)),
        message.value("pid", UINT32{0}));
}

} // namespace zkm::engine
