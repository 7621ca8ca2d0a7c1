// The transfer queue pane: a header and CQueueCtrl, the list of the queue's rows. Each running row
// shows a second line with its progress (elapsed and remaining time, a drawn bar, bytes and rate).
// The list receives the replies of the queue's two engines, runs its one-second timer, offers the
// queue commands in its context menu and takes dropped files as uploads. The rows and their
// scheduling are CTransferQueue's (transfer/queue/).
#pragma once
#include <wx/headerctrl.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/vlbox.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/WindowMessageBridge.h"
#include "transfer/queue/TransferQueue.h"

// The progress bar of a running row, drawn into its progress line: a filled part in the highlight
// colour and the percentage over it, in one colour over the bar and another over the rest.
class CTextProgressCtrl {
  public:
    CTextProgressCtrl();
    void SetRange(int lower, int upper);
    // The old position.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    // The old flag.
    int SetShowText(int show);
    void SetText(const wxString& text) { m_strText = text; }
    void Show(bool show) { m_bShown = show; }
    bool IsShown() const { return m_bShown; }
    // The text drawn over the bar: the custom text, else the percentage.
    wxString Text() const;
    // Width of the filled part for a bar of the given width.
    int FilledWidth(int width) const;
    void Paint(wxDC& dc, const wxRect& rect) const;

    wxColour m_barColour, m_backColour, m_textOnBack, m_textOnBar;

  private:
    int m_nPos = 0;
    int m_nStep = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    wxString m_strText;
    int m_bShowText = 1;
    bool m_bShown = false;
};

// What the queue window needs of the main window.
class IQueueHost {
  public:
    virtual ~IQueueHost() = default;
    // "处理队列": the main window's StartTransferQueue.
    virtual void StartTransferQueue(int mode) = 0;
    virtual void OpenHelpPage(const std::wstring& page) = 0;
    // Dropped files go to the folder the remote file list shows, only while it shows a line.
    virtual bool RemoteListHasLines() const = 0;
    virtual void UploadLocalFolder(const std::wstring& folder, const std::wstring& relativeFolder) = 0;
    virtual void UploadFile(const std::wstring& path) = 0;
};

class CQueueCtrl : public CMessageWindow<wxVListBox>, public CTransferQueueView {
  public:
    enum : int {
        ID_QUEUE_PROCESS = 4204,
        ID_QUEUE_REMOVE = 4205,
        ID_QUEUE_RESET = 4206,
        ID_QUEUE_PAUSE = 4508,
        ID_QUEUE_CONTINUE = 4509,
        ID_QUEUE_ABORT = 4507,
        ID_QUEUE_RESET_ALL = 32974,
        ID_QUEUE_RETRY_ALL = 32973,
        ID_QUEUE_CLEAR = 4510,
        ID_QUEUE_HELP = 32975,
    };
    enum : int { kColumns = 6, kBarWidth = 100 };

    CQueueCtrl() = default;
    ~CQueueCtrl() override;
    bool CreateList(wxWindow* parent, wxHeaderCtrlSimple* header);
    // The queue it shows: its engines are made replying to this window, and the timer starts.
    void SetQueue(CTransferQueue* queue, IQueueHost* host);
    CTransferQueue* Queue() const { return m_pQueue; }

    // Stops all transfers for the exit; 1 while a shutdown is already running, else 0.
    int Shutdown();
    bool IsEmpty() const { return !m_pQueue || m_pQueue->IsEmpty(); }
    int ShutdownCount() const { return m_nShutdowns; }

    // The row of a line, and whether the line is that row's progress line; false past the end.
    bool LineToRow(int line, size_t& row, bool& progressLine) const;
    int RowToLine(size_t row) const;
    // The text of a cell of a line, as the list shows it.
    wxString GetCellText(int line, int column) const;
    static wxString FormatRate(std::int64_t bytes, int rate);
    static wxString FormatDuration(int seconds);

    // The context menu's enabled state for the present selection.
    std::map<int, bool> MenuStates() const;
    void OnCommand(int id);
    // Files dropped on the list (folders and files).
    void DropFiles(const std::vector<std::wstring>& paths);
    // Ctrl+A.
    void SelectAllRows();
    // A click on a line: selects its row (toggle keeps the others and flips it; extend adds the range).
    void ClickLine(int line, bool toggle, bool extend);
    int ColumnWidth(int column) const;
    // The bar of a running row, or none.
    const CTextProgressCtrl* Bar(std::uint64_t key) const;

    // CTransferQueueView
    void RowsChanged() override;
    void ProgressChanged(std::uint64_t key) override;
    void QueueDestroyed() override;
    void OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

  private:
    void OnTimer(wxTimerEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void DrawRowLine(wxDC& dc, const wxRect& rect, int line) const;
    void DrawProgressLine(wxDC& dc, const wxRect& rect, int line, size_t row) const;
    static void DrawCellText(wxDC& dc, const wxString& text, const wxRect& rect, int alignment,
                             bool noShorten);
    bool RowSelected(size_t row) const;
    void SyncBars();

    CTransferQueue* m_pQueue = nullptr;
    IQueueHost* m_pHost = nullptr;
    wxHeaderCtrlSimple* m_pHeader = nullptr;
    wxTimer m_timer;
    int m_nShutdowns = 0;
    int m_nAnchorRow = -1;
    int m_widths[kColumns] = {200, 70, 65, 200, 100, 200};
    mutable std::map<std::uint64_t, CTextProgressCtrl> m_bars;  // per running row
};

class CQueueView : public wxPanel {
  public:
    CQueueView() = default;
    bool CreatePane(wxWindow* parent);
    CQueueCtrl* GetQueueCtrl() const { return m_pQueueCtrl; }
    wxHeaderCtrlSimple* Header() const { return m_pHeader; }
    // CQueueView::AddTransfer: the queue's AddItem.
    int AddTransfer(const TransferFileRecord& transfer, int queueClass, int openMode);

  private:
    CQueueCtrl* m_pQueueCtrl = nullptr;
    wxHeaderCtrlSimple* m_pHeader = nullptr;
};
