// How the knowledge-base session reaches the user interface: what it shows (CSessionViews; the
// library panes take theirs through CLibraryViews), what it asks (CSessionPrompts), and the window
// messages by which it defers a step to the owner's loop. The owner implements the interfaces; the
// defaults show nothing, so a headless owner overrides only what it wants to see.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kb/SessionTables.h"
#include "platform/core/WinTypes.h"

// Messages the session posts to its owner's message target. The owner hands every one it receives
// back to the sessions' OnWindowMessage; those it does not know of are for windows built elsewhere.
constexpr UINT WM_KB_CREATE_DESCRIPTION = WM_USER + 131;   // 0x483
constexpr UINT WM_KB_CONNECT_FILE_SERVER = WM_USER + 134;  // 0x486
constexpr UINT WM_KB_SERVER_NOTICE = WM_USER + 135;        // 0x487
constexpr UINT WM_KB_OPEN_DOCUMENT = WM_USER + 136;        // 0x488
constexpr UINT WM_KB_HELP_PAGE = WM_USER + 137;            // 0x489
constexpr UINT WM_KB_SELECT_LAST_LIBRARY = WM_USER + 138;  // 0x48A
constexpr UINT WM_KB_UPDATE_CHECK = WM_USER + 139;         // 0x48B
constexpr UINT WM_KB_LOGIN = WM_USER + 140;                // 0x48C

// The kinds of message box the session asks.
enum class KbBox {
    Error,             // OK, exclamation icon
    Information,       // OK, information icon
    Question,          // Yes and No, question icon
    OkCancelQuestion,  // OK and Cancel, question icon
};

class CSessionPrompts {
  public:
    virtual ~CSessionPrompts() = default;
    // Shows the box and waits for the answer: true for OK or Yes.
    virtual bool ShowMessageBox(const std::wstring& text, const std::wstring& caption, KbBox kind) = 0;
};

class CSessionViews {
  public:
    virtual ~CSessionViews() = default;

    // Status bar: the login-status pane (with the width it needs, 0 to keep it) and the message pane.
    virtual void ShowLoginStatus(const std::wstring& /*text*/, int /*width*/) {}
    virtual void ShowMessageText(const std::wstring& /*text*/) {}
    // The window title after a login.
    virtual void ShowWelcomeTitle(const std::wstring& /*title*/) {}
    // The login dialog: closes once a user is logged in; offers its button again after a refusal.
    virtual void OnLoginAccepted() {}
    virtual void OnLoginRefused() {}
    // The kick-out notice has been shown: the client ends.
    virtual void OnKickedOut() {}
    // The daily update check has started the updater: the client closes for it.
    virtual void CloseForUpdate() {}
    // The notice of a library request that waits too long for its answer, with its help button.
    virtual void ShowBusyNotice(const std::wstring& /*caption*/, const std::wstring& /*text*/) {}

    // The messaging windows: whether the send window exists, and what the session gives them.
    virtual bool HasMessageWindow() const { return false; }
    virtual void ShowUserMessagePane() {}
    virtual void ClearSessionPanes() {}
    virtual void FillRecipientTree(const std::vector<int>& /*departments*/) {}
    virtual void ApplyOnlineUsers() {}
    virtual void AddReceivedMessage(const UserMessageRow& /*row*/, bool /*popup*/) {}
    virtual void UpdateReaderContent(std::uint32_t /*senderUserId*/, std::uint32_t /*messageId*/,
                                     const std::wstring& /*content*/) {}
    virtual void RefreshReaderAttachments() {}

    // The server answered the maintenance request for the current document: granted (access kind 4)
    // or refused. Only a grant lets the local file browser upload.
    virtual void OnMaintenanceAnswer(bool /*granted*/) {}
};
