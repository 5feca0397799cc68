// `frmAlert`'s window: a borderless, topmost tool window that never takes the focus,
// painting its lines and label-buttons itself.
#pragma once
#include <windows.h>

#include <string>

#include "app/win32/Window.h"
#include "ui/Alert.h"

namespace keelhold {

enum class AlertButton { Allow, Hide, Close };

class AlertWindow final : public WindowBase, public AlertView {
  public:
    AlertWindow() = default;
    ~AlertWindow() override;

    void attach(AlertCommands* commands) override { commands_ = commands; }
    bool exists() const override { return hwnd() != nullptr; }
    void create() override;
    void destroy() override;
    void hide() override;
    void setTexts(const AlertTexts& texts) override;
    void setCountdown(const std::string& text) override;
    void setBackground(uint32_t colorBgr) override;
    void showButtons(bool allow, bool hide) override;
    void setAllowButton(const std::string& caption, bool shield) override;
    void setHideCaption(const std::string& caption) override;
    int32_t textWidth(const std::string& text) override;
    ScreenMetrics metrics() override;
    void showAt(int32_t left, int32_t top) override;
    void moveTo(int32_t left, int32_t top) override;

    // For the window's own tests: what is on show.
    const AlertTexts& shownTexts() const { return texts_; }
    bool buttonShown(AlertButton b) const;
    // A button's centre in client pixels.
    POINT buttonCenter(AlertButton b) const;
    // Where a button sits with the captions "Allow" and "Hide" and no shield, in a window of
    // that client height (a detail line makes it taller), for a window of another process.
    static POINT designButtonCenter(AlertButton b, int clientHeight, UINT dpi);
    std::wstring toolTipText(int line) const; // 1: first line, 2: second line
    uint32_t background() const { return color_; }
    const std::wstring& allowCaption() const { return allowCaption_; }
    bool allowShield() const { return allowShield_; }

  protected:
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

  private:
    RECT twipsRect(int left, int top, int width, int height) const;
    RECT buttonRect(AlertButton b) const;
    int32_t heightTwips() const;
    bool hitButton(POINT pt, AlertButton& out) const;
    void makeFonts();
    void paint(HDC dc);
    void updateToolTips();
    void press(AlertButton b);

    AlertCommands* commands_ = nullptr;
    UINT dpi_ = 96;
    UniqueHfont titleFont_, lineFont_, countdownFont_, buttonFont_;
    UniqueHbrush brush_;
    UniqueHwnd toolTip_;
    AlertTexts texts_;
    uint32_t color_ = RGB(255, 192, 192);
    bool allowShown_ = false;
    std::wstring allowCaption_ = L"Allow";
    std::wstring hideCaption_ = L"Hide";
    bool allowShield_ = false;
    bool hideShown_ = false;
    bool pressedValid_ = false;
    bool hovered_ = false;
    AlertButton pressed_ = AlertButton::Close;
};

} // namespace keelhold
