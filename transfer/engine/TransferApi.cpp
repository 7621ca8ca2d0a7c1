#include "transfer/engine/TransferApi.h"

// The engine thread is not available in this build yet: every call answers "not initialised".
CTransferApi::CTransferApi() : m_replyMessageId(RegisterWindowMessage(kTransferReplyMessageName)) {}
CTransferApi::~CTransferApi() {
    Destroy();
}
int CTransferApi::Init(HWND, UINT) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::IsConnected() {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::IsBusy() {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::GetCurrentServer(ServerRecord&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::Connect(const ServerRecord&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::List(int) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::List(const CServerPath&, int) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::List(const CServerPath&, const std::wstring&, int) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::FileTransfer(const TransferFileRecord&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::Delete(const std::wstring&, const CServerPath&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::RemoveDir(const std::wstring&, const CServerPath&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::Rename(const std::wstring&, const std::wstring&, const CServerPath&, const CServerPath&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::MakeDir(const CServerPath&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::Chmod(int, const std::wstring&, const CServerPath&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::CustomCommand(const std::wstring&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::Disconnect() {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::Cancel() {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::Command(const CommandRecord&) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::SetAsyncRequestResult(int, CAsyncRequestData* request) {
    if (!request)
        return FTE_NULL_OBJECT;
    delete request;
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::SetOption(int, int) {
    return FTE_NOT_INITIALIZED;
}
int CTransferApi::SetDebugLevel(int) {
    return FTE_NOT_INITIALIZED;
}
void CTransferApi::Destroy() {}
bool CTransferApi::IsValid(CTransferApi* api) {
    return api != nullptr;
}
