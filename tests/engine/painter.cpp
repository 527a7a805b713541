// The stand-in engine's view (see painter.hpp). The driver sizes its page to what the view announces
// ({"paint": "surface"}: the bounds in pixels, the parent's scale, whether anything shows) and streams
// its frames as images; each is decoded with the system's imaging component (WIC) on a thread of the
// view's own, so the program's window keeps answering, then drawn on the UI thread, and
// {"paint": "drawn"} goes back with the frame's number, which paces the driver's stream and lets a
// benchmark time a page change to the window. Input on the view goes to the driver as
// {"paint": "input", ...} in the view's pixels.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wincodec.h>
#include <wrl/client.h>

#include "tests/engine/painter.hpp"

using Microsoft::WRL::ComPtr;

namespace zkm::engine
{
namespace
{

constexpr wchar_t kViewClass[] = L"ZkmStandInEngineView";

// A decoded frame, top-down BGR (24 bits, as JPEG decodes) or BGRA (32 bits), rows aligned to 4 bytes
// as a DIB needs.
struct Frame
{
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    std::int64_t seq = 0;
    bool decoded = false;
    double decodeMs = 0;
};

// What the UI thread hands the decoding thread: only the newest frame waits, so frames that come
// faster than they decode are skipped, never queued.
struct Decoder
{
    std::mutex lock;
    std::string data;
    std::int64_t seq = 0;
    bool pending = false;
    HANDLE wake = nullptr;
};

Decoder& decoder()
{
    static Decoder* instance = new Decoder();
    return *instance;
}

struct View
{
    const void* owner = nullptr;
    HWND parent = nullptr;
    HWND window = nullptr;
    RECT bounds{};
    bool visible = true;
    // Shown until the first frame: the controller's default background colour.
    COLORREF background = RGB(0xFF, 0xFF, 0xFF);
    // The frame shown (UI thread).
    std::shared_ptr<const Frame> frame;
    // Announced last, so that a repeated put_Bounds with the same rectangle restarts nothing.
    Json announced;
};

// Never destroyed: the process may end while the relay's thread still posts.
View& view()
{
    static View* instance = new View();
    return *instance;
}

int width(const RECT& rect)
{
    return rect.right - rect.left;
}

int height(const RECT& rect)
{
    return rect.bottom - rect.top;
}

std::vector<std::uint8_t> fromBase64(const std::string& text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text)
    {
        int v = value(c);
        if (v < 0)
            continue; // padding and line breaks
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
    }
    return bytes;
}

// Keys held while an input event happened, as the browser's input protocol numbers them.
int modifiers()
{
    int result = 0;
    if (GetKeyState(VK_MENU) < 0)
        result |= 1;
    if (GetKeyState(VK_CONTROL) < 0)
        result |= 2;
    if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0)
        result |= 4;
    if (GetKeyState(VK_SHIFT) < 0)
        result |= 8;
    return result;
}

int mouseButtons(WPARAM keys)
{
    return ((keys & MK_LBUTTON) ? 1 : 0) | ((keys & MK_RBUTTON) ? 2 : 0) | ((keys & MK_MBUTTON) ? 4 : 0);
}

void sendMouse(const char* type, const char* button, int clickCount, POINT at, WPARAM keys)
{
    send({{"paint", "input"},
          {"kind", "mouse"},
          {"type", type},
          {"button", button},
          {"clickCount", clickCount},
          {"buttons", mouseButtons(keys)},
          {"x", at.x},
          {"y", at.y},
          {"modifiers", modifiers()}});
}

POINT pointOf(LPARAM lParam)
{
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

const char* buttonOf(UINT message)
{
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return "left";
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return "right";
    default:
        return "middle";
    }
}

void paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    std::shared_ptr<const Frame> frame = view().frame;
    if (!frame || frame->pixels.empty())
    {
        // A fresh engine shows its default background colour (white unless set) until the first frame.
        SetDCBrushColor(dc, view().background);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    else
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = frame->width;
        info.bmiHeader.biHeight = -frame->height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(frame->bitsPerPixel);
        info.bmiHeader.biCompression = BI_RGB;
        if (frame->width == width(client) && frame->height == height(client))
        {
            SetDIBitsToDevice(dc, 0, 0, frame->width, frame->height, 0, 0, 0, frame->height,
                              frame->pixels.data(), &info, DIB_RGB_COLORS);
        }
        else
        {
            // A frame of another size (the page still catching up with a resize) is stretched to the
            // view until the next one comes.
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchDIBits(dc, 0, 0, width(client), height(client), 0, 0, frame->width, frame->height,
                          frame->pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
        }
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the frame covers everything
    case WM_MOUSEMOVE:
        sendMouse("mouseMoved", "none", 0, pointOf(lParam), wParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
        // Clicked, the page takes the keyboard, as in the real engine.
        SetFocus(window);
        SetCapture(window);
        bool twice =
            message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
        sendMouse("mousePressed", buttonOf(message), twice ? 2 : 1, pointOf(lParam), wParam);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0)
            ReleaseCapture();
        sendMouse("mouseReleased", buttonOf(message), 1, pointOf(lParam), wParam);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        // The wheel's position comes in screen coordinates.
        POINT at = pointOf(lParam);
        ScreenToClient(window, &at);
        send({{"paint", "input"},
              {"kind", "wheel"},
              {"x", at.x},
              {"y", at.y},
              {"delta", static_cast<short>(HIWORD(wParam))},
              {"horizontal", message == WM_MOUSEHWHEEL},
              {"modifiers", modifiers()}});
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        send({{"paint", "input"},
              {"kind", "key"},
              {"type", down ? "rawKeyDown" : "keyUp"},
              {"vk", static_cast<int>(wParam)},
              {"modifiers", modifiers()}});
        // Alt combinations still reach the system (its menu, Alt+F4).
        if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP)
            return DefWindowProcW(window, message, wParam, lParam);
        return 0;
    }
    case WM_CHAR: {
        wchar_t text[2] = {static_cast<wchar_t>(wParam), 0};
        send({{"paint", "input"},
              {"kind", "key"},
              {"type", "char"},
              {"text", utf8(text)},
              {"modifiers", modifiers()}});
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&viewProcedure), &module);
    return module;
}

double scaleOf(HWND window)
{
    UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
    return dpi == 0 ? 1.0 : dpi / 96.0;
}

// Puts the view where the owner says and tells the driver what size of page that makes.
void place()
{
    View& v = view();
    if (v.parent == nullptr || !IsWindow(v.parent))
        return;
    if (v.window != nullptr && GetParent(v.window) != v.parent)
        SetParent(v.window, v.parent);
    if (v.window == nullptr)
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &viewProcedure;
        windowClass.hInstance = thisModule();
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kViewClass;
        RegisterClassExW(&windowClass);
        v.window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, v.parent,
                                   nullptr, thisModule(), nullptr);
        if (v.window == nullptr)
            return;
    }
    bool shown = v.owner != nullptr && v.visible;
    SetWindowPos(v.window, HWND_TOP, v.bounds.left, v.bounds.top, width(v.bounds), height(v.bounds),
                 SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    // A minimised window keeps its last bounds, or gets empty ones: either way nothing shows.
    Json surface = {{"paint", "surface"},
                    {"width", std::max(0, width(v.bounds))},
                    {"height", std::max(0, height(v.bounds))},
                    {"scale", scaleOf(v.parent)},
                    {"visible", shown && width(v.bounds) > 0 && height(v.bounds) > 0 && !IsIconic(v.parent)}};
    if (surface != v.announced)
    {
        v.announced = surface;
        send(surface);
    }
}

// Decoding thread only.
bool decode(IWICImagingFactory* imaging, const std::vector<std::uint8_t>& bytes, Frame& out)
{
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> imageDecoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT frameWidth = 0;
    UINT frameHeight = 0;
    WICPixelFormatGUID format{};
    if (FAILED(imaging->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size()))) ||
        FAILED(imaging->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                &imageDecoder)) ||
        FAILED(imageDecoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&frameWidth, &frameHeight)) ||
        FAILED(frame->GetPixelFormat(&format)))
        return false;
    // JPEG frames decode to BGR, which a DIB takes as it is: no conversion pass. Anything else (PNG)
    // becomes BGRA.
    IWICBitmapSource* source = frame.Get();
    int bits = 24;
    if (format != GUID_WICPixelFormat24bppBGR)
    {
        bits = 32;
        if (FAILED(imaging->CreateFormatConverter(&converter)) ||
            FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                         nullptr, 0.0, WICBitmapPaletteTypeCustom)))
            return false;
        source = converter.Get();
    }
    UINT stride = (frameWidth * static_cast<UINT>(bits) / 8 + 3) & ~3u;
    std::vector<std::uint8_t> pixels(std::size_t{stride} * frameHeight);
    if (FAILED(source->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
        return false;
    out.pixels = std::move(pixels);
    out.bitsPerPixel = bits;
    out.width = static_cast<int>(frameWidth);
    out.height = static_cast<int>(frameHeight);
    return true;
}

double milliseconds()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// UI thread: shows the frame now, then tells the driver, with how long the engine took.
void show(const std::shared_ptr<const Frame>& frame)
{
    View& v = view();
    double start = milliseconds();
    if (frame->decoded)
    {
        v.frame = frame;
        if (v.window != nullptr)
        {
            InvalidateRect(v.window, nullptr, FALSE);
            UpdateWindow(v.window); // drawn now: the answer below means the window shows it
        }
    }
    send({{"paint", "drawn"},
          {"seq", frame->seq},
          {"decoded", frame->decoded},
          {"decodeMs", frame->decodeMs},
          {"drawMs", milliseconds() - start}});
}

// A plain system thread, never joined: the process may end at any moment.
DWORD WINAPI decodeLoop(void*)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IWICImagingFactory> imaging;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging));
    Decoder& d = decoder();
    for (;;)
    {
        WaitForSingleObject(d.wake, INFINITE);
        std::string data;
        auto frame = std::make_shared<Frame>();
        {
            std::lock_guard guard(d.lock);
            if (!d.pending)
                continue;
            d.pending = false;
            data = std::move(d.data);
            frame->seq = d.seq;
        }
        double start = milliseconds();
        frame->decoded = imaging && decode(imaging.Get(), fromBase64(data), *frame);
        frame->decodeMs = milliseconds() - start;
        post([frame] { show(frame); });
    }
}

} // namespace

bool paintingEnabled()
{
    static const bool enabled = knob(L"ZKM_ENGINE_PAINT").value_or(L"") == L"1";
    return enabled;
}

void viewAttach(const void* owner, HWND parent, RECT bounds, bool visible)
{
    if (!paintingEnabled())
        return;
    View& v = view();
    v.owner = owner;
    v.parent = parent;
    v.bounds = bounds;
    v.visible = visible;
    // The new controller's page starts empty, on the engine's default background.
    v.frame.reset();
    v.background = RGB(0xFF, 0xFF, 0xFF);
    v.announced = Json();
    place();
}

void viewBounds(const void* owner, RECT bounds)
{
    if (!paintingEnabled() || owner != view().owner)
        return;
    view().bounds = bounds;
    place();
}

void viewVisible(const void* owner, bool visible)
{
    if (!paintingEnabled() || owner != view().owner)
        return;
    view().visible = visible;
    place();
}

void viewParent(const void* owner, HWND parent)
{
    if (!paintingEnabled() || owner != view().owner)
        return;
    view().parent = parent;
    place();
}

void viewFocus(const void* owner)
{
    if (!paintingEnabled() || owner != view().owner || view().window == nullptr)
        return;
    SetFocus(view().window);
}

void viewBackground(const void* owner, COLORREF colour)
{
    if (!paintingEnabled() || owner != view().owner)
        return;
    view().background = colour;
    if (view().window != nullptr)
        InvalidateRect(view().window, nullptr, FALSE);
}

void viewDetach(const void* owner)
{
    if (!paintingEnabled() || owner != view().owner)
        return;
    view().owner = nullptr;
    place();
}

void viewFrame(const Json& message)
{
    if (!paintingEnabled() || !message.contains("data") || !message["data"].is_string())
        return;
    Decoder& d = decoder();
    {
        std::lock_guard guard(d.lock);
        if (d.wake == nullptr)
        {
            d.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            HANDLE thread = CreateThread(nullptr, 0, &decodeLoop, nullptr, 0, nullptr);
            if (thread != nullptr)
                CloseHandle(thread);
        }
        // A frame still waiting is replaced: the driver learns it was skipped when a later one is drawn.
        d.data = message["data"].get<std::string>();
        d.seq = message.value("seq", std::int64_t{0});
        d.pending = true;
    }
    SetEvent(d.wake);
}

} // namespace zkm::engine
