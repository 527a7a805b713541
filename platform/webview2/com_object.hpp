// IUnknown for the COM objects the program (and its stand-in engine) makes itself: the object answers
// IUnknown and each listed interface, and deletes itself when the last reference goes. The engine may
// keep an object and release it from another thread, so the count is atomic.
#pragma once

#include <windows.h>

#include <atomic>
#include <unknwn.h>
#include <utility>
#include <wrl/client.h>

namespace zkm::webview2
{

template <class First, class... Others> class ComObject : public First, public Others...
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // IUnknown is answered by the first interface, so that it is the same pointer every time.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(First))
            *object = static_cast<First*>(this);
        else
            (void)((iid == __uuidof(Others) && (*object = static_cast<Others*>(this)) != nullptr) || ...);
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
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

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

  private:
    std::atomic<ULONG> m_count = 1;
};

// A new object, owned by the returned pointer.
template <class Object, class... Arguments>
Microsoft::WRL::ComPtr<Object> makeComObject(Arguments&&... arguments)
{
    Microsoft::WRL::ComPtr<Object> object;
    // Not Attach: MinGW's ComPtr::Attach adds a reference of its own, which would leak the object.
    *object.ReleaseAndGetAddressOf() = new Object(std::forward<Arguments>(arguments)...);
    return object;
}

} // namespace zkm::webview2
