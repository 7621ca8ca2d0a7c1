// The certificate dialog: shows a server certificate that failed verification (subject, issuer,
// validity, fingerprints, what failed) and lets the user accept it for this run or reject it.
#pragma once
#include <wx/dialog.h>

#include "transfer/engine/AsyncRequestData.h"

// The summary text of an OpenSSL verification result, with the chain depth for a failure.
wxString CertificateSummaryText(int verificationResult, int depth);
// Fingerprint bytes as colon-separated upper-case hex pairs.
wxString FingerprintText(const std::uint8_t* bytes, size_t count);

class CVerifyCertDlg : public wxDialog {
  public:
    enum : int {
        IDC_ICON = 1264,
        IDC_ISSUER_ORGANIZATION = 1211,
        IDC_ISSUER_UNIT = 1215,
        IDC_ISSUER_COMMON_NAME = 1208,
        IDC_ISSUER_MAIL = 1210,
        IDC_ISSUER_COUNTRY = 1209,
        IDC_ISSUER_TOWN = 1214,
        IDC_ISSUER_STATE = 1213,
        IDC_ISSUER_OTHER = 1212,
        IDC_SUBJECT_ORGANIZATION = 1219,
        IDC_SUBJECT_UNIT = 1223,
        IDC_SUBJECT_COMMON_NAME = 1216,
        IDC_SUBJECT_MAIL = 1218,
        IDC_SUBJECT_COUNTRY = 1217,
        IDC_SUBJECT_TOWN = 1222,
        IDC_SUBJECT_STATE = 1221,
        IDC_SUBJECT_OTHER = 1220,
        IDC_VALID_FROM = 1225,
        IDC_VALID_UNTIL = 1226,
        IDC_FINGERPRINT = 1269,
        IDC_FINGERPRINT_SHA256 = 1270,
        IDC_SUMMARY = 1224,
        IDC_ALWAYS_TRUST = 1207,
    };

    CVerifyCertDlg(wxWindow* parent, const CertificateDetails& certificate);
    // wxID_OK accepted, anything else rejected.
    int DoModal();
};
