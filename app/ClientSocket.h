// The two knowledge-base connection objects of the main frame: CClientSocket speaks to the user
// service, CResourceClientSocket to the library service. They differ only in their dispatch tables;
// their read notifications arrive on the GUI loop and their handlers work on the main frame.
#pragma once
#include "app/KbSocket.h"

class CMainFrame;

// Read notifications of a socket on the GUI loop.
SocketReadWatchFactory GuiSocketWatches();

class CClientSocket : public CKbSocket {
  public:
    explicit CClientSocket(CMainFrame* frame);

    // Reply handlers, each given the whole packet (its length already checked by the dispatch).
    void OnSessionValue(const std::uint8_t* packet);  // 0x0051

  private:
    CMainFrame* m_pFrame;
};

class CResourceClientSocket : public CKbSocket {
  public:
    explicit CResourceClientSocket(CMainFrame* frame);

    void OnSessionValue(const std::uint8_t* packet);  // 0x0201

  private:
    CMainFrame* m_pFrame;
};
