#include "views/RichEditControlView.h"

#include <wx/filename.h>

bool CRichEditControlDoc::OnOpenDocument(const wxString& path) {
    if (!wxFileName::FileExists(path))
        return false;
    m_loadedFrom = path;
    return true;
}

CRichEditControlView::CRichEditControlView(wxWindow* parent)
    : wxRichTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                     wxRE_MULTILINE | wxBORDER_NONE) {}

void CRichEditControlView::OnInitialUpdate() {
    auto* doc = static_cast<CRichEditControlDoc*>(GetDocument());
    if (doc && !doc->GetPath().empty())
        LoadFile(doc->GetPath(), wxRICHTEXT_TYPE_ANY);
    DiscardEdits();
}

std::unique_ptr<CMultiDocTemplate> MakeRichTextTemplate(unsigned resourceId) {
    return MakeDocTemplate<CRichEditControlDoc, CChildFrame, CRichEditControlView>(resourceId);
}
