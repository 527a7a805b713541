// One owner type for every kind of Windows handle: each alias says what is empty and how to close.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <utility>

namespace zkm::win32
{

template <class Traits> class Owner
{
  public:
    using Type = typename Traits::Type;

    Owner() noexcept = default;
    explicit Owner(Type value) noexcept : m_value(value)
    {
    }
    Owner(Owner&& other) noexcept : m_value(other.release())
    {
    }
    Owner& operator=(Owner&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner()
    {
        reset();
    }

    Type get() const noexcept
    {
        return m_value;
    }
    explicit operator bool() const noexcept
    {
        return m_value != Traits::empty();
    }
    Type release() noexcept
    {
        return std::exchange(m_value, Traits::empty());
    }
    // A close never disturbs the error code that the caller is about to report.
    void reset(Type value = Traits::empty()) noexcept
    {
        Type old = std::exchange(m_value, value);
        if (old != Traits::empty())
        {
            DWORD error = GetLastError();
            Traits::close(old);
            SetLastError(error);
        }
    }
    // For out-parameters: closes what is held and hands out the slot.
    Type* put() noexcept
    {
        reset();
        return &m_value;
    }

  private:
    Type m_value = Traits::empty();
};

// Most handles are empty when null and have one function that closes them.
template <class T, auto Close> struct NullIsEmpty
{
    using Type = T;
    static Type empty() noexcept
    {
        return nullptr;
    }
    static void close(Type value) noexcept
    {
        Close(value);
    }
};

// CreateFileW answers INVALID_HANDLE_VALUE, not null, when it fails.
struct FileHandleTraits
{
    using Type = HANDLE;
    static Type empty() noexcept
    {
        return INVALID_HANDLE_VALUE;
    }
    static void close(Type h) noexcept
    {
        CloseHandle(h);
    }
};

using UniqueHandle = Owner<NullIsEmpty<HANDLE, &CloseHandle>>;
using UniqueFile = Owner<FileHandleTraits>;
using UniqueModule = Owner<NullIsEmpty<HMODULE, &FreeLibrary>>;
using UniqueKey = Owner<NullIsEmpty<HKEY, &RegCloseKey>>;
using UniqueCoTaskMemString = Owner<NullIsEmpty<wchar_t*, &CoTaskMemFree>>;
// An initialised attribute list; its storage belongs to the caller.
using UniqueAttributeList = Owner<NullIsEmpty<LPPROC_THREAD_ATTRIBUTE_LIST, &DeleteProcThreadAttributeList>>;

} // namespace zkm::win32
