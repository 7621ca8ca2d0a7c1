// The text document kind: plain text files in a syntax-edit view (wxStyledTextCtrl).
#pragma once
#include <wx/stc/stc.h>

#include <functional>

#include "views/DocTemplate.h"

constexpr long HINT_OVERWRITE_MODE = 2;  // views apply the application's overwrite flag

class CKelmarDoc : public CDocument {
  public:
    bool OnOpenDocument(const wxString& path) override;
    const wxString& GetText() const { return m_text; }

  private:
    wxString m_text;
};

class CChildTxtFrame : public CChildFrameBase {
  public:
    bool OnCloseFrame() override;
};

class CKelmarView : public wxStyledTextCtrl, public CView {
  public:
    explicit CKelmarView(wxWindow* parent);
    CKelmarDoc* GetDocument() const { return static_cast<CKelmarDoc*>(CView::GetDocument()); }
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint) override;
};

// Where the views read the overwrite flag the Insert key toggles (set by the application).
void SetOverwriteFlagSource(std::function<int()> source);
int CurrentOverwriteFlag();

std::unique_ptr<CMultiDocTemplate> MakeTextTemplate(unsigned resourceId);
