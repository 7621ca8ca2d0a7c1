/*
 * Connects the main window's menus, address bar and navigation panes to the web views. Install
 * registers this object as the views' host and binds the events; afterwards a menu command goes to
 * the active web view, while an address goes through NavigateTo, which reuses that view or opens a
 * new window. OnDocumentFrameActivated keeps the active flags, address bar and progress in step
 * with the window in front. The frame owns the shared state, such as the list of web views and the
 * text size; the typed-address history belongs to CWebCommands and feeds both the drop-down list
 * and the completion.
 */
#include "ui/WebCommands.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "platform/core/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/AddressRules.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/UrmManagerPane.h"
#include "ui/UserHelpPane.h"
#include "views/HtmlViewsView.h"

namespace {

const wchar_t kDefaultSite[] = L"http://www.velkorkm.com/";
const wchar_t kDefaultKeywordSearch[] = L"http://www.velkorkm.com";

// Until the documents pane offers its new-document command, filing a page into the library has
// nothing to call: the command stays disabled and says why when it is sent anyway.
class CPageFilerStub : public CWebPageFiler {
  public:
    bool CanNewDocument() const override { return false; }
    void NewWebDocument() override {
        VkMessageBox(wxS("资料列表的新建资料命令尚不可用，无法将网页入知识库!"), wxS("提示"),
                     wxOK | wxICON_EXCLAMATION);
    }
};

// Translates a menu id into the action a view understands. The three print commands have no case
// of their own and reach Print through the default, and so would an id added to kViewCommands
// without a case here.
WebAction ActionOf(int command) {
    using namespace vk;
    switch (command) {
        case ID_WEB_BACK:
            return WebAction::Back;
        case ID_WEB_FORWARD:
            return WebAction::Forward;
        case ID_WEB_STOP:
            return WebAction::Stop;
        case ID_WEB_REFRESH:
            return WebAction::Refresh;
        case ID_WEB_HOME:
            return WebAction::Home;
        case ID_WEB_SAVE_AS:
            return WebAction::SaveAs;
        case ID_WEB_AUTO_SAVE:
            return WebAction::AutoSave;
        case ID_WEB_TO_LIBRARY:
            return WebAction::ToLibrary;
        case ID_WEB_TO_SITE_GROUP:
            return WebAction::Bookmark;
        case ID_EDIT_COPY:
            return WebAction::Copy;
        case ID_EDIT_CUT:
            return WebAction::Cut;
        case ID_EDIT_PASTE:
            return WebAction::Paste;
        case ID_EDIT_SELECT_ALL:
            return WebAction::SelectAll;
        case ID_EDIT_FIND:
            return WebAction::Find;
        default:
            return WebAction::Print;
    }
}

// BindCommands gives each id in this list both the command handler and the enable handler.
constexpr int kViewCommands[] = {vk::ID_WEB_BACK,        vk::ID_WEB_FORWARD,       vk::ID_WEB_STOP,
                                 vk::ID_WEB_REFRESH,     vk::ID_WEB_HOME,          vk::ID_WEB_SAVE_AS,
                                 vk::ID_WEB_AUTO_SAVE,   vk::ID_WEB_TO_LIBRARY,    vk::ID_WEB_TO_SITE_GROUP,
                                 vk::ID_FILE_PRINT,      vk::ID_FILE_PRINT_DIRECT, vk::ID_FILE_PRINT_PREVIEW,
                                 vk::ID_EDIT_COPY,       vk::ID_EDIT_CUT,          vk::ID_EDIT_PASTE,
                                 vk::ID_EDIT_SELECT_ALL, vk::ID_EDIT_FIND};

// The browser options the client has: its start and home page, the keyword search, the history.
class CInternetOptionsDlg : public wxDialog {
  public:
    // The history is held by reference, so the clear button empties the very object CWebCommands
    // records into.
    CInternetOptionsDlg(wxWindow* parent, CAddressHistory& history)
        : wxDialog(parent, wxID_ANY, wxS("Internet 选项")), m_history(history) {
        CProfile& p = CProfile::Instance();
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY, wxS("主页：")), 0, wxLEFT | wxRIGHT | wxTOP, 8);
        m_home = new wxTextCtrl(this, wxID_ANY, HomePage(), wxDefaultPosition, wxSize(380, -1));
        sizer->Add(m_home, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
        sizer->Add(new wxStaticText(this, wxID_ANY, wxS("关键字搜索地址：")), 0, wxLEFT | wxRIGHT | wxTOP, 8);
        m_search = new wxTextCtrl(this, wxID_ANY,
                                  p.GetString(L"Settings", L"KeywordSearchUrl", kDefaultKeywordSearch));
        sizer->Add(m_search, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
        auto* clear = new wxButton(this, wxID_ANY, wxS("清除地址栏历史记录"));
        sizer->Add(clear, 0, wxALL, 8);
        sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(sizer);
        clear->Bind(wxEVT_BUTTON, [this, clear](wxCommandEvent&) {
            // Clearing takes effect at once and is not undone by Cancel, unlike the two text
            // fields, which are written on OK.
            m_history.Clear();
            clear->Disable();
        });
        Bind(
            wxEVT_BUTTON,
            [this](wxCommandEvent&) {
                CProfile& profile = CProfile::Instance();
                // Blanks around the addresses are removed before they are stored. CWebCommands
                // reads both entries from the profile again at each use, so new values count
                // without a restart.
                profile.WriteString(L"Settings", L"HomePageUrl",
                                    m_home->GetValue().Strip(wxString::both).ToStdWstring());
                profile.WriteString(L"Settings", L"KeywordSearchUrl",
                                    m_search->GetValue().Strip(wxString::both).ToStdWstring());
                VkEndDialog(*this, wxID_OK);
            },
            wxID_OK);
    }
    // The user's own home page comes first, then the maker's site from the profile, then the
    // built-in address. Being static, it also serves GetHomePage without a dialog.
    static wxString HomePage() {
        CProfile& p = CProfile::Instance();
        return p.GetString(L"Settings", L"HomePageUrl",
                           p.GetString(L"Settings", L"MakerSiteUrl", kDefaultSite));
    }

  private:
    CAddressHistory& m_history;
    wxTextCtrl* m_home;
    wxTextCtrl* m_search;
};

}  // namespace

// Nothing is bound to the frame here; that waits for Install, when the address bar and panes can
// exist.
CWebCommands::CWebCommands(CMainFrame& frame)
    : m_frame(frame),
      m_history(CProfile::Instance().SectionKey(L"TypedUrls")),
      m_pStubFiler(std::make_unique<CPageFilerStub>()) {}

CWebCommands::~CWebCommands() {
    // The host is reset only while it is still this object, so another host installed later stays
    // in place.
    if (GetWebViewHost() == this)
        SetWebViewHost(nullptr);
}

// Call this once the frame has built its controls: a missing address bar, workspace or pane is
// skipped and not connected later. A second call would bind the handlers again and append the
// history twice.
void CWebCommands::Install() {
    SetWebViewHost(this);
    BindCommands();
    if (wxComboBox* bar = m_frame.m_pAddressBar) {
        bar->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
            // The text-enter event carries no modifier keys, so the keyboard is asked at the
            // moment Enter arrives.
            OnAddressEnter(wxGetKeyState(WXK_CONTROL) || wxGetKeyState(WXK_SHIFT));
        });
        bar->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnAddressSelect(); });
        LoadTypedAddresses();
        // This just puts the home page into the bar; no page is opened.
        SetAddressText(GetHomePage());
    }
    if (m_frame.m_pWorkspace)
        m_frame.m_pWorkspace->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& e) {
            // The active frame is asked for afresh instead of being derived from the event, and
            // Skip lets other handlers of the page change run too.
            OnDocumentFrameActivated(m_frame.GetActiveDocumentFrame());
            e.Skip();
        });
    const wxString folder = m_frame.m_strProgramFolder;
    if (CUrmManagerPane* site = m_frame.m_wndUrmManager) {
        // The callback holds a bare this pointer, so this object must live as long as the pane can
        // call it. The help pane's callback below has the same need.
        site->onOpenAddress = [this](const wxString& a) { GoToAddress(a); };
        site->onTrackMenu = [this](wxMenu& m, const wxPoint& p) { return m_frame.TrackPopupMenu(m, p); };
        site->SetProgramFolder(folder);
        // The folder has to be set before loading.
        site->LoadAndShow();
    }
    if (CUserHelpPane* help = m_frame.m_wndUserHelp) {
        help->onOpenAddress = [this](const wxString& a) { GoToAddress(a); };
        help->SetProgramFolder(folder);
        help->LoadHelpConfig();
    }
}

void CWebCommands::BindCommands() {
    using namespace vk;
    wxFrame& f = m_frame;
    for (int id : kViewCommands) {
        f.Bind(wxEVT_MENU, &CWebCommands::OnViewCommand, this, id);
        f.Bind(wxEVT_UPDATE_UI, &CWebCommands::OnUpdateViewCommand, this, id);
    }
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnNewBlankPage(); }, ID_NEW_BLANK_PAGE);
    // Command 1301 opens a blank page just as ID_NEW_BLANK_PAGE does.
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnNewBlankPage(); }, 1301);
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnNewHomePage(); }, ID_NEW_HOME_PAGE);
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnNewCurrentPage(); }, ID_NEW_CURRENT_PAGE);
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAddressGo(); }, ID_ADDRESS_GO);
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnInternetOptions(); }, ID_INTERNET_OPTIONS);
    // The five text sizes are consecutive ids starting with the largest, so the handler works from
    // the id's distance to the first one.
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent& e) { OnTextSize(e.GetId()); }, ID_TEXT_SIZE_LARGEST,
        ID_TEXT_SIZE_LARGEST + 4);
    f.Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) { e.Check(e.GetId() == ID_TEXT_SIZE_LARGEST + m_frame.m_nFontSize); },
        ID_TEXT_SIZE_LARGEST, ID_TEXT_SIZE_LARGEST + 4);
    // Three consecutive ids stand for formats 1 to 3. The second one gives 1 + 1 = 2, which is
    // also the initial value of m_nAutoSaveFormat.
    f.Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& e) { m_nAutoSaveFormat = e.GetId() - ID_WEB_AUTO_SAVE_FORMAT1 + 1; },
        ID_WEB_AUTO_SAVE_FORMAT1, ID_WEB_AUTO_SAVE_FORMAT1 + 2);
    f.Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            e.Check(e.GetId() - ID_WEB_AUTO_SAVE_FORMAT1 + 1 == m_nAutoSaveFormat);
        },
        ID_WEB_AUTO_SAVE_FORMAT1, ID_WEB_AUTO_SAVE_FORMAT1 + 2);
    // The library format is numbered the same way but kept apart; GetSaveFormat picks between the
    // two by the save mode.
    f.Bind(
        wxEVT_MENU, [this](wxCommandEvent& e) { m_nLibraryFormat = e.GetId() - ID_WEB_LIBRARY_FORMAT1 + 1; },
        ID_WEB_LIBRARY_FORMAT1, ID_WEB_LIBRARY_FORMAT1 + 2);
    f.Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) { e.Check(e.GetId() - ID_WEB_LIBRARY_FORMAT1 + 1 == m_nLibraryFormat); },
        ID_WEB_LIBRARY_FORMAT1, ID_WEB_LIBRARY_FORMAT1 + 2);
}

CHtmlViewsView* CWebCommands::ActiveWebView() const {
    // The result is null both when no document window is active and when the active one shows
    // another kind of view, so callers must test it.
    CChildFrameBase* frame = m_frame.GetActiveDocumentFrame();
    return frame ? dynamic_cast<CHtmlViewsView*>(frame->GetActiveView()) : nullptr;
}

void CWebCommands::OnViewCommand(wxCommandEvent& event) {
    CHtmlViewsView* view = ActiveWebView();
    if (!view) {
        event.Skip();  // another kind of window may take it
        return;
    }
    view->RunAction(ActionOf(event.GetId()));
}

void CWebCommands::OnUpdateViewCommand(wxUpdateUIEvent& event) {
    const int id = event.GetId();
    CHtmlViewsView* view = ActiveWebView();
    // The range test relies on the numeric order of the command ids: one placed between these two
    // bounds is treated as web-only.
    const bool webOnly = id >= vk::ID_WEB_BACK && id <= vk::ID_WEB_TO_SITE_GROUP;
    if (!view) {
        // Without a web view, web-only commands are greyed out, while the edit and print commands
        // are passed on because another kind of window may handle them.
        if (webOnly || id == vk::ID_WEB_SAVE_AS)
            event.Enable(false);
        else
            event.Skip();
        return;
    }
    event.Enable(view->IsActionEnabled(ActionOf(id)));
}

// ---- navigation

CHtmlViewsView* CWebCommands::NewHtmlDocument() {
    CMultiDocTemplate* t = m_frame.m_pWebTemplate;
    // An empty path asks the template for a new document. Null results at any stage make the
    // function return nullptr, which callers must expect.
    CDocument* doc = t ? t->OpenDocumentFile(wxString()) : nullptr;
    if (!doc)
        return nullptr;
    CHtmlViewsView* view = nullptr;
    for (CView* v : doc->Views())
        if ((view = dynamic_cast<CHtmlViewsView*>(v)) != nullptr)
            break;
    if (!view)
        return nullptr;
    // Progress is set and the view is listed before the activation call, because that call reads
    // the percentage and sets the active flag of listed views only.
    view->m_nLoadPercent = 0;
    m_frame.m_webViews.push_back(view);
    OnDocumentFrameActivated(m_frame.GetActiveDocumentFrame());
    return view;
}

CHtmlViewsView* CWebCommands::NavigateTo(const wxString& address) {
    // An active web view is reused and the address bar is left as it is; the bar is updated below
    // just for a new window.
    if (!m_frame.m_webViews.empty()) {
        if (CHtmlViewsView* view = ActiveWebView()) {
            view->Navigate(address);
            return view;
        }
    }
    CHtmlViewsView* view = NewHtmlDocument();
    if (!view)
        return nullptr;
    // An empty address still yields a new window, but nothing is loaded and the title stays
    // unchanged.
    if (!address.empty()) {
        // The tab is named after the page until the page's own title arrives.
        if (CDocument* doc = view->GetDocument()) {
            doc->SetTitle(address.AfterLast('/'));
            m_frame.SetDocumentFrameTitle(view->GetParentFrame(), doc->GetTitle());
        }
        view->Navigate(address);
        SetAddressText(address);
    }
    return view;
}

void CWebCommands::GoToAddress(const wxString& address) {
    // The address travels through the bar itself: OnAddressGo reads it back from there, so without
    // a bar, or with an empty address, nothing opens.
    SetAddressText(address);
    OnAddressGo();
}

void CWebCommands::SetAddressText(const wxString& text) {
    // ChangeValue sets the text without sending a text event, so an update made by the program is
    // not mistaken for typing.
    if (m_frame.m_pAddressBar)
        m_frame.m_pAddressBar->ChangeValue(text);
}

std::vector<wxString> CWebCommands::AddressList() const {
    std::vector<wxString> list;
    if (wxComboBox* bar = m_frame.m_pAddressBar)
        for (unsigned i = 0; i < bar->GetCount(); ++i) list.push_back(bar->GetString(i));
    return list;
}

wxString CWebCommands::KeywordEndpoint() const {
    return CProfile::Instance().GetString(L"Settings", L"KeywordSearchUrl", kDefaultKeywordSearch);
}

wxString CWebCommands::GetHomePage() const {
    return CInternetOptionsDlg::HomePage();
}

// Handles Enter in the address bar. Unlike the Go button, which takes the text as it stands, this
// path lets ResolveTypedAddress decide what to open, what to show and whether the input was a
// keyword search.
void CWebCommands::OnAddressEnter(bool modifier) {
    wxComboBox* bar = m_frame.m_pAddressBar;
    if (!bar)
        return;
    bar->SetFocus();
    const TypedAddress r =
        ResolveTypedAddress(bar->GetValue().ToStdWstring(), modifier, KeywordEndpoint().ToStdWstring());
    NavigateTo(wxString(r.navigate));
    std::vector<std::wstring> entries;
    for (const wxString& e : AddressList()) entries.push_back(e.ToStdWstring());
    // The shown form replaces the bar's text only if the drop-down list does not hold it yet.
    if (!AddressListHolds(entries, r.shown))
        SetAddressText(wxString(r.shown));
    // Keyword searches stay out of the history, and the completion is rebuilt only when Record
    // reports true.
    if (!r.keyword && m_history.Record(r.shown))
        UpdateCompletion();
}

void CWebCommands::OnAddressGo() {
    wxComboBox* bar = m_frame.m_pAddressBar;
    if (bar && !bar->GetValue().empty())
        NavigateTo(bar->GetValue());
}

void CWebCommands::OnAddressSelect() {
    wxComboBox* bar = m_frame.m_pAddressBar;
    if (!bar)
        return;
    const int sel = bar->GetSelection();
    // Selecting the entry again puts its text into the edit field, which is what GetValue reads
    // below.
    if (sel != wxNOT_FOUND)
        bar->SetSelection(sel);
    if (!bar->GetValue().empty())
        NavigateTo(bar->GetValue());
}

void CWebCommands::LoadTypedAddresses() {
    wxComboBox* bar = m_frame.m_pAddressBar;
    if (!bar)
        return;
    // Entries are appended without clearing the list, so this is meant for a bar that has not been
    // filled yet.
    for (const std::wstring& url : m_history.Load()) bar->Append(wxString(url));
    UpdateCompletion();
}

void CWebCommands::UpdateCompletion() {
    if (wxComboBox* bar = m_frame.m_pAddressBar) {
        wxArrayString choices;
        // The choices come from the stored history and not from the drop-down list, so addresses
        // recorded since the start are offered as well.
        for (const std::wstring& url : m_history.Load()) choices.Add(wxString(url));
        bar->AutoComplete(choices);
    }
}

void CWebCommands::OnDocumentFrameActivated(CChildFrameBase* frame) {
    auto& views = m_frame.m_webViews;
    // Null entries must go first, since the loop below calls each remaining view.
    std::erase(views, nullptr);
    CHtmlViewsView* active = frame ? dynamic_cast<CHtmlViewsView*>(frame->GetActiveView()) : nullptr;
    // A web view behind another kind of window is not the active one either.
    for (CHtmlViewsView* v : views) v->SetActive(v == active);
    // When the window in front is not a web page, every view is marked inactive but the bar and
    // the progress keep their last values.
    if (active) {
        SetAddressText(active->GetCurrentAddress());
        SetPageProgress(active->m_nLoadPercent);
    }
}

// ---- new pages, text size, options

void CWebCommands::OnNewBlankPage() {
    // No navigation takes place: the new view stays as it was created, and the texts are set by
    // hand in the bar, the document, the tab and the main window's title.
    CHtmlViewsView* view = NewHtmlDocument();
    if (!view)
        return;
    SetAddressText(wxS("About:blank"));
    if (CDocument* doc = view->GetDocument())
        doc->SetTitle(wxS("About:blank"));
    m_frame.SetDocumentFrameTitle(view->GetParentFrame(), wxS("About:blank"));
    m_frame.SetFrameTitle(wxS("About:blank"));
    m_frame.Refresh();
}

void CWebCommands::OnNewHomePage() {
    if (CHtmlViewsView* view = NewHtmlDocument())
        view->GoHome();
}

void CWebCommands::OnNewCurrentPage() {
    CHtmlViewsView* current = ActiveWebView();
    // The address is read before the new window is created, because afterwards the active view may
    // be the new, empty one. With no address to copy, the new window stays blank.
    const wxString address = current ? current->GetCurrentAddress() : wxString();
    CHtmlViewsView* view = NewHtmlDocument();
    if (!view || address.empty())
        return;
    view->Navigate(address);
    SetAddressText(address);
}

void CWebCommands::OnTextSize(int command) {
    // The menu counts down from the largest while the view's scale counts up: the first entry
    // stores 0 and passes 4, the fifth stores 4 and passes 0. The choice is stored even without a
    // web view, so the check mark moves anyway.
    m_frame.m_nFontSize = command - vk::ID_TEXT_SIZE_LARGEST;
    // Only the page in front changes; pages opened later keep the browser's size.
    if (CHtmlViewsView* view = ActiveWebView())
        view->SetTextSize(4 - m_frame.m_nFontSize);
}

void CWebCommands::OnInternetOptions() {
    // The options open only while a web view is active, because ExecBrowserCommand refuses to work
    // without a view that has a browser.
    if (CHtmlViewsView* view = ActiveWebView())
        ExecBrowserCommand(3, view);
}

int CWebCommands::ExecBrowserCommand(int command, CHtmlViewsView* view) {
    if (!view || !view->GetBrowser())
        return 0;
    switch (command) {
        case 1:
            view->ShowFindDialog();
            return 1;
        case 3: {
            CInternetOptionsDlg dlg(&m_frame, m_history);
            VkShowModal(dlg);
            // The result says that the dialog was shown, not that it was confirmed; Cancel also
            // returns 1.
            return 1;
        }
        default:
            return 0;
    }
}

// ---- what the views ask

void CWebCommands::SetMessageText(const wxString& text) {
    m_frame.SetMessageText(text);
}

void CWebCommands::SetPageProgress(int percent) {
    m_frame.SetWebProgress(percent);
}

bool CWebCommands::EnsureFolder(const wxString& folder) {
    // An empty name fails silently; a message appears only when creating the folder fails.
    if (folder.empty())
        return false;
    if (wxFileName::DirExists(folder))
        return true;
    // wxPATH_MKDIR_FULL creates missing parent folders too, so a nested path works in one call.
    if (wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        return true;
    VkMessageBox(wxString::Format(wxS("创建%s文件夹出错!"), folder), wxS("错误"), wxOK | wxICON_ERROR,
                 &m_frame);
    return false;
}

bool CWebCommands::SaveActiveWebPage(const wxString& folder) {
    CHtmlViewsView* view = ActiveWebView();
    // The result is false both when no web view is active and when the view reports that it did
    // not save.
    return view && view->SavePageInto(folder);
}

void CWebCommands::BookmarkPage(const wxString& title, const wxString& address) {
    CUrmManagerPane* site = m_frame.m_wndUrmManager;
    if (!site)
        return;
    // The presets have to be in place before the dialog is shown.
    site->SetNewUrlPresets(title, address);
    site->ShowNewUrlDialog();
}

void CWebCommands::FileIntoLibrary() {
    (m_pFiler ? m_pFiler : m_pStubFiler.get())->NewWebDocument();
}

bool CWebCommands::CanFileIntoLibrary() const {
    // The choice between filer and stub is the same as in FileIntoLibrary, so the enabled state
    // comes from the object that would run the command. A filer set from outside is not owned here
    // and must outlive its use.
    return (m_pFiler ? m_pFiler : m_pStubFiler.get())->CanNewDocument();
}
