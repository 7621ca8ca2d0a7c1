// One knowledge-base session: the user-service half and the library-service half with what they
// share with their owner. The owner (the main frame, or a test) gives it the views and prompts,
// its message target and the read watches of its loop, hands it every posted message and forwards
// the keep-alive timers.
#pragma once
#include "kb/DocumentSession.h"
#include "kb/FileServerSession.h"
#include "kb/KbSessionContext.h"
#include "kb/LibrarySession.h"
#include "kb/UserSession.h"

class CKbSession {
  public:
    CKbSession(CSessionViews& views, CSessionPrompts& prompts, CLibraryViews& libraryViews);
    CKbSession(const CKbSession&) = delete;
    CKbSession& operator=(const CKbSession&) = delete;

    // Where posted steps go and where read notifications come from; set before connecting.
    void SetMessageTarget(MessageTarget* target) { m_context.target = target; }
    void SetReadWatchFactory(SocketReadWatchFactory watches) { m_context.watches = std::move(watches); }
    // Run while a connection to the server is being made, so that the windows keep painting.
    void SetWhileConnecting(std::function<void()> pump) { m_context.whileConnecting = std::move(pump); }

    // A posted message for the session; false when it is none of its own.
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // The keep-alive timers' ticks.
    void OnUserKeepAliveTimer() { m_user.SendUserServiceKeepAlive(); }
    void OnLibraryKeepAliveTimer() { m_library.SendLibraryServiceKeepAlive(); }

    CUserSession& User() { return m_user; }
    const CUserSession& User() const { return m_user; }
    CLibrarySession& Library() { return m_library; }
    const CLibrarySession& Library() const { return m_library; }
    CFileServerSession& FileServer() { return m_fileServer; }
    const CFileServerSession& FileServer() const { return m_fileServer; }
    CDocumentSession& Documents() { return m_documents; }

  private:
    KbSessionContext m_context;
    CLibrarySession m_library;  // first: the user half's constructor keeps a reference to it
    CUserSession m_user;
    CFileServerSession m_fileServer;
    CDocumentSession m_documents;
};
