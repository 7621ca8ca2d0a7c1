// What a save of the properties pane changes in a document's keywords: the two sorted lists
// compared by exact text, each keyword counted as often as it appears.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CKbPacket;

struct KeywordChanges {
    std::vector<std::wstring> added;    // in the wanted list, not in the kept one; sorted
    std::vector<std::wstring> deleted;  // kept, no longer wanted; sorted
};
KeywordChanges CompareKeywords(std::vector<std::wstring> kept, std::vector<std::wstring> wanted);

// Sends the changes as 0x1108 requests through send: the added keywords ten a request (operation
// 0), then the deleted ones (operation 1). Each request sent is taken into kept at once, so that
// after a failed send (false, nothing further sent) the next save sends only what is still missing;
// when all went out, kept is the sorted wanted list.
bool SendKeywordChanges(std::uint32_t session, std::uint32_t documentId, std::vector<std::wstring>& kept,
                        const std::vector<std::wstring>& wanted,
                        const std::function<bool(const CKbPacket&)>& send);
