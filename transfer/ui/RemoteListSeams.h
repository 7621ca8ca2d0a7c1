// What the remote file list needs of its neighbours, as small interfaces so that the list neither
// holds the session nor reaches into the main window: the command queue that runs one command at a
// time on the main connection, and the host (the main window) with the transfer queue's feed and the
// local file browser's folder and flags.
#pragma once
#include <string>
#include <vector>

#include "transfer/engine/ServerPath.h"

class wxWindow;
class wxPoint;

// The command queue, as the list uses it.
class IRemoteListQueue {
  public:
    virtual ~IRemoteListQueue() = default;
    virtual bool List(int mode, bool force) = 0;
    virtual bool ListPath(const CServerPath& folder, int mode, bool force) = 0;
    virtual bool ListSubFolder(const CServerPath& folder, const std::wstring& name, int mode, bool force) = 0;
    virtual bool Delete(const std::wstring& name, const CServerPath& folder) = 0;
    virtual bool RemoveDir(const std::wstring& name, const CServerPath& folder) = 0;
    virtual bool MakeDir(const CServerPath& folder) = 0;
    virtual bool Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
                        const CServerPath& targetFolder) = 0;
    virtual bool IsLocked() const = 0;
    virtual void SetLocked(bool locked) = 0;
    virtual bool IsBusy() const = 0;
    virtual bool HasPendingList() const = 0;
    virtual bool IsConnected() const = 0;
};

// One transfer for the transfer queue. The local file is localFolder/relativeFolder/fileName.
struct RemoteTransferRequest {
    bool download = true;
    std::wstring fileName;
    std::wstring relativeFolder;  // "/"-separated, may be empty
    std::wstring localFolder;
    CServerPath remoteFolder;
    bool immediate = true;
};

// The main window, as the list uses it.
class IRemoteListHost {
  public:
    virtual ~IRemoteListHost() = default;
    virtual void AddTransferToQueue(const RemoteTransferRequest& request) = 0;
    virtual void StartTransferQueue(int mode) = 0;
    // The local file browser's enable flags of "比较下载当前资料文件" and "上传指定文件".
    virtual bool CanDownload() const = 0;
    virtual bool CanUpload() const = 0;
    // The local file browser's current folder: where downloads go.
    virtual std::wstring LocalFolder() const = 0;
    // The current library's root folder on the file server, with a leading and a trailing "/".
    virtual std::wstring LibraryRootFolder() const = 0;
    // The current document's local folder (library root folder followed by its storage path).
    virtual std::wstring DocumentLocalFolder() const = 0;
    // The files on the clipboard, as the local file browser reads them.
    virtual std::vector<std::wstring> ClipboardFiles() const = 0;
    // Starts dragging the list's selected rows (the main window runs the drag).
    virtual void BeginFileDrag(wxWindow* list, const wxPoint& point) = 0;
};
