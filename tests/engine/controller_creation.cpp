// A controller creation under way, as Microsoft documents it: it completes later from the message loop,
// after the test's delay, unless the parent window is destroyed first; then it fails with E_ABORT, and the
// completion handler runs inside the parent's destruction, before DestroyWindow returns. A real runtime
// makes windows of its own under the parent at once; here a hidden child window of the parent sees the
// destruction (its WM_DESTROY comes from inside DestroyWindow).
#include <windows.h>

#include <cwchar>
#include <map>
#include <memory>
#include <utility>

#include "tests/engine/engine.hpp"
#include "tests/engine/objects.hpp"

using Microsoft::WRL::ComPtr;

namespace zkm::engine
{
namespace
{

constexpr wchar_t kMarkerClass[] = L"ZkmStandInControllerCreation";

struct Creation
{
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
    HWND marker = nullptr;
    bool done = false;
};

// The creations whose parent has a marker window, by marker. UI thread only.
std::map<HWND, std::shared_ptr<Creation>>& pending()
{
    static auto* creations = new std::map<HWND, std::shared_ptr<Creation>>();
    return *creations;
}

// The delay the driver set, which takes the knob's place. UI thread only.
std::optional<unsigned>& driverDelay()
{
    static auto* delay = new std::optional<unsigned>();
    return *delay;
}

unsigned controllerDelay()
{
    return varied(driverDelay() ? *driverDelay() : millisecondsKnob(L"ZKM_ENGINE_CONTROLLER_DELAY"),
                  L"controller");
}

LRESULT CALLBACK markerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
    {
        auto found = pending().find(window);
        if (found != pending().end())
        {
            std::shared_ptr<Creation> creation = std::move(found->second);
            pending().erase(found);
            if (!creation->done)
            {
                creation->done = true;
                send({{"engine", "controllerAborted"}});
                creation->handler->Invoke(E_ABORT, nullptr);
            }
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&markerProcedure), &module);
    return module;
}

HWND makeMarker(HWND parent)
{
    // The desktop is never destroyed: nothing to watch there (the engine's own tests use it as parent).
    if (!IsWindow(parent) || parent == GetDesktopWindow())
        return nullptr;
    static bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &markerProcedure;
        windowClass.hInstance = thisModule();
        windowClass.lpszClassName = kMarkerClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        return nullptr;
    // Hidden and empty: it takes no input and draws nothing.
    return CreateWindowExW(WS_EX_NOACTIVATE, kMarkerClass, L"", WS_CHILD | WS_DISABLED, 0, 0, 0, 0, parent,
                           nullptr, thisModule(), nullptr);
}

} // namespace

void setControllerDelay(unsigned milliseconds)
{
    driverDelay() = milliseconds;
}

void createController(HWND parent, ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler,
                      std::optional<HRESULT> failure, std::function<ComPtr<ICoreWebView2Controller>()> make)
{
    auto creation = std::make_shared<Creation>();
    creation->handler = std::move(handler);
    auto complete = [creation, failure, make = std::move(make)] {
        if (creation->done)
            return; // aborted with its parent
        creation->done = true;
        if (creation->marker != nullptr)
        {
            pending().erase(creation->marker);
            DestroyWindow(creation->marker);
        }
        if (failure && FAILED(*failure))
        {
            creation->handler->Invoke(*failure, nullptr);
            return;
        }
        ComPtr<ICoreWebView2Controller> controller = make();
        creation->handler->Invoke(S_OK, controller.Get());
    };
    if (completesInline(L"controller"))
        return complete();
    creation->marker = makeMarker(parent);
    if (creation->marker != nullptr)
        pending().emplace(creation->marker, creation);
    postAfter(controllerDelay(), std::move(complete));
}

} // namespace zkm::engine
