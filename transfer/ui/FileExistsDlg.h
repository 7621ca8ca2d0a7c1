// CFileExistsDlg: asks what to do when the target of a transfer already exists, showing both files
// with icon, size and date; the choice can be remembered for every later question of the run.
// HandleRequest ties the dialog to the engine's file-exists question and hands the answer back.
#pragma once
#include <wx/dialog.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "transfer/engine/AsyncRequestData.h"

class CTransferApi;
class wxCheckBox;
class wxRadioButton;
class wxStaticBitmap;
class wxStaticText;

// Shortens a path to fit maxWidth as measured, keeping its first and last separator parts and
// putting "..." between them; a path that fits, or has no "\" or "/", comes back unchanged.
wxString FitPathToWidth(const wxString& text, int maxWidth,
                        const std::function<int(const wxString&)>& measure);
// The same against a control's width minus 4 pixels, measured in the dialog font.
wxString FitPathToControl(wxWindow* control, const wxString& text);

// Whether a new file name holds one of / \ : * ? " < > |; ShowForbiddenNameMessage says which.
bool HasForbiddenNameChar(const std::wstring& name);
void ShowForbiddenNameMessage();

// A calendar time as the dialog shows it (local short date, a blank, 24-hour hours and minutes);
// empty when the value is not a valid date and time.
wxString FormatFileTime(const std::tm& time);

class CFileExistsDlg : public wxDialog {
  public:
    // Control ids, as the dialog's resource names them.
    enum : int {
        IDC_SOURCE_TIME = 1031,
        IDC_TARGET_TIME = 1030,
        IDC_SOURCE_SIZE = 1053,
        IDC_TARGET_SIZE = 1051,
        IDC_SOURCE_ICON = 1038,
        IDC_TARGET_ICON = 1036,
        IDC_SOURCE_FILE = 1034,
        IDC_TARGET_FILE = 1033,
        IDC_OVERWRITE = 1040,
        IDC_OVERWRITE_NEWER = 1043,
        IDC_RESUME = 1046,
        IDC_RENAME = 1049,
        IDC_SKIP = 1055,
        IDC_ALWAYS = 1028,
    };

    explicit CFileExistsDlg(wxWindow* parent = nullptr);

    void SetData(const wxString& targetFile, std::int64_t targetSize, const std::tm* targetTime,
                 const wxString& sourceFile, std::int64_t sourceSize, const std::tm* sourceTime);
    // Shows the dialog: wxID_OK or wxID_CANCEL (closed without OK).
    int DoModal();

    // Answers one file-exists question: from the remembered action when "always" was chosen, else
    // (unless memoryOnly) by asking. True when answered: the record was handed back to its engine, or
    // freed when that engine is gone. False, with the record left to the caller, when memoryOnly and
    // only the user can answer.
    static bool HandleRequest(std::unique_ptr<CAsyncRequestData>& request,
                              const std::weak_ptr<CTransferApi>& api, bool memoryOnly);

    // -1 forgets the remembered answer; any other value answers every later question with it.
    static void SetDefaultAction(int action);
    static int GetDefaultAction();  // the remembered action
    static bool IsAlways();         // whether later questions are answered without the dialog

    int m_nAction = 0;  // index of the checked radio button
    bool m_bAlways = false;

  private:
    void ShowFile(int fileId, int iconId, int sizeId, int timeId, const wxString& file, std::int64_t size,
                  const std::tm* time);
    void OnOk(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxString m_strTargetFile, m_strSourceFile;
    std::int64_t m_nTargetSize = -1, m_nSourceSize = -1;
    const std::tm* m_pTargetTime = nullptr;
    const std::tm* m_pSourceTime = nullptr;
    wxRadioButton* m_pRadio[5] = {};
    wxCheckBox* m_pAlways = nullptr;
};
