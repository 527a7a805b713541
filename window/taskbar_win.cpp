// The thumbnail toolbar takes its buttons once per taskbar (ThumbBarAddButtons), after the taskbar's
// "TaskbarButtonCreated" message; every change after that is ThumbBarUpdateButtons of all three. Each
// button carries its own icon (no image list: that would need comctl32, which is not a Known DLL).
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <iterator>
#include <vector>

#include "platform/win32/wide.hpp"
#include "window/taskbar_win.hpp"

namespace zkm
{
namespace
{

// CLSID_TaskbarList.
constexpr CLSID kTaskbarList = {0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};
// The buttons' command identifiers, in MediaButton order.
constexpr UINT kFirstButtonId = 0x5A10;

// A white glyph on a transparent background as an icon: a 32-bit colour bitmap with its alpha, and an
// all-clear mask (the alpha decides).
HICON glyphIcon(MediaGlyph glyph, int size)
{
    std::vector<std::uint32_t> pixels = mediaGlyphPixels(glyph, size);
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size; // top row first
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr)
        return nullptr;
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // The icon holds copies of both bitmaps.
    DeleteObject(colour);
    if (mask != nullptr)
        DeleteObject(mask);
    return icon;
}

} // namespace

TaskbarButtonsWin::TaskbarButtonsWin() : m_createdMessage(RegisterWindowMessageW(L"TaskbarButtonCreated"))
{
}

void TaskbarButtonsWin::drawIcons(unsigned dpi)
{
    m_dpi = dpi;
    int size = mediaGlyphSize(dpi);
    for (MediaGlyph glyph : {MediaGlyph::Previous, MediaGlyph::Play, MediaGlyph::Pause, MediaGlyph::Next})
        m_icons[static_cast<std::size_t>(glyph)] = UniqueIcon(glyphIcon(glyph, size));
}

void TaskbarButtonsWin::created(HWND window, const TaskbarButtons& buttons, unsigned dpi)
{
    // Explorer restarted: the old list belongs to a taskbar that is gone.
    m_window = window;
    m_shown.reset();
    m_taskbar.Reset();
    Microsoft::WRL::ComPtr<ITaskbarList3> taskbar;
    if (FAILED(CoCreateInstance(kTaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar))) ||
        !taskbar || FAILED(taskbar->HrInit()))
        return;
    m_taskbar = taskbar;
    if (dpi != m_dpi || !m_icons[0])
        drawIcons(dpi);
    if (SUCCEEDED(send(true, buttons)))
        m_shown = buttons;
}

void TaskbarButtonsWin::show(const TaskbarButtons& buttons)
{
    if (!m_shown || *m_shown == buttons)
        return;
    if (SUCCEEDED(send(false, buttons)))
        m_shown = buttons;
}

void TaskbarButtonsWin::dpiChanged(unsigned dpi)
{
    if (dpi == m_dpi)
        return;
    drawIcons(dpi);
    if (m_shown)
        send(false, *m_shown);
}

HRESULT TaskbarButtonsWin::send(bool add, const TaskbarButtons& buttons)
{
    std::array<THUMBBUTTON, 3> toolbar{};
    for (MediaButton which : kMediaButtons)
    {
        const ButtonState& state = buttons[which];
        THUMBBUTTON& button = toolbar[static_cast<std::size_t>(which)];
        button.dwMask = static_cast<THUMBBUTTONMASK>(THB_ICON | THB_TOOLTIP | THB_FLAGS);
        button.iId = kFirstButtonId + static_cast<UINT>(which);
        button.hIcon = m_icons[static_cast<std::size_t>(state.glyph)].get();
        std::wstring tip = win32::toWide(mediaTooltip(state.glyph)).value_or(L"");
        wcsncpy(button.szTip, tip.c_str(), std::size(button.szTip) - 1);
        unsigned flags = buttons.shown ? THBF_ENABLED : THBF_HIDDEN;
        if (!state.enabled)
            flags |= THBF_DISABLED;
        button.dwFlags = static_cast<THUMBBUTTONFLAGS>(flags);
    }
    return add ? m_taskbar->ThumbBarAddButtons(m_window, static_cast<UINT>(toolbar.size()), toolbar.data())
               : m_taskbar->ThumbBarUpdateButtons(m_window, static_cast<UINT>(toolbar.size()),
                                                  toolbar.data());
}

std::optional<MediaButton> TaskbarButtonsWin::clicked(WPARAM wParam)
{
    if (HIWORD(wParam) != THBN_CLICKED)
        return std::nullopt;
    UINT id = LOWORD(wParam);
    for (MediaButton which : kMediaButtons)
        if (id == kFirstButtonId + static_cast<UINT>(which))
            return which;
    return std::nullopt;
}

} // namespace zkm
