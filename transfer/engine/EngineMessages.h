// How a transfer engine and the user interface meet: result bits of the engine calls, the reply
// message sent to the owner window, the thread message sent to the engine thread, and the records
// they carry. Every heap record posted with a message belongs to the receiver once the post succeeds.
#pragma once
#include <cstdint>
#include <string>

#include "platform/core/WinTypes.h"

// Names of the two registered messages.
inline constexpr wchar_t kTransferReplyMessageName[] =
    L"VelkorKmTransferReplyMessage{3B7C91D4-52A6-4E0F-8C1D-6A94E2F07B35}";
inline constexpr wchar_t kTransferThreadMessageName[] =
    L"VelkorKmKMMessage{F958620E-040C-4b33-A091-7E04E10AA660}";

// Fixed reply messages of the transfer queue's two engines.
constexpr UINT WM_QUEUE_ENGINE_REPLY_1 = 32778;
constexpr UINT WM_QUEUE_ENGINE_REPLY_2 = 32779;
// Engine status text to the main window: wParam is a string-table id.
constexpr UINT WM_KB_ENGINE_STATUS = 0x485;

// Result bits of every engine call and of reply type 0.
enum : int {
    FTE_OK = 1,
    FTE_ACCEPTED = 2,
    FTE_ERROR = 4,
    FTE_INVALID_PARAM = 16,
    FTE_NOT_CONNECTED = 32,
    FTE_BUSY = 128,
    FTE_IDLE = 256,
    FTE_NOT_INITIALIZED = 512,
    FTE_ALREADY_INITIALIZED = 1024,
    FTE_CANCELLED = 0x800,
    FTE_CONNECTION_LOST = 0x1000,
    FTE_CRITICAL_ERROR = 0x2000,
    FTE_ABORTED = 0x4000,
    FTE_NULL_OBJECT = 0x2010,
    FTE_NOT_SUPPORTED = 0x8000,
};

// List mode bits (the number of a list command).
enum : int {
    FTE_LIST_USE_CACHE = 1,
    FTE_LIST_CACHE_ONLY = 2,  // implies FTE_LIST_USE_CACHE
    FTE_LIST_FROM_SERVER = 4,
    FTE_LIST_EXACT = 8,  // cached listing only when fully certain and every file has a size
};

// Reply types: wParam = type << 16 | value.
enum : int {
    FTE_REPLY_DONE = 0,
    FTE_REPLY_LISTING = 1,
    FTE_REPLY_SOCKET_ACTIVITY = 3,
    FTE_REPLY_SECURE_STATE = 4,
    FTE_REPLY_ASYNC_REQUEST = 5,
    FTE_REPLY_STATUS_TEXT = 6,
    FTE_REPLY_TRANSFER_STATUS = 7,
    FTE_REPLY_QUIT = 8,
};
// A receiver ignores any wParam at or above this.
constexpr WPARAM FTE_REPLY_WPARAM_LIMIT = 0x90000;

constexpr WPARAM FteReplyWParam(int type, int value) {
    return MAKEWPARAM(value, type);
}
constexpr int FteReplyType(WPARAM wParam) {
    return HIWORD(wParam);
}
constexpr int FteReplyValue(WPARAM wParam) {
    return LOWORD(wParam);
}

// Thread message codes (wParam of the registered thread message).
enum : int {
    FTE_THREAD_CONTINUE = 0,
    FTE_THREAD_COMMAND = 1,  // lParam: heap CommandRecord
    FTE_THREAD_TRANSFER_END = 2,
    FTE_THREAD_CANCEL = 3,  // 0 from Cancel, 1 from Quit
    FTE_THREAD_DISCONNECT = 4,
    FTE_THREAD_ASYNC_REPLY = 5,  // lParam: the answered question record
    FTE_THREAD_REPOST = 6,
};

// A text status line (reply type 6).
struct EngineStatusMessage {
    std::wstring text;
    int kind = 0;  // 5 for a listing line
    int flag = 1;
};

// Progress of a file transfer or of listing data (reply type 7).
struct FileTransferStatus {
    std::int64_t bytesTransferred = 0;
    int percent = -1;  // -1 size unknown
    int elapsed = 0;   // seconds
    int remaining = -1;
    int rate = 0;          // bytes per second
    int fileTransfer = 0;  // non-zero for a file, 0 for listing data
};
