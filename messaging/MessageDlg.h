// The reader "详细内容": one received message in full (sender, time, the whole content as plain
// text, its documents), stepping through the rows of the received-messages list. Modeless; the
// message list keeps the one open reader.
#pragma once
#include <wx/dialog.h>

#include <cstdint>

class CUserResourceMessageView;
class wxButton;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

class CMessageDlg : public wxDialog {
  public:
    enum {
        ID_ATTACHMENTS = 1163,
        ID_CONTENT = 1165,
        ID_SENDER = 1167,
        ID_TIME = 1168,
        ID_COUNT = 1169,
        ID_FIRST = 1170,
        ID_PREVIOUS = 1180,
        ID_NEXT = 1181,
        ID_LAST = 1182,
        ID_DELETE = 1183,
        ID_REPLY = 1184,
    };
    explicit CMessageDlg(CUserResourceMessageView& pane);
    ~CMessageDlg() override;

    void SetRows(long current, long count) { m_nCurrent = current, m_nCount = count; }
    long CurrentRow() const { return m_nCurrent; }
    long Count() const { return m_nCount; }
    std::uint32_t ShownMessageId() const { return m_nShownMessage; }
    std::uint32_t ShownSenderId() const { return m_nShownSender; }

    void ShowCurrent();
    void OnNewMessage();
    void OnRowDeleted(long row);
    void RefreshAttachments();
    void SetContent(const wxString& content);
    void Clear();
    void Go(int button);  // first, previous, next or last
    void OnDeleteMessage();
    void OnReply();
    // The pane forgets the reader, and the reader the pane.
    void Detach();

    wxTextCtrl* Content() { return m_content; }
    wxListCtrl* AttachmentList() { return m_list; }
    wxString CountText() const;
    wxString SenderText() const;

  private:
    int FillAttachments();
    void EnableButtons(bool first, bool last, bool actions);

    CUserResourceMessageView* m_pPane;  // none once the pane let the reader go
    long m_nCurrent = -1, m_nCount = 0;
    std::uint32_t m_nShownSender = 0, m_nShownMessage = 0;
    int m_sortColumn = 1;
    bool m_sortAscending = true;
    wxStaticText *m_sender = nullptr, *m_time = nullptr, *m_count = nullptr;
    wxTextCtrl* m_content = nullptr;
    wxListCtrl* m_list = nullptr;
};
