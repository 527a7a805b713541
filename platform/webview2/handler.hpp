// The handler objects that the program gives the engine: one small COM object per callback, which
// implements the interface's Invoke over a lambda.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <wrl/client.h>

#include "platform/callback_guard.hpp"
#include "platform/webview2/com_object.hpp"

namespace zkm::webview2
{

template <class Interface, class Function, class Signature = decltype(&Interface::Invoke)> class Handler;

// The interface's own Invoke fixes the parameter types; the lambda takes them unchanged and returns an
// HRESULT, or nothing for S_OK.
template <class Interface, class Function, class... Args>
class Handler<Interface, Function, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface>
{
  public:
    Handler(std::shared_ptr<CallbackGuard> guard, Function function)
        : m_guard(std::move(guard)), m_function(std::move(function))
    {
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

    // Shared: the engine may call a handler after its owner is gone.
    std::shared_ptr<CallbackGuard> m_guard;
    Function m_function;
};

// A new handler, owned by the returned pointer.
template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> makeHandler(std::shared_ptr<CallbackGuard> guard, Function function)
{
    return makeComObject<Handler<Interface, Function>>(std::move(guard), std::move(function));
}

} // namespace zkm::webview2
