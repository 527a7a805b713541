// The taskbar's media buttons on Windows: the thumbnail toolbar of the shell's taskbar list on the main
// window, with icons drawn at the window's DPI. Without a taskbar (none runs, or it refuses a call) the
// buttons are simply not there: nothing else of the window changes.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <shobjidl.h>
#include <wrl/client.h>

#include "platform/win32/handle.hpp"
#include "window/taskbar_buttons.hpp"

namespace zkm
{

class TaskbarButtonsWin
{
  public:
    TaskbarButtonsWin();
    TaskbarButtonsWin(const TaskbarButtonsWin&) = delete;
    TaskbarButtonsWin& operator=(const TaskbarButtonsWin&) = delete;

    // The message the taskbar sends once it has made the window's button, and again after Explorer
    // restarts; 0 when it could not be registered.
    UINT createdMessage() const noexcept
    {
        return m_createdMessage;
    }
    // The taskbar (re)made the window's button: a new toolbar, in the state given.
    void created(HWND window, const TaskbarButtons& buttons, unsigned dpi);
    // The state it should show now: the taskbar changes only where it differs.
    void show(const TaskbarButtons& buttons);
    // What the taskbar shows; nullopt without a taskbar that took the toolbar.
    const std::optional<TaskbarButtons>& shown() const noexcept
    {
        return m_shown;
    }
    // Another DPI: the icons are drawn again at its size.
    void dpiChanged(unsigned dpi);
    // The toolbar button of a WM_COMMAND, or nullopt for any other command.
    static std::optional<MediaButton> clicked(WPARAM wParam);

  private:
    using UniqueIcon = win32::Owner<win32::NullIsEmpty<HICON, &DestroyIcon>>;
    void drawIcons(unsigned dpi);
    HRESULT send(bool add, const TaskbarButtons& buttons);

    UINT m_createdMessage = 0;
    HWND m_window = nullptr;
    Microsoft::WRL::ComPtr<ITaskbarList3> m_taskbar;
    std::optional<TaskbarButtons> m_shown; // what the taskbar shows, once it took the toolbar
    unsigned m_dpi = 96;
    std::array<UniqueIcon, 4> m_icons; // by MediaGlyph
};

} // namespace zkm
