#include "platform/ui/GuiSocketNotifier.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

class CGuiSocketNotifier::Handler : public wxEventLoopSourceHandler {
  public:
    explicit Handler(std::function<void()> onReadable) : m_onReadable(std::move(onReadable)) {}
    void OnReadWaiting() override {
        // The callback may destroy this handler (the connection closes): run a copy.
        const std::function<void()> onReadable = m_onReadable;
        onReadable();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

  private:
    std::function<void()> m_onReadable;
};

CGuiSocketNotifier::CGuiSocketNotifier(int fd, std::function<void()> onReadable)
    : m_fd(fd), m_handler(std::make_unique<Handler>(std::move(onReadable))) {
    Pause(false);
}

CGuiSocketNotifier::~CGuiSocketNotifier() {
    delete m_source;
}

void CGuiSocketNotifier::Pause(bool paused) {
    if (paused) {
        delete m_source;
        m_source = nullptr;
    } else if (m_source == nullptr && m_fd >= 0) {
        // Input only: end of stream and errors read as input too, and the loop then calls nothing
        // else on a handler that the callback may have destroyed.
        m_source = wxEventLoopBase::AddSourceForFD(m_fd, m_handler.get(), wxEVENT_SOURCE_INPUT);
    }
}

namespace {

class CGuiReadWatch : public CSocketReadWatch {
  public:
    CGuiReadWatch(int fd, std::function<void()> onReadable) : m_notifier(fd, std::move(onReadable)) {}
    void Pause(bool paused) override { m_notifier.Pause(paused); }

  private:
    CGuiSocketNotifier m_notifier;
};

}  // namespace

SocketReadWatchFactory GuiSocketWatches() {
    return [](int fd, std::function<void()> onReadable) -> std::unique_ptr<CSocketReadWatch> {
        return std::make_unique<CGuiReadWatch>(fd, std::move(onReadable));
    };
}
