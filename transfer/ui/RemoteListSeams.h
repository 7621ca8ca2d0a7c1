// What the remote file list needs of the main window, as a small interface so that the list neither
// holds the session nor reaches into the frame: the transfer queue's feed and the local file
// browser's folder and flags. Remote commands go through the command queue (transfer/queue/).
#pragma once
#include <string>
#include <vector>

#include "transfer/engine/ServerPath.h"

class wxWindow;
class wxPoint;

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
