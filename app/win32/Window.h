// Window plumbing shared by Keelhold's windows: a base class whose trampoline routes messages
// to typed handlers, DPI and twips conversion, and the underlined label-buttons.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32/Handles.h"

namespace keelhold {

// Twips to pixels at a DPI (15 twips a pixel at 96 DPI), rounded to the nearest pixel.
inline int twipsToPixels(int twips, UINT dpi) {
    return MulDiv(twips, static_cast<int>(dpi), 1440);
}
inline int pixelsToTwips(int pixels, UINT dpi) {
    return MulDiv(pixels, 1440, static_cast<int>(dpi));
}

// The DPI a window is shown at: GetDpiForWindow where the system has it, else the screen's.
UINT windowDpi(HWND hwnd);
// Scales a font by its point size for a DPI.
UniqueHfont makeFont(const wchar_t* face, double points, UINT dpi, bool bold = false,
                     bool underline = false, bool italic = false);

// A top-level window with its own class. Messages reach handleMessage through a static
// trampoline; an exception never leaves the window procedure.
class WindowBase {
  public:
    WindowBase() = default;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;
    virtual ~WindowBase();

    HWND hwnd() const { return hwnd_.get(); }

  protected:
    // Registers the class once per process and creates the window.
    bool createWindow(const wchar_t* className, DWORD exStyle, DWORD style,
                      const std::wstring& title, int x, int y, int width, int height, HWND owner,
                      HBRUSH background);
    void destroyWindow();
    virtual LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp);
    // Called when a handler threw; the message then counts as handled.
    virtual void reportException(const char* what);

  private:
    static LRESULT CALLBACK trampoline(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    UniqueHwnd hwnd_;
};

// The look of one label-button.
struct LabelButtonStyle {
    COLORREF color = RGB(0, 0, 128);
    HFONT font = nullptr;
    bool underline = true;
};

// An owner-drawn push button that looks like an underlined label: focusable with Tab,
// pressed with a click, Space or Enter (it reports BN_CLICKED to its parent), hand cursor.
HWND createLabelButton(HWND parent, int id, const std::wstring& text, int x, int y, int width,
                       int height);
// Paints a label-button for WM_DRAWITEM in the parent's background colour.
void drawLabelButton(const DRAWITEMSTRUCT& item, const LabelButtonStyle& style,
                     COLORREF background);
// Width and height of a text in a font, in pixels.
SIZE measureText(HWND hwnd, HFONT font, const std::wstring& text);

// Runs the modal loop of a box owned by `owner` until done() says so: the owner is disabled
// meanwhile and comes back before close() takes the box away, so that it gets the
// activation; a WM_QUIT met on the way ends the loop and is posted again for the outer one.
void runModalLoop(HWND owner, HWND box, const std::function<bool()>& done,
                  const std::function<void()>& close);

} // namespace keelhold
