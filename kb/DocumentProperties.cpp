// The library-service requests of the properties pane: keywords, the new name, the keyword save.
#include "kb/DocumentProperties.h"

#include <algorithm>
#include <iterator>

#include "kb/LibrarySession.h"

// Works out which keywords a save must add or remove and sends those changes, like the other
// requests here, through the session's SendToKnowledgeService. SaveDocumentKeywords hands that
// call as a callback to SendKeywordChanges, which compares the lists and then updates the caller's
// kept list batch by batch. So kept mirrors what was sent, not what a reply confirmed.
// CompareKeywords takes copies because std::set_difference needs sorted ranges: kept {a, b, b} and
// wanted {b, c} give added {c} and deleted {a, b}.
KeywordChanges CompareKeywords(std::vector<std::wstring> kept, std::vector<std::wstring> wanted) {
    std::sort(kept.begin(), kept.end());
    std::sort(wanted.begin(), wanted.end());
    KeywordChanges changes;
    std::set_difference(wanted.begin(), wanted.end(), kept.begin(), kept.end(),
                        std::back_inserter(changes.added));
    std::set_difference(kept.begin(), kept.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(changes.deleted));
    return changes;
}

bool CLibrarySession::RequestKeywords(std::uint32_t documentId) {
    // The earlier gathering is dropped before the request goes out, so its keywords cannot mix
    // with the new answer; it stays dropped when the send fails.
    m_nKeywordDocumentId = -1;
    m_keywordGathering.clear();
    return SendToKnowledgeService(libraryservice::BuildGetKeywords(m_dwLibrarySession, documentId));
}

bool CLibrarySession::RequestSaveProperties(std::uint32_t documentId, const std::wstring& name) {
    return SendToKnowledgeService(libraryservice::BuildSaveProperties(m_dwLibrarySession, documentId, name));
}

bool SendKeywordChanges(std::uint32_t session, std::uint32_t documentId, std::vector<std::wstring>& kept,
                        const std::vector<std::wstring>& wanted,
                        const std::function<bool(const CKbPacket&)>& send) {
    const KeywordChanges changes = CompareKeywords(kept, wanted);
    const auto sendAll = [&](const std::vector<std::wstring>& list, std::uint8_t operation) {
        // With ten keywords a request, 23 keywords go out as 10, 10 and 3. An empty list sends
        // nothing and counts as success.
        for (std::size_t at = 0; at < list.size(); at += libraryservice::kKeywordsPerSave) {
            const std::size_t end = std::min(list.size(), at + libraryservice::kKeywordsPerSave);
            const std::vector<std::wstring> part(list.begin() + static_cast<std::ptrdiff_t>(at),
                                                 list.begin() + static_cast<std::ptrdiff_t>(end));
            if (!send(libraryservice::BuildSaveKeywords(session, documentId, operation, part))) {
                return false;
            }
            for (const std::wstring& keyword : part) {
                if (operation == 0) {
                    kept.push_back(keyword);
                } else if (auto it = std::find(kept.begin(), kept.end(), keyword); it != kept.end()) {
                    // Removes one occurrence only, which matches a comparison that counts
                    // duplicates.
                    kept.erase(it);
                }
            }
        }
        return true;
    };
    // A failed add also skips the deletes, and kept then stays unsorted; the next comparison sorts
    // its own copy.
    if (!sendAll(changes.added, 0) || !sendAll(changes.deleted, 1)) {
        return false;
    }
    std::sort(kept.begin(), kept.end());
    return true;
}

bool CLibrarySession::SaveDocumentKeywords(std::uint32_t documentId, std::vector<std::wstring>& kept,
                                           const std::vector<std::wstring>& wanted) {
    return SendKeywordChanges(m_dwLibrarySession, documentId, kept, wanted,
                              [this](const CKbPacket& packet) { return SendToKnowledgeService(packet); });
}
