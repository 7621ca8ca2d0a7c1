#include "kb/KbSession.h"

CKbSession::CKbSession(CSessionViews& views, CSessionPrompts& prompts, CLibraryViews& libraryViews)
    : m_context{&views, &prompts, nullptr, {}},
      m_library(m_context, m_user, libraryViews),
      m_user(m_context, m_library) {}

bool CKbSession::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Both halves keep retired sockets: each sweeps its own on the same message.
    const bool user = m_user.OnWindowMessage(msg, wParam, lParam);
    return m_library.OnWindowMessage(msg, wParam, lParam) || user;
}
