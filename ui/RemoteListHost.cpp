/*
 * Answers the remote file list's questions from the main window's state and passes its actions on
 * to it. Transfers go to the file server session, and the rights and folders are worked out from
 * the library session's current document. Nothing is cached here, so each answer reflects the
 * session at the moment of the call.
 */
#include "ui/RemoteListHost.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "transfer/ui/ExplorerView.h"
#include "ui/MainFrame.h"

void CRemoteListHost::AddTransferToQueue(const RemoteTransferRequest& request) {
    m_frame.FileServerSession().AddTransferToQueue(
        request.download ? 1 : 0, request.fileName, request.relativeFolder, request.localFolder,
        &request.remoteFolder, request.immediate ? 2 : 1, L"", L"", 0);
}

void CRemoteListHost::StartTransferQueue(int mode) {
    m_frame.FileServerSession().StartTransferQueue(mode);
}

bool CRemoteListHost::CanDownload() const {
    return m_frame.LibrarySession().CurrentDocumentId() != -1;
}

bool CRemoteListHost::CanUpload() const {
    return CanDownload() && m_frame.LibrarySession().IsMaintenanceInProgress();
}

std::wstring CRemoteListHost::LocalFolder() const {
    // The local file browser's folder, once it shows one.
    if (m_frame.m_wndExplorerView && !m_frame.m_wndExplorerView->GetLocalFolder().empty())
        return m_frame.m_wndExplorerView->GetLocalFolder();
    return DocumentLocalFolder();
}

std::wstring CRemoteListHost::LibraryRootFolder() const {
    std::wstring root = m_frame.LibrarySession().m_currentDocument.libraryRoot;
    for (auto& c : root)
        if (c == L'\\')
            c = L'/';
    // An empty root gains its slash here, which also makes the back() call below valid. "Docs\Lib"
    // ends as "/Docs/Lib/", and an empty root ends as a single "/".
    if (root.empty() || root.front() != L'/')
        root.insert(root.begin(), L'/');
    if (root.back() != L'/')
        root += L'/';
    return root;
}

std::wstring CRemoteListHost::DocumentLocalFolder() const {
    const CLibrarySession& library = m_frame.LibrarySession();
    std::wstring folder = library.m_strLocalLibraryRoot;
    std::wstring storage = library.m_currentDocument.storagePath;
    for (auto& c : storage)
        if (c == L'\\')
            c = L'/';
    // The separator is added only when neither side brings one: "D:/kb" with "a\b" gives
    // "D:/kb/a/b". An empty storage path returns the local root unchanged.
    if (!folder.empty() && folder.back() != L'/' && !storage.empty() && storage.front() != L'/')
        folder += L'/';
    return folder + storage;
}

std::vector<std::wstring> CRemoteListHost::ClipboardFiles() const {
    std::vector<std::wstring> files;
    // The locker closes the clipboard on each return path. A clipboard that cannot be opened or
    // holds no file names gives an empty list, not an error.
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_FILENAME))
        return files;
    wxFileDataObject data;
    if (wxTheClipboard->GetData(data))
        for (const wxString& f : data.GetFilenames()) files.push_back(f.ToStdWstring());
    return files;
}

void CRemoteListHost::BeginFileDrag(wxWindow* list, const wxPoint& point) {
    m_frame.BeginFileDrag(list, point);
}
