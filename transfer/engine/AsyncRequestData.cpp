#include "transfer/engine/AsyncRequestData.h"

#include <mutex>
#include <unordered_set>

namespace {
std::mutex& LiveLock() {
    static std::mutex m;
    return m;
}
std::unordered_set<const CAsyncRequestData*>& Live() {
    static std::unordered_set<const CAsyncRequestData*> s;
    return s;
}
}  // namespace

CAsyncRequestData::CAsyncRequestData() {
    std::lock_guard<std::mutex> lock(LiveLock());
    Live().insert(this);
}

CAsyncRequestData::CAsyncRequestData(const CAsyncRequestData& other)
    : nRequestType(other.nRequestType), nRequestID(other.nRequestID), nRequestResult(other.nRequestResult) {
    std::lock_guard<std::mutex> lock(LiveLock());
    Live().insert(this);
}

CAsyncRequestData::~CAsyncRequestData() {
    std::lock_guard<std::mutex> lock(LiveLock());
    Live().erase(this);
}

bool CAsyncRequestData::IsLive(const CAsyncRequestData* request) {
    std::lock_guard<std::mutex> lock(LiveLock());
    return request && Live().count(request) != 0;
}
