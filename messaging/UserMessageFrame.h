// The send window: the user writes a message, chooses its recipients in the department and user
// tree, lists the documents that go with it, and sends it over the user service. The main frame
// creates it once, hidden; closing it only hides it. It also shows the pop-up notices of messages
// that arrive live, and the reply commands of the message lists bring it up with one recipient.
#pragma once
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <vector>

#include "kb/DocumentRecords.h"
#include "kb/KbPacket.h"
#include "messaging/GnomeFrame.h"

class CKbSession;
class CItemTreeView;
class CGroupUserTreeCtrl;
class CResourceItemView;
class CPreviewPane;
class CMessagePopup;
class wxToolBar;

// One sender the pop-ups have seen: the first record of each name is kept.
struct PopupSenderRecord {
    std::uint32_t userId = 0;
    std::wstring name;
};

class CUserMessageFrame : public CGnomeFrame {
  public:
    static constexpr int kPacketGapMs = 50;  // between the packets of one message

    CUserMessageFrame() = default;
    ~CUserMessageFrame() override;
    // Creates the window hidden.
    bool CreateFrame(wxWindow* owner, CKbSession& session);

    // Checks the message and starts sending it; the packets after the first follow on a timer.
    void SendMessageToUsers();
    bool IsSending() const { return m_sendTimer.IsRunning(); }
    // Empties the window after a message went out, and hides it.
    void ClearAfterSend();
    // Brings the window up with this user as the only recipient; text and documents stay.
    void ReplyTo(std::uint32_t userId);
    void AddAttachment(const AttachmentRecord& record);

    // Pop-ups.
    void ShowMessagePopup(const std::wstring& senderName, const std::wstring& senderUserId,
                          const std::wstring& content);
    void RememberSender(const std::wstring& name, std::uint32_t userId);
    void PlacePopup(CMessagePopup& popup);
    const std::vector<CMessagePopup*>& Popups() const { return m_popups; }
    const std::vector<PopupSenderRecord>& Senders() const { return m_senders; }

    CItemTreeView& RecipientView() { return *m_pRecipientView; }
    CGroupUserTreeCtrl& RecipientTree();
    CResourceItemView& Attachments() { return *m_pAttachments; }
    CPreviewPane& Editor() { return *m_pEditor; }

  private:
    void BuildToolBar();
    void BuildClient();
    void OnSendTimer();
    void EndSend(bool complete);

    CKbSession* m_pSession = nullptr;
    CItemTreeView* m_pRecipientView = nullptr;
    CResourceItemView* m_pAttachments = nullptr;
    CPreviewPane* m_pEditor = nullptr;
    // The message being sent: its packets and how many went out.
    std::vector<CKbPacket> m_sending;
    std::size_t m_nSent = 0;
    wxTimer m_sendTimer;
    // Pop-ups: the senders seen, the open pop-ups in the order shown, where the user last left one.
    std::vector<PopupSenderRecord> m_senders;
    std::vector<CMessagePopup*> m_popups;
    wxPoint m_rememberedCorner{-1, -1};
};
