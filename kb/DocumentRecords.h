// The value types in which a document travels: DocumentRecord, fifteen texts in a fixed order (numbers
// as decimal text) between the reply handlers, the document lists, the properties pane and the main
// frame's current document; DocumentReplyRecord, one document as a row reply hands it over.
#pragma once
#include <cstdint>
#include <string>

struct DocumentRecord {
    std::wstring documentId;
    std::wstring name;
    std::wstring path;  // "library\level-1\level-2\item" names
    std::wstring itemCode;
    std::wstring descriptionType;  // "0" with a description file, "1" without
    std::wstring descriptionFile;
    std::wstring storagePath;
    std::wstring creationTime;
    std::wstring modificationTime;
    std::wstring creator;
    std::wstring maintainer;
    std::wstring lockFlag;
    std::wstring libraryId;
    std::wstring libraryRoot;
    std::wstring status;  // "0" approved, "1" awaiting approval, "2" deleted

    bool operator==(const DocumentRecord&) const = default;
};

struct DocumentReplyRecord {
    int documentId = 0;
    std::wstring name;
    std::wstring itemCode;
    int descriptionType = 0;  // only the low byte counts
    std::wstring descriptionFile;
    std::wstring storagePath;
    int creatorId = 0;
    int maintainerId = 0;
    std::wstring creationTime;
    std::wstring modificationTime;
    int lockFlag = 0;
    int status = 0;

    bool operator==(const DocumentReplyRecord&) const = default;
};

// A document attached to the user message being written.
struct AttachmentRecord {
    std::wstring documentId;
    std::wstring libraryId;
    std::wstring name;
    std::wstring path;
};

// One entry of the dock station.
struct DockStationRecord {
    std::wstring documentId;
    std::wstring name;
    std::wstring itemCode;
    std::wstring libraryId;
    std::wstring time;  // "%Y-%m-%d %H:%M:%S", local
};
