#include "transfer/engine/AsyncRequestData.h"

#include <mutex>
#include <unordered_set>

namespace {
// Never destroyed: an engine thread past the bounded wait of its stop frees its questions while the
// program exits.
std::mutex& LiveLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_set<const CAsyncRequestData*>& Live() {
    static auto* s = new std::unordered_set<const CAsyncRequestData*>;
    return *s;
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
