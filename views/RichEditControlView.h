// The knowledge-document kind: rich text in a wxRichTextCtrl, read from and written to RTF by our
// own reader and writer (the description files are RTF in the code page setting).
#pragma once
#include <wx/richtext/richtextctrl.h>

#include "kb/RtfDocument.h"
#include "views/DocTemplate.h"

class CRichEditControlDoc : public CDocument {
  public:
    bool OnOpenDocument(const wxString& path) override;
    const wxString& GetPath() const { return m_loadedFrom; }
    // The file the document always saves to (the cached description).
    const wxString& GetSavePath() const { return m_strSavePath; }
    void SetSavePath(const wxString& path) { m_strSavePath = path; }
    // Writes the first rich-text view to the save path; false when it cannot be written.
    bool DoSave();

  private:
    wxString m_loadedFrom;
    wxString m_strSavePath;
};

class CChildFrame : public CChildFrameBase {};

class CRichEditControlView : public wxRichTextCtrl, public CView {
  public:
    static constexpr int ID_SAVE = 57603;
    static constexpr int ID_SAVE_AS = 57604;

    explicit CRichEditControlView(wxWindow* parent);
    void OnInitialUpdate() override;

    // The control's content as an RTF document and back.
    RtfDocument ExportDocument() const;
    void ImportDocument(const RtfDocument& document);
    // Reads an RTF file (symbolic links not followed); false and a reason when it cannot be read.
    bool LoadRtfFile(const wxString& path, wxString* error = nullptr);
    // Writes the content as RTF to path through a temporary file; false when it cannot be written.
    bool SaveRtfFile(const wxString& path);
    // Save As: a copy to another file; the cached file is never the target.
    bool ExportCopy(const wxString& path);
    const wxString& GetLoadError() const { return m_strLoadError; }

  private:
    void OnSave(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    wxString m_strLoadError;
};

std::unique_ptr<CMultiDocTemplate> MakeRichTextTemplate(unsigned resourceId);
