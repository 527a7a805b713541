// A stand-in for the shell's taskbar list, for the tests: a per-user COM class under CLSID_TaskbarList
// (regsvr32 registers it in the test prefix; under Wine also in the machine's classes) that records the
// thumbnail toolbar calls, one JSON line each, to the file named in ZKM_TASKBAR_LOG: the window, and per
// button its identifier, flags, tooltip and icon (size, and how many of its pixels are solid or clear). Every
// call succeeds; without the variable nothing is recorded.
#include <windows.h>

#include <cstdio>
#include <new>
#include <nlohmann/json.hpp>
#include <shobjidl.h>
#include <string>
#include <vector>

#include "platform/win32/wide.hpp"

namespace
{

using Json = nlohmann::json;

// The same identifier is in kClassKey as text. DllGetClassObject compares against this one and
// registration writes the other, so the two must change together.
constexpr CLSID kTaskbarList = {0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};
constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{56FDF344-FD6D-11d0-958A-006097C9A090}";

// Set by DllMain. DllRegisterServer needs it because a null module would make GetModuleFileNameW
// name the running program instead of this library.
HMODULE g_module = nullptr;
// Living Taskbar objects, counted by their constructor and destructor; DllCanUnloadNow reads it.
// The static factory is not counted.
LONG g_objects = 0;

// Appends one line of JSON to the log. It reports no failure to its callers, so a log that cannot
// be opened or written never changes what a COM call returns.
void record(const Json& line)
{
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"ZKM_TASKBAR_LOG", path, MAX_PATH) == 0)
        return;
    // Opened for each line, appending: the test reads the file while the program runs.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line.dump() + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Describes an icon by its colour bitmap. The result is JSON null without a handle, the text
// "invalid" when Windows does not know the handle, and otherwise an object. An icon without a
// colour bitmap also gives null, as no field is ever set.
Json icon(HICON handle)
{
    if (handle == nullptr)
        return nullptr;
    ICONINFO info{};
    if (!GetIconInfo(handle, &info))
        return "invalid";
    Json result;
    BITMAP bitmap{};
    if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap))
    {
        result["width"] = bitmap.bmWidth;
        result["height"] = bitmap.bmHeight;
        result["bits"] = bitmap.bmBitsPixel;
        // The pixels' alpha: how many are solid, clear, or in between (the anti-aliased edges).
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = bitmap.bmWidth;
        // A negative height asks for the rows from top to bottom.
        format.bmiHeader.biHeight = -bitmap.bmHeight;
        format.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel is exactly one DWORD and rows need no padding, so width times height
        // elements hold the whole image: 256 for a 16 by 16 icon.
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        std::vector<DWORD> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
        HDC screen = GetDC(nullptr);
        int rows =
            GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        // The counts are left out unless every row was copied; zeros from an unread buffer would
        // otherwise pass for clear pixels.
        if (rows == bitmap.bmHeight)
        {
            int solid = 0;
            int clear = 0;
            for (DWORD pixel : pixels)
            {
                // Alpha is the top byte, and each comparison adds 0 or 1. 0xFF202020 gives 255 and
                // counts as solid, 0x00000000 counts as clear, and 0x80FFFFFF gives 128 and counts
                // as neither.
                solid += (pixel >> 24) == 255;
                clear += (pixel >> 24) == 0;
            }
            result["solid"] = solid;
            result["clear"] = clear;
        }
    }
    // GetIconInfo makes new bitmaps that its caller owns, so both are deleted here or each
    // recorded icon would leak them. The icon itself stays the program's.
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr)
        DeleteObject(info.hbmMask);
    return result;
}

// Turns a button list into a JSON array. A button's mask says which of its fields hold a value, so
// only those are read; the mask and identifier are always recorded. A null list gives an empty
// array whatever the count.
Json buttons(UINT count, const THUMBBUTTON* buttons)
{
    Json list = Json::array();
    for (UINT i = 0; buttons != nullptr && i < count; ++i)
    {
        const THUMBBUTTON& button = buttons[i];
        Json entry{{"mask", static_cast<unsigned>(button.dwMask)}, {"id", button.iId}};
        if (button.dwMask & THB_FLAGS)
            entry["flags"] = static_cast<unsigned>(button.dwFlags);
        // The length is capped at 260, the size of the field, so a tooltip that fills it without a
        // terminator is not read past its end.
        if (button.dwMask & THB_TOOLTIP)
            entry["tip"] = zkm::win32::fromWide(std::wstring_view(button.szTip, wcsnlen(button.szTip, 260)));
        if (button.dwMask & THB_ICON)
            entry["icon"] = icon(button.hIcon);
        if (button.dwMask & THB_BITMAP)
            entry["bitmap"] = button.iBitmap;
        list.push_back(entry);
    }
    return list;
}

// The handle as a plain number, which the reader of the log can compare with a window handle of
// its own.
Json window(HWND handle)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// The COM object the program talks to. The thumbnail toolbar, progress, overlay and thumbnail
// methods and HrInit leave a line in the log, while the tab and full-screen methods only succeed.
class Taskbar final : public ITaskbarList3
{
  public:
    Taskbar()
    {
        InterlockedIncrement(&g_objects);
    }
    ~Taskbar()
    {
        InterlockedDecrement(&g_objects);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // These interfaces derive from one another in a single chain, so one ITaskbarList3 pointer
        // serves for all four.
        if (iid == IID_IUnknown || iid == __uuidof(ITaskbarList) || iid == __uuidof(ITaskbarList2) ||
            iid == __uuidof(ITaskbarList3))
        {
            *object = static_cast<ITaskbarList3*>(this);
            // Each pointer handed out carries its own reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return InterlockedIncrement(&m_references);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the object, and m_references with it, may be gone
        // by the time it is returned.
        ULONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE HrInit() override
    {
        record({{"call", "HrInit"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override
    {
        record({{"call", "SetProgressValue"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override
    {
        record({{"call", "SetProgressState"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND hwnd, UINT count, LPTHUMBBUTTON list) override
    {
        record({{"call", "ThumbBarAddButtons"}, {"window", window(hwnd)}, {"buttons", buttons(count, list)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND hwnd, UINT count, LPTHUMBBUTTON list) override
    {
        record(
            {{"call", "ThumbBarUpdateButtons"}, {"window", window(hwnd)}, {"buttons", buttons(count, list)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND hwnd, HIMAGELIST list) override
    {
        // Only whether a list was given is recorded, not its images.
        record({{"call", "ThumbBarSetImageList"}, {"window", window(hwnd)}, {"imageList", list != nullptr}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override
    {
        record({{"call", "SetOverlayIcon"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override
    {
        record({{"call", "SetThumbnailTooltip"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override
    {
        record({{"call", "SetThumbnailClip"}});
        return S_OK;
    }

  private:
    // Starts at one, the creator's own reference, which CreateInstance gives back once it has
    // asked for the interface.
    LONG m_references = 1;
};

// Makes Taskbar objects for COM. Its only instance is a global, so the reference counts are fixed
// numbers and QueryInterface need not call AddRef.
class Factory final : public IClassFactory
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
        {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Static: never freed.
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // The object cannot be part of another one, so a request with an outer object is refused.
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* taskbar = new (std::nothrow) Taskbar();
        if (taskbar == nullptr)
            return E_OUTOFMEMORY;
        // Written before the interface is asked for, so a request for an unsupported interface
        // also leaves this line.
        record({{"call", "CoCreateInstance"}});
        // On success the count goes from 1 to 2 here and back to 1 with Release, leaving the
        // caller's reference. On failure it stays at 1, and Release deletes the object.
        HRESULT result = taskbar->QueryInterface(iid, object);
        taskbar->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override
    {
        return S_OK;
    }
};

Factory g_factory;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_module = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (clsid != kTaskbarList)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The factory answers for the interface itself, so anything but IUnknown or IClassFactory
    // gives E_NOINTERFACE and a null pointer.
    return g_factory.QueryInterface(iid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // S_OK allows COM to unload the library, whose code must stay while any Taskbar object lives.
    return g_objects == 0 ? S_OK : S_FALSE;
}

// Per user, as on Windows: HKCU\Software\Classes\CLSID\{...}\InprocServer32 names this file,
// apartment-threaded. Wine's COM reads classes from the machine's key only: there the stand-in takes the
// place of Wine's own taskbar list, whose file is kept beside it and put back by DllUnregisterServer.
namespace
{

// Holds the path of the server that was registered before this one. Its presence also shows that
// the saving has been done.
constexpr wchar_t kSaved[] = L"ZkmSavedServer";

// Registers the library at `path` under one root; `length` counts characters without the
// terminator. True only when both the path and the threading model were written.
bool writeServer(HKEY root, const wchar_t* path, DWORD length)
{
    std::wstring key = std::wstring(kClassKey) + L"\\InprocServer32";
    HKEY server = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &server,
                        nullptr) != ERROR_SUCCESS)
        return false;
    wchar_t old[MAX_PATH] = {};
    DWORD size = sizeof old;
    bool saved = RegQueryValueExW(server, kSaved, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    // Only the machine's key has a server to keep. The query sets `size` to the bytes it read, and
    // the same number is written back; with no earlier server nothing is saved.
    if (root == HKEY_LOCAL_MACHINE && !saved &&
        RegQueryValueExW(server, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) ==
            ERROR_SUCCESS)
        RegSetValueExW(server, kSaved, 0, REG_SZ, reinterpret_cast<const BYTE*>(old), size);
    constexpr wchar_t kModel[] = L"Apartment";
    // The registry counts bytes, terminator included: a path of 20 characters is written as 42
    // bytes.
    LSTATUS a = RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                               (length + 1) * sizeof(wchar_t));
    LSTATUS b = RegSetValueExW(server, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kModel),
                               sizeof kModel);
    RegCloseKey(server);
    return a == ERROR_SUCCESS && b == ERROR_SUCCESS;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    // A result equal to the buffer's size means the path was cut short, and a cut path must not be
    // registered.
    if (length == 0 || length == MAX_PATH)
        return E_FAIL;
    // Both keys are attempted before the results are combined, so a failure for the user does not
    // keep the machine's key from being written.
    bool user = writeServer(HKEY_CURRENT_USER, path, length);
    bool machine = writeServer(HKEY_LOCAL_MACHINE, path, length);
    return user && machine ? S_OK : E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    // The user's class is deleted whole, while the machine's key stays and only gets its earlier
    // server back.
    LSTATUS deleted = RegDeleteTreeW(HKEY_CURRENT_USER, kClassKey);
    std::wstring key = std::wstring(kClassKey) + L"\\InprocServer32";
    HKEY server = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &server) ==
        ERROR_SUCCESS)
    {
        wchar_t old[MAX_PATH] = {};
        DWORD size = sizeof old;
        // Only a saved path is restored. Removing the saved value afterwards lets the next
        // registration save the current server afresh.
        if (RegQueryValueExW(server, kSaved, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) ==
            ERROR_SUCCESS)
        {
            RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(old), size);
            RegDeleteValueW(server, kSaved);
        }
        RegCloseKey(server);
    }
    // A user key that is already gone counts as success, so unregistering twice does no harm. The
    // machine's part has no say in the result.
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}
