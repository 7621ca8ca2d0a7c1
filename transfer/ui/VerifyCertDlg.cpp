/*
 * Builds the dialog that shows a server certificate and asks whether to accept it, and turns the
 * certificate's fields into text. The constructor lays out issuer, subject, validity, both
 * fingerprints and a summary of the OpenSSL verification result, all read once from the details
 * passed in. DoModal then shows the dialog and returns the id of the button that ended it. The
 * text helpers do not depend on the dialog, and two of them are callable from elsewhere.
 */
#include "transfer/ui/VerifyCertDlg.h"

#include <openssl/x509_vfy.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/ui/ModalDialog.h"
#include "platform/ui/StringTable.h"

namespace {
constexpr UINT IDS_CERT_DEPTH = 40015;

// Maps an OpenSSL verification result to the string table id of its explanation. The ids form two
// separate ranges, so they cannot be computed from the result, and a new case also needs its
// string in the table. A result not listed here gets the general text 6007.
UINT SummaryId(int result) {
    switch (result) {
        case X509_V_OK:
            return 40000;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            return 40001;
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
            return 40002;
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return 40003;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return 40004;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return 40005;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return 40006;
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
            return 40007;
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return 40008;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return 40009;
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return 40010;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
            return 40011;
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return 40012;
        case X509_V_ERR_INVALID_CA:
            return 40013;
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
            return 40014;
        case X509_V_ERR_INVALID_PURPOSE:
            return 6002;
        case X509_V_ERR_CERT_UNTRUSTED:
            return 6003;
        case X509_V_ERR_CERT_REJECTED:
            return 6004;
        case X509_V_ERR_HOSTNAME_MISMATCH:
            return 6005;
        case X509_V_ERR_CERT_CHAIN_TOO_LONG:
            return 6006;
        default:
            return 6007;
    }
}

// Writes the fields as they are, with no time zone conversion: 7 March 2024, 9:05 becomes
// "2024-03-07 09:05:00".
wxString DateText(const CertificateDateTime& t) {
    return wxString::Format(L"%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                            t.second);
}
}  // namespace

wxString CertificateSummaryText(int verificationResult, int depth) {
    wxString text = LoadResString(SummaryId(verificationResult));
    // The depth tells at which certificate of the chain the check failed, so it is left out on
    // success. The loaded string serves as the format and has to take exactly one integer.
    if (verificationResult != X509_V_OK)
        text += wxString::Format(LoadResString(IDS_CERT_DEPTH), depth);
    return text;
}

wxString FingerprintText(const std::uint8_t* bytes, size_t count) {
    wxString text;
    for (size_t i = 0; i < count; ++i) {
        // The colon goes before each byte but the first, so none trails: 0A and FF give "0A:FF". A
        // 20-byte hash becomes 59 characters and a count of 0 gives an empty text.
        if (i)
            text += L':';
        text += wxString::Format(L"%02X", bytes[i]);
    }
    return text;
}

// Create has to come first, since the controls below need an existing window as their parent. The
// dialog owns those controls, and the sizers pass to it through SetSizerAndFit, so nothing here is
// deleted by hand.
CVerifyCertDlg::CVerifyCertDlg(wxWindow* parent, const CertificateDetails& c) {
    Create(parent, wxID_ANY, L"Accept certificate?", wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE);
    const int gap = FromDIP(5);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Adds one titled box with the eight parts of a name. Labels, values and ids are matched by
    // position alone, so a change in the order of one array must be made in the others, including
    // the two id arrays below.
    auto nameBox = [&](const wchar_t* title, const CertificateName& n, const int ids[8]) {
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
        auto* grid = new wxFlexGridSizer(4, gap, gap * 2);
        // Columns 1 and 3 hold the values and take the spare width; eight pairs in four columns
        // make four rows.
        grid->AddGrowableCol(1);
        grid->AddGrowableCol(3);
        const wchar_t* labels[8] = {L"Organization:", L"Unit",  L"Common Name:",      L"E-Mail:",
                                    L"Country:",      L"Town:", L"State / Province:", L"Other:"};
        // Pointers into the caller's name, so no strings are copied until the controls are made.
        const std::wstring* values[8] = {&n.organization, &n.unit, &n.commonName,    &n.mail,
                                         &n.country,      &n.town, &n.stateProvince, &n.other};
        for (int i = 0; i < 8; ++i) {
            grid->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, labels[i]));
            grid->Add(new wxStaticText(box->GetStaticBox(), ids[i], *values[i]), 1, wxEXPAND);
        }
        box->Add(grid, 1, wxEXPAND | wxALL, gap);
        sizer->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    };
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, IDC_ICON, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)),
             0, wxALL, gap);
    top->Add(new wxStaticText(this, wxID_ANY, L"Do you want to trust this certificate?"), 1,
             wxALIGN_CENTER_VERTICAL | wxALL, gap);
    sizer->Add(top, 0, wxEXPAND);
    // Same order as the labels in nameBox: organization, unit, common name, mail, country, town,
    // state, other.
    const int issuer[8] = {IDC_ISSUER_ORGANIZATION, IDC_ISSUER_UNIT,    IDC_ISSUER_COMMON_NAME,
                           IDC_ISSUER_MAIL,         IDC_ISSUER_COUNTRY, IDC_ISSUER_TOWN,
                           IDC_ISSUER_STATE,        IDC_ISSUER_OTHER};
    const int subject[8] = {IDC_SUBJECT_ORGANIZATION, IDC_SUBJECT_UNIT,    IDC_SUBJECT_COMMON_NAME,
                            IDC_SUBJECT_MAIL,         IDC_SUBJECT_COUNTRY, IDC_SUBJECT_TOWN,
                            IDC_SUBJECT_STATE,        IDC_SUBJECT_OTHER};
    nameBox(L"Issuer", c.issuer, issuer);
    nameBox(L"Subject", c.subject, subject);
    auto* valid = new wxStaticBoxSizer(wxVERTICAL, this, L"Valid");
    auto* grid = new wxFlexGridSizer(2, gap, gap * 2);
    grid->AddGrowableCol(1);
    // The lambda captures the grid pointer by reference, so it adds to whichever grid the variable
    // holds at the time of the call. The two dates go into the first grid, and the rows after the
    // reassignment below go into the second.
    auto row = [&](wxWindow* parent, const wchar_t* label, int id, const wxString& value) {
        grid->Add(new wxStaticText(parent, wxID_ANY, label));
        grid->Add(new wxStaticText(parent, id, value), 1, wxEXPAND);
    };
    row(valid->GetStaticBox(), L"From:", IDC_VALID_FROM, DateText(c.validFrom));
    row(valid->GetStaticBox(), L"Until:", IDC_VALID_UNTIL, DateText(c.validUntil));
    // The grid passes to the box's sizer here, which is why the variable can be reused without
    // losing it.
    valid->Add(grid, 1, wxEXPAND | wxALL, gap);
    sizer->Add(valid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    grid = new wxFlexGridSizer(2, gap, gap * 2);
    grid->AddGrowableCol(1);
    row(this, L"Fingerprint (SHA1):", IDC_FINGERPRINT,
        FingerprintText(c.fingerprint.data(), c.fingerprint.size()));
    row(this, L"Fingerprint (SHA-256):", IDC_FINGERPRINT_SHA256,
        FingerprintText(c.sha256.data(), c.sha256.size()));
    row(this, L"Summary:", IDC_SUMMARY, CertificateSummaryText(c.verificationResult, c.verificationDepth));
    sizer->Add(grid, 0, wxEXPAND | wxALL, gap);
    // Nothing records a permanent trust, so the choice is not offered.
    auto* always = new wxCheckBox(this, IDC_ALWAYS_TRUST, L"Always trust this certificate");
    // A sizer gives hidden windows no space, so the layout closes up, while the control can still
    // be found by its id.
    always->Hide();
    sizer->Add(always, 0, wxLEFT, gap);
    auto* buttons = new wxStdDialogButtonSizer();
    auto* accept = new wxButton(this, wxID_OK, L"Accept");
    buttons->AddButton(accept);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, L"Reject"));
    // Needed once the buttons are added: it puts them in the platform's usual order and spacing.
    buttons->Realize();
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, gap);
    // Has to follow the last Add, because the dialog's size is computed from what the sizer
    // contains at this point.
    SetSizerAndFit(sizer);
    // Reject gets the keyboard focus, so a key pressed without reading does not accept the
    // certificate.
    FindWindow(wxID_CANCEL)->SetFocus();
    // Both buttons end the dialog with their own id; the prompt queue compares the result with
    // wxID_OK and takes anything else as a refusal.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { VkEndDialog(*this, wxID_OK); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { VkEndDialog(*this, wxID_CANCEL); }, wxID_CANCEL);
}

// Centring happens here rather than in the constructor, so it uses the parent's position at the
// time the dialog is shown.
int CVerifyCertDlg::DoModal() {
    CentreOnParent();
    return VkShowModal(*this);
}
