// The Windows message pump: one pass over every pending message of the thread, the way a
// long operation lets timers, clicks and socket notifications run in its middle.
#pragma once
#include <windows.h>

#include <functional>

#include "platform/EventPump.h"

namespace keelhold {

class Win32MessagePump final : public EventPump {
  public:
    // Sees each message before TranslateMessage; answering true means the hook has handled
    // it and it goes no further. The main window installs IsDialogMessageW here for its
    // dialog-like windows, so that Tab and Enter work while a wait pumps messages.
    using PreTranslateHook = std::function<bool(MSG& msg)>;
    void setPreTranslate(PreTranslateHook hook) { preTranslate_ = std::move(hook); }

    // PeekMessageW / TranslateMessage / DispatchMessageW until the queue is empty. A
    // WM_QUIT ends the pass and is remembered for the main loop (quitReceived).
    void processPending() override;
    // Waits up to timeoutMs (INFINITE: no limit) for input, then runs a pass; false when
    // the time ran out with nothing arriving.
    bool waitAndProcess(DWORD timeoutMs);

    bool quitReceived() const { return quitReceived_; }
    int exitCode() const { return exitCode_; }

  private:
    PreTranslateHook preTranslate_;
    bool quitReceived_ = false;
    int exitCode_ = 0;
};

} // namespace keelhold
