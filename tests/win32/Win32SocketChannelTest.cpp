// The Winsock notification channel is a hidden "STATIC" window titled "SOCKET_WINDOW" that
// lives while sockets are registered; the message pump runs its hook and keeps WM_QUIT.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "net/CNetSocket.h"
#include "net/modNetSocket.h"
#include "platform/win32/Win32MessagePump.h"
#include "platform/win32/Win32SocketApi.h"

namespace keelhold {
namespace {

// The EnumThreadWindows callback. Returning FALSE stops the enumeration at the first match, after
// storing that window through `out`. The class is compared ignoring case, the title exactly.
BOOL CALLBACK matchSocketWindow(HWND hwnd, LPARAM out) {
    wchar_t cls[32] = {}, title[32] = {};
    GetClassNameW(hwnd, cls, 32);
    GetWindowTextW(hwnd, title, 32);
    if (lstrcmpiW(cls, L"STATIC") == 0 && lstrcmpW(title, L"SOCKET_WINDOW") == 0) {
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Top-level windows of this thread only: other test programs may have their own.
HWND findSocketWindow() {
    HWND found = nullptr;
    // The LPARAM carries the address of `found`, which stays null if no window matches.
    EnumThreadWindows(GetCurrentThreadId(), &matchSocketWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(Win32SocketChannelTest, HiddenWindowLivesWhileASocketIsRegistered) {
    Win32SocketApi api;
    modNetSocket service(api);
    CNetSocket s(service);
    // No socket is registered yet, so no window exists.
    EXPECT_EQ(findSocketWindow(), nullptr);
    // The first Bind registers the socket, which creates the window.
    s.Bind(NetValue(0), std::string("127.0.0.1"));
    const HWND window = findSocketWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetParent(window), nullptr);
    // Closing the only socket removes the window.
    s.CloseSck();
    EXPECT_EQ(findSocketWindow(), nullptr);
    // The old handle is no longer a window.
    EXPECT_FALSE(IsWindow(window));
    // The next socket gets a new window.
    s.Bind(NetValue(0), std::string("127.0.0.1"));
    EXPECT_NE(findSocketWindow(), nullptr);
    s.CloseSck();
}

TEST(Win32SocketChannelTest, MessagesReachTheDispatcherThroughTheWindow) {
    struct Owner : NetSocketOwner {
        void WndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) override {
            seen.push_back({hwnd, uMsg, wParam, lParam});
        }
        std::vector<std::array<int32_t, 4>> seen;
    } owner;
    Win32SocketApi api;
    modNetSocket service(api);
    CNetSocket keepAlive(service);
    // Handle 77 is registered with `owner`, which creates the window.
    service.RegisterSocket(77, &owner, false);
    const HWND window = findSocketWindow();
    ASSERT_NE(window, nullptr);
    Win32MessagePump pump;
    // The event and the error code are packed into the low and high words of lParam. notifyLow and
    // notifyHigh unpack them below.
    PostMessageW(window, kSocketMessage, 77, MAKELPARAM(kEventClose, 10053));
    PostMessageW(window, kSocketMessage, 78, MAKELPARAM(kEventRead, 0)); // no row: ignored
    pump.processPending();
    // Only the message for 77 arrives. Nothing is registered for 78.
    ASSERT_EQ(owner.seen.size(), 1u);
    // The first argument is the window handle cut to 32 bits.
    EXPECT_EQ(owner.seen[0][0], static_cast<int32_t>(reinterpret_cast<intptr_t>(window)));
    EXPECT_EQ(owner.seen[0][1], kSocketMessage);
    EXPECT_EQ(owner.seen[0][2], 77);
    EXPECT_EQ(notifyLow(owner.seen[0][3]), kEventClose);
    EXPECT_EQ(notifyHigh(owner.seen[0][3]), 10053);
    // Unregistering 77 releases its row.
    service.UnregisterSocket(77);
}

TEST(Win32MessagePumpTest, HookSeesMessagesFirstAndQuitIsKept) {
    Win32MessagePump pump;
    std::vector<UINT> hooked;
    // The hook sees each message before it is dispatched, and returning true swallows it. Both
    // posted messages reach the hook, in the order they were posted.
    pump.setPreTranslate([&](MSG& msg) {
        hooked.push_back(msg.message);
        return msg.message == WM_APP + 1; // swallowed
    });
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 2, 0, 0);
    pump.processPending();
    EXPECT_EQ(hooked, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    // Ordinary messages do not set the quit flag.
    EXPECT_FALSE(pump.quitReceived());
    // Exit code 3 must be kept and reported by exitCode.
    PostQuitMessage(3);
    pump.processPending();
    EXPECT_TRUE(pump.quitReceived());
    EXPECT_EQ(pump.exitCode(), 3);
    // Once quit has been received, waitAndProcess returns false, even with a zero wait.
    EXPECT_FALSE(pump.waitAndProcess(0));
}

} // namespace
} // namespace keelhold
