/*
 * Joins the user, library, file server and document parts around one shared context and passes
 * window messages on to them.
 */
#include "kb/KbSession.h"

CKbSession::CKbSession(CSessionViews& views, CSessionPrompts& prompts, CLibraryViews& libraryViews)
    : m_context{&views, &prompts, nullptr, {}, {}},
      m_library(m_context, m_user, libraryViews),
      m_user(m_context, m_library),
      m_fileServer(m_context, m_user, m_library),
      m_documents(m_context, m_library, m_fileServer) {
    // The file server and the documents take the library in their constructors, so its pointers
    // back to them are set afterwards.
    m_library.m_pFileServer = &m_fileServer;
    m_library.m_pDocuments = &m_documents;
}

bool CKbSession::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Both halves keep retired sockets: each sweeps its own on the same message.
    if (m_fileServer.OnWindowMessage(msg, wParam, lParam) || m_documents.OnWindowMessage(msg, wParam, lParam))
        return true;
    // Kept in a local so that the library also sees a message the user part took.
    const bool user = m_user.OnWindowMessage(msg, wParam, lParam);
    return m_library.OnWindowMessage(msg, wParam, lParam) || user;
}
