/*
 * Settles a transfer whose target already exists. HandleRequest takes the engine's question and
 * gets an action either from the two file-wide variables or by running the dialog, which leaves
 * its choice in those same variables. Choosing a rename leads to a second prompt for the new name,
 * which is written into the request before CTransferPromptQueue takes it back with the action. The
 * dialog must get its data through SetData before DoModal, since DoModal fills the controls. The
 * free functions shorten paths to the width of a label, format times and check typed names.
 */
#include "transfer/ui/FileExistsDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/core/PathSafety.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "platform/ui/StringTable.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/ui/EnterSomething.h"
#include "transfer/ui/FileTypeArt.h"
#include "transfer/ui/TransferPromptQueue.h"

namespace {
// The remembered action and whether it answers every later question; the user-interface thread's.
int g_rememberedAction = 0;
// Once true it stays so until SetDefaultAction(-1); confirming the dialog with the box unticked
// does not clear it.
bool g_always = false;

constexpr UINT IDS_RENAME_TITLE = 5706;
constexpr UINT IDS_RENAME_PROMPT = 5707;
// The %d is a placeholder replaced as text in ShowFile, not a printf argument, because sizes are
// 64-bit.
constexpr const wchar_t* kSizeFormat = L"%d bytes";

constexpr UINT IDS_FORBIDDEN_NAME_CHARS = 5124;
constexpr const wchar_t* kForbiddenNameChars = L"/\\:*?\"<>|";

// A slash counts only when the text has no backslash at all, so in "C:\a/b" both the first and the
// last separator are at index 2.
int FindSeparator(const wxString& text, bool last) {
    int pos = text.Find(L'\\', last);
    if (pos == wxNOT_FOUND)
        pos = text.Find(L'/', last);
    return pos;
}
}  // namespace

bool HasForbiddenNameChar(const std::wstring& name) {
    // Both separators are in the set, so a name that passes cannot lead into another folder by way
    // of one.
    return name.find_first_of(kForbiddenNameChars) != std::wstring::npos;
}

void ShowForbiddenNameMessage() {
    VkMessageBox(LoadResString(IDS_FORBIDDEN_NAME_CHARS), wxString(), wxOK | wxICON_EXCLAMATION);
}

// Cuts the text into left, middle and right, then drops one character per pass until the pieces
// with "..." fit. For "C:\docs\plans\a.txt" the separators are at 2 and 13, giving "C:\",
// "docs\plans" and "\a.txt"; the first candidate is "C:\docs\plans...\a.txt", the next
// "C:\docs\plan...\a.txt".
wxString FitPathToWidth(const wxString& text, int maxWidth,
                        const std::function<int(const wxString&)>& measure) {
    if (text.empty() || measure(text) <= maxWidth)
        return text;
    int first = FindSeparator(text, false);
    const int last = FindSeparator(text, true);
    if (first == 0) {
        // A UNC or rooted path keeps its first name in the left part.
        const int h =
            text.find(L'\\', 1) == wxString::npos ? wxNOT_FOUND : static_cast<int>(text.find(L'\\', 1));
        if (h != wxNOT_FOUND) {
            // For "\\srv\share\f.txt" h is 1 and the next backslash is at 5, so the left part
            // becomes "\\srv\". If no further backslash follows, first becomes wxNOT_FOUND and the
            // text is returned uncut.
            const size_t next = text.find(L'\\', h + 1);
            first = next == wxString::npos ? wxNOT_FOUND : static_cast<int>(next);
        } else {
            first = text.Find(L'/');
        }
    }
    if (first == wxNOT_FOUND || last == wxNOT_FOUND)
        return text;
    wxString left = text.Left(first + 1);
    // With a single separator first equals last and the middle is empty; the separator then stands
    // in both left and right, as in "C:\...\a.txt".
    wxString middle = last > first + 1 ? text.Mid(first + 1, last - first - 1) : wxString();
    wxString right = text.Mid(last);
    if (last < first)
        right = text.Mid(first);  // the first separator lies behind the last "\": keep what follows
    // The middle shrinks from its end, then the right part from its front, then the left from its
    // end, so the file name outlasts the folders between. Each pass removes a character, so the
    // loop ends; when even "..." alone is too wide, the full text is returned.
    for (;;) {
        const wxString composed = left + middle + L"..." + right;
        if (measure(composed) <= maxWidth)
            return composed;
        if (!middle.empty())
            middle.RemoveLast();
        else if (!right.empty())
            right.Remove(0, 1);
        else if (!left.empty())
            left.RemoveLast();
        else
            return text;
    }
}

// Uses the control's present width, so the layout must be done before this is called.
wxString FitPathToControl(wxWindow* control, const wxString& text) {
    if (text.empty() || !control)
        return text;
    wxClientDC dc(control);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    dc.SetFont(font.IsOk() ? font : control->GetFont());
    const int width = control->GetSize().GetWidth() - 4;
    return FitPathToWidth(text, width, [&dc](const wxString& s) { return dc.GetTextExtent(s).GetWidth(); });
}

wxString FormatFileTime(const std::tm& t) {
    const int year = t.tm_year + 1900;
    // The month must be in range before it is cast to wxDateTime::Month and used to look up the
    // month's length below. Seconds are checked too, though they are not displayed.
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour < 0 || t.tm_hour > 23 || t.tm_min < 0 ||
        t.tm_min > 59 || t.tm_sec < 0 || t.tm_sec > 61 || year < 1601 || year > 30827)
        return wxString();
    // The day limit depends on month and year: tm_year 124, tm_mon 1, tm_mday 30 means 30 February
    // 2024, a month of 29 days, so the result is empty.
    if (t.tm_mday > wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(t.tm_mon), year))
        return wxString();
    const wxDateTime when(
        static_cast<wxDateTime::wxDateTime_t>(t.tm_mday), static_cast<wxDateTime::Month>(t.tm_mon), year,
        static_cast<wxDateTime::wxDateTime_t>(t.tm_hour), static_cast<wxDateTime::wxDateTime_t>(t.tm_min));
    if (!when.IsValid())
        return wxString();
    return when.FormatDate() + L" " + when.Format(L"%H:%M");
}

CFileExistsDlg::CFileExistsDlg(wxWindow* parent) {
    Create(parent, wxID_ANY, L"目标文件已经存在", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(6);
    // Builds one icon-and-texts block; called once for the target and once for the source. The ids
    // matter because ShowFile finds the controls again through them.
    auto fileBlock = [&](const wchar_t* heading, int fileId, int iconId, int sizeId, int timeId) {
        sizer->Add(new wxStaticText(this, wxID_ANY, heading), 0, wxLEFT | wxRIGHT | wxTOP, gap);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticBitmap(this, iconId, wxNullBitmap, wxDefaultPosition, FromDIP(wxSize(32, 32))),
                 0, wxALL, gap);
        auto* texts = new wxBoxSizer(wxVERTICAL);
        // Automatic resizing is off so that the label keeps the width given by the sizer, which is
        // the width the path is later shortened to.
        auto* file = new wxStaticText(this, fileId, wxString(), wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
        file->SetMinSize(wxSize(FromDIP(360), -1));
        texts->Add(file, 0, wxEXPAND);
        texts->Add(new wxStaticText(this, sizeId, kSizeFormat), 0);
        texts->Add(new wxStaticText(this, timeId, wxString()), 0);
        row->Add(texts, 1, wxEXPAND | wxTOP, gap);
        sizer->Add(row, 0, wxEXPAND);
    };
    fileBlock(L"目标文件已经存在，该文件", IDC_TARGET_FILE, IDC_TARGET_ICON, IDC_TARGET_SIZE,
              IDC_TARGET_TIME);
    fileBlock(L"将被源文件", IDC_SOURCE_FILE, IDC_SOURCE_ICON, IDC_SOURCE_SIZE, IDC_SOURCE_TIME);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"请选择处理方式:");
    // The position in this array is the action number: OnOk stores the index and HandleRequest
    // sends it on as the action. The order must therefore match the FILEEXISTS_ values and the
    // captions in texts.
    const int ids[5] = {IDC_OVERWRITE, IDC_OVERWRITE_NEWER, IDC_RESUME, IDC_RENAME, IDC_SKIP};
    const wchar_t* texts[5] = {L"覆盖", L"如果较新则覆盖", L"续传", L"重命名", L"跳过"};
    auto* radios = new wxGridSizer(3, gap / 2, gap);
    for (int i = 0; i < 5; ++i) {
        // Only the first button carries wxRB_GROUP, which joins all five into one exclusive group.
        m_pRadio[i] = new wxRadioButton(box->GetStaticBox(), ids[i], texts[i], wxDefaultPosition,
                                        wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        radios->Add(m_pRadio[i]);
    }
    box->Add(radios, 0, wxALL, gap);
    sizer->Add(box, 0, wxEXPAND | wxALL, gap);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    m_pAlways = new wxCheckBox(this, IDC_ALWAYS, L"总是使用这种操作");
    bottom->Add(m_pAlways, 1, wxALIGN_CENTER_VERTICAL);
    auto* ok = new wxButton(this, wxID_OK, L"确定");
    bottom->Add(ok, 0);
    sizer->Add(bottom, 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(sizer);
    ok->SetDefault();
    Bind(wxEVT_BUTTON, &CFileExistsDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, &CFileExistsDlg::OnClose, this);
}

// The times are kept as pointers, not copied, so the caller's std::tm objects must live until
// DoModal has filled the controls. Null means an unknown time, a negative size an unknown size.
void CFileExistsDlg::SetData(const wxString& targetFile, std::int64_t targetSize, const std::tm* targetTime,
                             const wxString& sourceFile, std::int64_t sourceSize, const std::tm* sourceTime) {
    m_strTargetFile = targetFile;
    m_nTargetSize = targetSize;
    m_pTargetTime = targetTime;
    m_strSourceFile = sourceFile;
    m_nSourceSize = sourceSize;
    m_pSourceTime = sourceTime;
}

void CFileExistsDlg::ShowFile(int fileId, int iconId, int sizeId, int timeId, const wxString& file,
                              std::int64_t size, const std::tm* time) {
    auto* fileText = static_cast<wxStaticText*>(FindWindow(fileId));
    fileText->SetLabelText(FitPathToControl(fileText, file));
    // The label may be shortened, so the tooltip carries the full path.
    fileText->SetToolTip(file);
    static_cast<wxStaticBitmap*>(FindWindow(iconId))->SetBitmap(FileTypeBitmap(file, false, FromDIP(32)));
    auto* sizeText = static_cast<wxStaticText*>(FindWindow(sizeId));
    if (size < 0) {
        sizeText->SetLabelText(L"Size unknown");
    } else {
        wxString label = kSizeFormat;
        label.Replace(L"%d", wxString::Format(L"%lld", static_cast<long long>(size)));
        sizeText->SetLabelText(label);
    }
    // An unknown time, or one that cannot be written as a date, says so; the other controls still show.
    wxString when = time ? FormatFileTime(*time) : wxString();
    static_cast<wxStaticText*>(FindWindow(timeId))
        ->SetLabelText(when.empty() ? wxString(L"Date/Time unknown") : when);
}

int CFileExistsDlg::DoModal() {
    // A value outside 0 to 4 is clamped, so the index stays within m_pRadio and one button is
    // checked. HandleRequest creates a new dialog for each question, so there the first button is
    // preselected.
    m_pRadio[std::clamp(m_nAction, 0, 4)]->SetValue(true);
    m_pAlways->SetValue(m_bAlways);
    // Must come before ShowFile, which measures the paths against the laid-out width of the
    // labels.
    Layout();
    ShowFile(IDC_TARGET_FILE, IDC_TARGET_ICON, IDC_TARGET_SIZE, IDC_TARGET_TIME, m_strTargetFile,
             m_nTargetSize, m_pTargetTime);
    ShowFile(IDC_SOURCE_FILE, IDC_SOURCE_ICON, IDC_SOURCE_SIZE, IDC_SOURCE_TIME, m_strSourceFile,
             m_nSourceSize, m_pSourceTime);
    CentreOnParent();
    return VkShowModal(*this);
}

void CFileExistsDlg::OnOk(wxCommandEvent&) {
    for (int i = 0; i < 5; ++i)
        if (m_pRadio[i]->GetValue())
            m_nAction = i;
    m_bAlways = m_pAlways->GetValue();
    // Stored even when the box is unticked, because HandleRequest reads the answer to the current
    // question from here.
    g_rememberedAction = m_nAction;
    if (m_bAlways)
        g_always = true;
    VkEndDialog(*this, wxID_OK);
}

void CFileExistsDlg::OnClose(wxCloseEvent&) {
    // Closing the window counts as skip for this question only; g_always and m_nAction are left as
    // they were.
    g_rememberedAction = FILEEXISTS_SKIP;
    VkEndDialog(*this, wxID_CANCEL);
}

void CFileExistsDlg::SetDefaultAction(int action) {
    // Only the flag is cleared; GetDefaultAction still returns the last action afterwards.
    if (action == -1) {
        g_always = false;
        return;
    }
    g_always = true;
    g_rememberedAction = action;
}

int CFileExistsDlg::GetDefaultAction() {
    return g_rememberedAction;
}

bool CFileExistsDlg::IsAlways() {
    return g_always;
}

bool CFileExistsDlg::HandleRequest(std::unique_ptr<CAsyncRequestData>& request,
                                   const std::weak_ptr<CTransferApi>& api, bool memoryOnly) {
    // The type test must precede the static_cast below, which is valid only for an overwrite
    // request. The request stays with the caller here.
    if (!request || request->nRequestType != FTE_ASYNCREQUEST_OVERWRITE)
        return false;
    // Refers into the request, so it may be used only until the request is moved into SendAnswer.
    auto& data = static_cast<COverwriteRequestData&>(*request);
    int action = 0;
    if (g_always) {
        action = g_rememberedAction;
    } else if (memoryOnly) {
        return false;
    } else {
        CFileExistsDlg dlg(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
        dlg.SetData(data.targetFolder + data.targetFileName, data.targetSize, data.targetTime.get(),
                    data.sourceFolder + data.sourceFileName, data.sourceSize, data.sourceTime.get());
        action = dlg.DoModal() == wxID_OK ? g_rememberedAction : FILEEXISTS_SKIP;
    }
    if (action == FILEEXISTS_RENAME) {
        // Even a remembered rename needs a name typed for each file, so it cannot be answered from
        // memory alone.
        if (memoryOnly)
            return false;
        // The new name stays in the target's folder: a name with a separator (or "..") is refused
        // and asked for again.
        action = FILEEXISTS_SKIP;
        for (;;) {
            // Each pass opens a new prompt, so a refused name has to be typed again. Leaving the
            // prompt without confirming ends the loop with the action still set to skip, which
            // keeps the target name unchanged.
            CEnterSomething input(IDS_RENAME_TITLE, IDS_RENAME_PROMPT, 0,
                                  wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
            if (input.DoModal() != 1)
                break;
            const std::wstring name = input.m_strText.ToStdWstring();
            if (IsPlainPathSegment(name) && !HasForbiddenNameChar(name)) {
                data.targetFileName = name;
                action = FILEEXISTS_RENAME;
                break;
            }
            ShowForbiddenNameMessage();
        }
    }
    // Ownership passes on here, which leaves the caller's pointer empty when true is returned.
    CTransferPromptQueue::SendAnswer(action, api, std::move(request));
    return true;
}
