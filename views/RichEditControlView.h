// The knowledge-document kind: rich text in a wxRichTextCtrl.
#pragma once
#include <wx/richtext/richtextctrl.h>

#include "views/DocTemplate.h"

class CRichEditControlDoc : public CDocument {
  public:
    bool OnOpenDocument(const wxString& path) override;
    const wxString& GetPath() const { return m_loadedFrom; }

  private:
    wxString m_loadedFrom;
};

class CChildFrame : public CChildFrameBase {};

class CRichEditControlView : public wxRichTextCtrl, public CView {
  public:
    explicit CRichEditControlView(wxWindow* parent);
    void OnInitialUpdate() override;
};

std::unique_ptr<CMultiDocTemplate> MakeRichTextTemplate(unsigned resourceId);
