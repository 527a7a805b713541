// The handler objects that the program gives the engine: one small COM object per callback, which
// implements IUnknown and the interface's Invoke over a lambda. The engine may keep a handler and release
// it later, so the count is atomic.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <unknwn.h>
#include <utility>
#include <wrl/client.h>

#include "platform/callback_guard.hpp"

namespace zkm::webview2
{

template <class Interface, class Function, class Signature = decltype(&Interface::Invoke)> class Handler;

// The interface's own Invoke fixes the parameter types; the lambda takes them unchanged and returns an
// HRESULT, or nothing for S_OK.
template <class Interface, class Function, class... Args>
class Handler<Interface, Function, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface
{
  public:
    Handler(std::shared_ptr<CallbackGuard> guard, Function function)
        : m_guard(std::move(guard)), m_function(std::move(function))
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface))
        {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return m_count.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // An exception stays on this side of the engine: the guard keeps it and ends the loop.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override
    {
        return m_guard->run(
            [&]() -> HRESULT {
                if constexpr (std::is_void_v<std::invoke_result_t<Function&, Args...>>)
                {
                    m_function(args...);
                    return S_OK;
                }
                else
                {
                    return m_function(args...);
                }
            },
            E_UNEXPECTED);
    }

  private:
    ~Handler() = default;

    std::atomic<ULONG> m_count = 1;
    // Shared: the engine may call a handler after its owner is gone.
    std::shared_ptr<CallbackGuard> m_guard;
    Function m_function;
};

// A new handler, owned by the returned pointer.
template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> makeHandler(std::shared_ptr<CallbackGuard> guard, Function function)
{
    Microsoft::WRL::ComPtr<Interface> handler;
    // Not Attach: MinGW's ComPtr::Attach adds a reference of its own, which would leak the object.
    *handler.ReleaseAndGetAddressOf() =
        new Handler<Interface, Function>(std::move(guard), std::move(function));
    return handler;
}

} // namespace zkm::webview2
