// Questions the engine asks the user. A question is made on the engine thread, posted to the owner
// window as reply type 5, and handed back with its answer through CTransferApi::SetAsyncRequestResult,
// after which the engine frees it.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "transfer/engine/EngineRecords.h"

enum : int {
    FTE_ASYNCREQUEST_OVERWRITE = 1,
    FTE_ASYNCREQUEST_VERIFYCERT = 2,
    FTE_ASYNCREQUEST_NEWHOSTKEY = 5,
    FTE_ASYNCREQUEST_CHANGEDHOSTKEY = 6,
    FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE = 7,
};

// Answers to a file-exists question.
enum : int {
    FILEEXISTS_OVERWRITE = 0,
    FILEEXISTS_OVERWRITE_IF_NEWER = 1,
    FILEEXISTS_RESUME = 2,
    FILEEXISTS_RENAME = 3,
    FILEEXISTS_SKIP = 4,
    FILEEXISTS_RESUME_ALT = 5,
};

class CAsyncRequestData {
  public:
    CAsyncRequestData();
    CAsyncRequestData(const CAsyncRequestData& other);
    CAsyncRequestData& operator=(const CAsyncRequestData&) = default;
    virtual ~CAsyncRequestData();

    // Whether request is a question record that exists now: answers handed back after the record was
    // freed are refused instead of touching freed memory.
    static bool IsLive(const CAsyncRequestData* request);

    int nRequestType = 0;
    std::int64_t nRequestID = 0;  // only an answer carrying the current id is used
    int nRequestResult = 0;       // the answer
};

class COverwriteRequestData : public CAsyncRequestData {
  public:
    COverwriteRequestData() { nRequestType = FTE_ASYNCREQUEST_OVERWRITE; }

    std::wstring targetFileName;  // a rename answer writes the new name here
    std::wstring sourceFileName;
    std::wstring targetFolder;  // a local folder ends with a separator; a remote one in server notation
    std::wstring sourceFolder;
    std::int64_t targetSize = -1;
    std::int64_t sourceSize = -1;
    std::unique_ptr<std::tm> targetTime;
    std::unique_ptr<std::tm> sourceTime;
    std::unique_ptr<TransferFileRecord> transfer;
};

// One side (subject or issuer) of a certificate.
struct CertificateName {
    std::wstring organization, unit, commonName, mail, country, stateProvince, town, other;
};

struct CertificateDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A server certificate as the TLS layer reports it for the user's decision.
struct CertificateDetails {
    CertificateName subject;
    CertificateName issuer;
    CertificateDateTime validFrom;
    CertificateDateTime validUntil;
    std::array<std::uint8_t, 20> fingerprint{};  // SHA-1
    std::array<std::uint8_t, 32> sha256{};       // SHA-256; what a run's acceptance is kept by
    std::wstring host;                           // the server the connection was made to
    int port = 0;
    int verificationResult = 0;
    int verificationDepth = 0;
    std::intptr_t handle = 0;  // the layer's private handle of the pending verification
};

class CVerifyCertRequestData : public CAsyncRequestData {
  public:
    CVerifyCertRequestData() { nRequestType = FTE_ASYNCREQUEST_VERIFYCERT; }

    std::unique_ptr<CertificateDetails> certData;
};

class CNewHostKeyRequestData : public CAsyncRequestData {
  public:
    CNewHostKeyRequestData() { nRequestType = FTE_ASYNCREQUEST_NEWHOSTKEY; }

    std::wstring hostKey;  // fingerprint as the helper sends it
};

class CChangedHostKeyRequestData : public CAsyncRequestData {
  public:
    CChangedHostKeyRequestData() { nRequestType = FTE_ASYNCREQUEST_CHANGEDHOSTKEY; }

    std::wstring hostKey;
};

class CKeyboardInteractiveRequestData : public CAsyncRequestData {
  public:
    static constexpr size_t kBufferSize = 20480;
    CKeyboardInteractiveRequestData() : data(new char[kBufferSize]()) {
        nRequestType = FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE;
    }
    // The answer written into the buffer is a secret: it does not outlive the record.
    ~CKeyboardInteractiveRequestData() override {
        volatile char* p = data.get();
        for (size_t i = 0; p && i < kBufferSize; ++i) p[i] = 0;
    }

    // The helper's question data as received; the answer text is written back, NUL-terminated,
    // in the system code page.
    std::unique_ptr<char[]> data;
};
