/*
 * Takes questions from engines, settles those it can from remembered answers and puts the rest in
 * g_pending. Schedule posts one ShowPending call to the event loop, which takes the entries from
 * the front, shows a dialog for each and sends the result back through SendAnswer. After each
 * dialog the waiting entries are tried against memory again, so one answer can settle several. The
 * state is static and has no lock, so these calls belong on the user-interface thread.
 */
#include "transfer/ui/TransferPromptQueue.h"

#include <wx/app.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <tuple>
#include <vector>

#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "transfer/engine/FileStatus.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/ui/EnterSomething.h"
#include "transfer/ui/FileExistsDlg.h"
#include "transfer/ui/VerifyCertDlg.h"

namespace {
constexpr UINT IDS_CHANGED_HOST_KEY = 5408;
constexpr UINT IDS_NEW_HOST_KEY = 5409;
constexpr UINT IDS_KEYBOARD_INTERACTIVE = 5708;

// A certificate the user accepted in this run, for that server only.
struct AcceptedCertificate {
    std::wstring host;
    int port = 0;
    std::array<std::uint8_t, 32> sha256{};
    // The ordering std::set needs, over host, port and hash together. The same certificate on
    // another port of the host is a different key and is asked about again.
    auto operator<=>(const AcceptedCertificate&) const = default;
};

// The user-interface thread's state for the whole run.
std::deque<CTransferPromptQueue::Entry> g_pending;
// Filled when the certificate dialog is accepted and emptied by ForgetRunAnswers.
std::set<AcceptedCertificate> g_acceptedCertificates;
std::set<std::wstring> g_temporaryHostKeys;  // new keys the user let through without storing
// True while ShowPending works through the queue, including the time a dialog is open.
bool g_busy = false;
// True from the moment a ShowPending call is posted until it starts, so that several questions
// arriving together post one call.
bool g_scheduled = false;
CTransferPromptQueue::AnswerObserver g_observer;

AcceptedCertificate KeyOf(const CertificateDetails& c) {
    return {c.host, c.port, c.sha256};
}

// Null for another type of question and also for a certificate question that carries no details,
// so callers have to check. The type is tested before the cast because nRequestType is what tells
// which derived record this is.
const CertificateDetails* CertificateOf(const CAsyncRequestData& request) {
    if (request.nRequestType != FTE_ASYNCREQUEST_VERIFYCERT)
        return nullptr;
    return static_cast<const CVerifyCertRequestData&>(request).certData.get();
}

// Call this for the two host key questions only: whatever is not a new key is cast to the changed
// key record.
const std::wstring& HostKeyOf(const CAsyncRequestData& request) {
    if (request.nRequestType == FTE_ASYNCREQUEST_NEWHOSTKEY)
        return static_cast<const CNewHostKeyRequestData&>(request).hostKey;
    return static_cast<const CChangedHostKeyRequestData&>(request).hostKey;
}

wxWindow* DialogParent() {
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Nothing needs posting while g_busy is set, since the running loop in ShowPending tests g_pending
// again after each dialog. The flag is set before the call because, without an application object,
// ShowPending runs right here and clears it.
void Schedule() {
    if (g_scheduled || g_busy)
        return;
    g_scheduled = true;
    if (wxTheApp)
        wxTheApp->CallAfter([] { CTransferPromptQueue::ShowPending(); });
    else
        CTransferPromptQueue::ShowPending();
}

// Removes every waiting entry that this run's answers now settle; the others keep their order.
void SettleWaitingFromMemory() {
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        // A settled entry has given its request away and must leave the queue, as Show
        // dereferences the request.
        if (CTransferPromptQueue::AnswerFromMemory(*it))
            it = g_pending.erase(it);
        else
            ++it;
    }
}

int AskKeyboardInteractive(CKeyboardInteractiveRequestData& request) {
    char* buffer = request.data.get();
    // Ends the question within the buffer, so that building the string_view cannot run past it.
    buffer[CKeyboardInteractiveRequestData::kBufferSize - 1] = 0;
    CEnterSomething input(IDS_KEYBOARD_INTERACTIVE, std::string_view(buffer), L'*', DialogParent());
    const bool ok = input.DoModal() == 1;
    std::wstring answer = input.m_strText.ToStdWstring();
    input.m_strText = wxString(L' ', input.m_strText.length());
    input.m_strText.clear();
    // On cancel the buffer still holds the question, and the 0 tells the engine that no answer was
    // given.
    if (!ok)
        return 0;
    // The answer replaces the question in the buffer, cut at whole characters so that it ends with a
    // zero byte; nothing of it is kept here once the record has gone back to the engine.
    std::memset(buffer, 0, CKeyboardInteractiveRequestData::kBufferSize);
    WideToFixedField(answer, buffer, CKeyboardInteractiveRequestData::kBufferSize, CP_ACP);
    std::fill(answer.begin(), answer.end(), L'\0');
    return 1;
}
}  // namespace

void CTransferPromptQueue::HandleEngineRequest(std::unique_ptr<CAsyncRequestData> request, CTransferApi* api,
                                               int engineKind) {
    if (!request || !api)
        return;  // a question nobody can answer is freed here
    // The weak reference is taken while the caller's pointer is still valid; from here on the raw
    // pointer is not used.
    Entry entry{std::move(request), api->WeakRef(), engineKind};
    if (AnswerFromMemory(entry))
        return;
    g_pending.push_back(std::move(entry));
    Schedule();
}

// Owns the request from here on, so each early return frees it. The observer runs before the
// engine is looked up and therefore also sees answers that cannot be delivered.
bool CTransferPromptQueue::SendAnswer(int answer, const std::weak_ptr<CTransferApi>& api,
                                      std::unique_ptr<CAsyncRequestData> request) {
    if (!request)
        return false;
    if (g_observer)
        g_observer(*request, answer);
    // The shared pointer keeps the engine alive until SetAsyncRequestResult has returned.
    std::shared_ptr<CTransferApi> engine = api.lock();
    if (!engine || !CTransferApi::IsValid(engine.get()))
        return false;  // the engine is gone or broken: the question is freed with request
    return engine->SetAsyncRequestResult(answer, std::move(request)) == FTE_OK;
}

// True means the question has been dealt with and the entry must not be used again; false leaves
// the request in place for a dialog. The local reference dies with the request, so nothing may
// read it after SendAnswer.
bool CTransferPromptQueue::AnswerFromMemory(Entry& entry) {
    if (!entry.request)
        return false;
    CAsyncRequestData& request = *entry.request;
    switch (request.nRequestType) {
        case FTE_ASYNCREQUEST_OVERWRITE:
            return CFileExistsDlg::HandleRequest(entry.request, entry.api, true);
        case FTE_ASYNCREQUEST_VERIFYCERT: {
            const CertificateDetails* cert = CertificateOf(request);
            if (!cert)
                return false;
            // An acceptance from this run is applied silently for queue engines alone; for the
            // main engine the question waits for Show, which finds the same acceptance. The hash
            // lookup applies to both kinds.
            if ((entry.engineKind == ENGINE_QUEUE && g_acceptedCertificates.count(KeyOf(*cert))) ||
                IsCertificateHashTrusted(cert->fingerprint.data())) {
                SendAnswer(1, entry.api, std::move(entry.request));
                return true;
            }
            return false;
        }
        case FTE_ASYNCREQUEST_NEWHOSTKEY:
            // Only a new key let through without storing is settled again; a changed key is always
            // asked, whatever was answered before.
            if (entry.engineKind == ENGINE_QUEUE && g_temporaryHostKeys.count(HostKeyOf(request))) {
                SendAnswer(0, entry.api, std::move(entry.request));
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Needs an entry that still has its request. Apart from the overwrite question, which
// CFileExistsDlg handles itself, each case only sets the answer and the single SendAnswer at the
// end gives the request away.
void CTransferPromptQueue::Show(Entry& entry) {
    CAsyncRequestData& request = *entry.request;
    int answer = 0;
    switch (request.nRequestType) {
        case FTE_ASYNCREQUEST_OVERWRITE:
            CFileExistsDlg::HandleRequest(entry.request, entry.api, false);
            return;
        case FTE_ASYNCREQUEST_VERIFYCERT: {
            const CertificateDetails* cert = CertificateOf(request);
            if (!cert) {
                answer = 0;
            } else if (g_acceptedCertificates.count(KeyOf(*cert))) {
                // Accepted earlier in this run, so the dialog is skipped and the answer is the one
                // it would have given.
                answer = 2;
            } else {
                CVerifyCertDlg dlg(DialogParent(), *cert);
                if (dlg.DoModal() == wxID_OK) {
                    g_acceptedCertificates.insert(KeyOf(*cert));
                    answer = 2;
                }
            }
            break;
        }
        case FTE_ASYNCREQUEST_NEWHOSTKEY: {
            const std::wstring& key = HostKeyOf(request);
            const int rc = VkMessageBox(wxString::Format(LoadResString(IDS_NEW_HOST_KEY), key), wxString(),
                                        wxYES_NO | wxCANCEL | wxICON_QUESTION, DialogParent());
            // Yes answers 1. No answers 0 and remembers the key, so that AnswerFromMemory repeats
            // that 0 for queue engines. Cancel or closing the box answers -1 and remembers
            // nothing, so the same key is asked about again.
            if (rc == wxYES) {
                answer = 1;
            } else if (rc == wxNO) {
                g_temporaryHostKeys.insert(key);
                answer = 0;
            } else {
                answer = -1;
            }
            break;
        }
        case FTE_ASYNCREQUEST_CHANGEDHOSTKEY: {
            // A changed key is either stored or refused: going on with an unconfirmed key is not offered.
            const int rc =
                VkMessageBox(wxString::Format(LoadResString(IDS_CHANGED_HOST_KEY), HostKeyOf(request)),
                             wxString(), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, DialogParent());
            answer = rc == wxYES ? 1 : -1;
            break;
        }
        case FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE:
            answer = AskKeyboardInteractive(static_cast<CKeyboardInteractiveRequestData&>(request));
            break;
        default:
            answer = 0;
            break;
    }
    SendAnswer(answer, entry.api, std::move(entry.request));
}

void CTransferPromptQueue::ShowPending() {
    g_scheduled = false;
    if (g_busy)
        return;
    // A dialog runs its own event loop, in which new questions can arrive and ShowPending can be
    // called again. The flag turns such a nested call away, which keeps to one dialog at a time;
    // the new entries wait for this loop.
    g_busy = true;
    while (!g_pending.empty()) {
        // The entry leaves the queue before its dialog opens, because g_pending can grow while the
        // dialog is up.
        Entry entry = std::move(g_pending.front());
        g_pending.pop_front();
        Show(entry);
        // If three queue transfers wait with the same certificate, accepting it for the first
        // answers the other two here.
        SettleWaitingFromMemory();
    }
    g_busy = false;
}

size_t CTransferPromptQueue::PendingCount() {
    return g_pending.size();
}

bool CTransferPromptQueue::IsBusy() {
    return g_busy;
}

void CTransferPromptQueue::SetAnswerObserver(AnswerObserver observer) {
    g_observer = std::move(observer);
}

// Clears the remembered answers only; waiting questions and the observer stay.
void CTransferPromptQueue::ForgetRunAnswers() {
    g_acceptedCertificates.clear();
    g_temporaryHostKeys.clear();
}
