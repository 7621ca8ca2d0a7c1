// The received-messages pane "用户消息窗口": the messages other users sent, newest first, and the
// documents attached to the selected one. From here the user replies, deletes a message (the server
// is told), clears them all, opens the reader, and opens an attached document.
//
// The message and attachment tables are the session's; the list rows are matched to them by message
// id, never by position (the list can be sorted, the tables cannot). Contents are plain text.
#pragma once
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <cstdint>
#include <functional>
#include <string>

#include "kb/SessionTables.h"

class CKbSession;
class CMessageDlg;
class CUserMessageFrame;
class CUserResourceMessageView;
class wxSplitterWindow;

// The list of received messages and its commands.
class CUserMessageView : public wxPanel {
  public:
    enum Column { kSender = 0, kContent = 1, kTime = 2, kMessageId = 3, kSenderId = 4 };
    explicit CUserMessageView(CUserResourceMessageView& pane) : m_pane(pane) {}
    bool CreateView(wxWindow* parent);
    wxListCtrl* List() { return m_list; }

    void AddMessage(const UserMessageRow& row, bool popup);
    void RefreshReaderAttachments();
    void UpdateReaderContent(std::uint32_t senderUserId, std::uint32_t messageId,
                             const std::wstring& content);
    // The click step on a row (-1 does nothing).
    void ClickRow(long row);
    void Reply();
    void DeleteSelected();
    void ShowDetail();
    void SortByColumn(int column);
    void DeleteAllRows();
    long SelectedRow() const;
    void SelectRow(long row);

    CMessageDlg* Reader() { return m_pReader; }
    void ForgetReader() { m_pReader = nullptr; }
    void CloseReader();
    bool m_bReplyEnabled = false, m_bDeleteEnabled = false;

  private:
    CUserResourceMessageView& m_pane;
    wxListCtrl* m_list = nullptr;
    CMessageDlg* m_pReader = nullptr;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
};

// The documents attached to the selected message.
class CUserResourceView : public wxListCtrl {
  public:
    explicit CUserResourceView(CUserResourceMessageView& pane) : m_pane(pane) {}
    bool CreateView(wxWindow* parent);
    // The selected document: an open request when it is of the current library, else a message.
    void OpenAttachment();

  private:
    CUserResourceMessageView& m_pane;
};

class CUserResourceMessageView : public wxPanel {
  public:
    CUserResourceMessageView() = default;
    ~CUserResourceMessageView() override;
    bool CreatePane(wxWindow* parent);
    // What the pane works with: the session and the send window (none: replies do nothing).
    void SetSession(CKbSession* session, CUserMessageFrame* sendWindow);
    CKbSession* Session() const { return m_pSession; }
    CUserMessageFrame* SendWindow() const { return m_pSendWindow; }
    CSessionTables* Tables() const;

    CUserMessageView& Messages() { return *m_pMessages; }
    CUserResourceView& AttachmentView() { return *m_pAttachments; }
    void ShowMessageAttachments(const std::wstring& messageIdText);
    void ClearAllMessages();
    // Removes every table entry of the message (and its documents), telling the server per piece.
    void DeleteMessage(std::uint32_t messageId);
    // After the tables were emptied by a new connection: no row may stay without its message.
    void ClearRows();
    // Appends the attachment rows of a message to a list (image, name, document id, library id).
    void FillAttachmentRows(wxListCtrl& list, std::uint32_t messageId) const;
    // A document of another library, or the open request for one of the current library.
    void OpenDocument(std::uint32_t documentId, std::uint32_t libraryId, wxWindow* parent);
    // Called once an open request went out: the main window then returns the keyboard focus to
    // the attachment view when the document's transfers end.
    std::function<void()> onOpenSent;

  private:
    CKbSession* m_pSession = nullptr;
    CUserMessageFrame* m_pSendWindow = nullptr;
    wxSplitterWindow* m_pSplitter = nullptr;
    CUserMessageView* m_pMessages = nullptr;
    CUserResourceView* m_pAttachments = nullptr;
};
