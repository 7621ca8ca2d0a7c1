#include "views/KelmarView.h"

#include <wx/ffile.h>

#include "platform/core/TextUtil.h"

namespace {
std::function<int()> g_overwriteSource;
}

void SetOverwriteFlagSource(std::function<int()> source) {
    g_overwriteSource = std::move(source);
}

int CurrentOverwriteFlag() {
    return g_overwriteSource ? g_overwriteSource() : 0;
}

bool CKelmarDoc::OnOpenDocument(const wxString& path) {
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = f.Read(buf, sizeof buf)) > 0) bytes.append(buf, n);
    if (f.Error())
        return false;
    // Text files are UTF-8 when they decode as such, else in the system code page.
    wxString utf8 = wxString::FromUTF8(bytes.data(), bytes.size());
    if (!utf8.empty() || bytes.empty())
        m_text = utf8;
    else
        m_text = wxString(CodePageToWide(bytes, CP_ACP));
    return true;
}

bool CChildTxtFrame::OnCloseFrame() {
    return true;
}

CKelmarView::CKelmarView(wxWindow* parent) : wxStyledTextCtrl(parent, wxID_ANY) {}

void CKelmarView::OnInitialUpdate() {
    if (CKelmarDoc* doc = GetDocument())
        SetText(doc->GetText());
    SetSavePoint();
    EmptyUndoBuffer();
    SetOvertype(CurrentOverwriteFlag() != 0);
}

void CKelmarView::OnUpdate(CView*, long hint) {
    if (hint == HINT_OVERWRITE_MODE)
        SetOvertype(CurrentOverwriteFlag() != 0);
}

std::unique_ptr<CMultiDocTemplate> MakeTextTemplate(unsigned resourceId) {
    return MakeDocTemplate<CKelmarDoc, CChildTxtFrame, CKelmarView>(resourceId);
}
