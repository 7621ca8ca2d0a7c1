// The transfer queue pane and its list. Transfers come with the queue's own work; Shutdown already
// stops what the queue runs for the program's exit.
#pragma once
#include <wx/listctrl.h>
#include <wx/panel.h>

class CQueueCtrl : public wxListCtrl {
  public:
    CQueueCtrl() = default;
    bool CreateList(wxWindow* parent);
    // Stops all transfers for the exit; 1 while the shutdown is still running, else 0.
    int Shutdown();
    bool IsEmpty() const { return GetItemCount() == 0; }
    int ShutdownCount() const { return m_nShutdowns; }

  private:
    int m_nShutdowns = 0;
};

class CQueueView : public wxPanel {
  public:
    CQueueView() = default;
    bool CreatePane(wxWindow* parent);
    CQueueCtrl* GetQueueCtrl() const { return m_pQueueCtrl; }

  private:
    CQueueCtrl* m_pQueueCtrl = nullptr;
};
