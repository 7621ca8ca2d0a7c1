/*
 * Shows web pages in a browser view, passes their events on to the main window and saves pages to
 * disk. Browser events update the view's own address and loading percentage first; only an active
 * view goes on to write the shared address bar, progress and status line. Commands enter through
 * RunAction, and both ways of saving, automatic and by dialog, end in SavePageAs. The views share
 * one host pointer, which has to be set with SetWebViewHost before the actions that need the main
 * window have any effect.
 */
#include "views/HtmlViewsView.h"

#include <wx/ffile.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/filesys.h>

#include "platform/ui/MessageBox.h"
#include "views/MhtmlArchive.h"
#include "views/WebViewHost.h"

namespace {

// Not owned, and null until SetWebViewHost is called, so the code here tests it before each use.
CWebViewHost* g_host = nullptr;

// One status line for all web views: an empty text is set once in a row.
CStatusLineFilter& StatusLine() {
    static CStatusLineFilter filter;
    return filter;
}

// Close runs even after a short write, and its own result counts too, because buffered bytes may
// fail to reach the file only then.
bool WriteBytes(const wxString& path, const std::string& bytes) {
    wxFFile f(path, "wb");
    if (!f.IsOpened())
        return false;
    bool ok = f.Write(bytes.data(), bytes.size()) == bytes.size();
    return f.Close() && ok;
}

// Reads in blocks of 64 KiB. A read of 0 bytes ends the loop both at the end of the file and on an
// error, so Error() decides the result. If the file cannot be opened, bytes keeps its old
// contents.
bool ReadBytes(const wxString& path, std::string& bytes) {
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    bytes.clear();
    char buf[65536];
    size_t n;
    while ((n = f.Read(buf, sizeof buf)) > 0) bytes.append(buf, n);
    return !f.Error();
}

// Both "/a" and "/a/" give "/a/", so a file name can be appended directly.
wxString WithSlash(const wxString& folder) {
    return folder.EndsWith("/") ? folder : folder + "/";
}

}  // namespace

void SetWebViewHost(CWebViewHost* host) {
    g_host = host;
}

CWebViewHost* GetWebViewHost() {
    return g_host;
}

// Only checks that the file is there; the browser reads it later, when OnInitialUpdate navigates
// to the document's path.
bool CHtmlViewsDoc::OnOpenDocument(const wxString& path) {
    return wxFileName::FileExists(path);
}

CHtmlViewsView::CHtmlViewsView(wxWindow* parent) : CFixedHtmlView(parent) {}

CHtmlViewsView::~CHtmlViewsView() {
    // The dialog works on m_findData and its handlers call this view, so it must go when the view
    // does.
    if (m_pFindDialog)
        m_pFindDialog->Destroy();
}

// True says that loading was requested, not that the page arrived. Without a browser the current
// address stays as it was.
bool CHtmlViewsView::Navigate(const wxString& url) {
    if (!GetBrowser())
        return false;
    // Until the page reports its own address, the view stands at the one it was sent to.
    m_strCurrentAddress = url;
    Navigate2(url);
    return true;
}

void CHtmlViewsView::OnInitialUpdate() {
    CDocument* doc = GetDocument();
    if (doc && !doc->GetPathName().empty())
        Navigate(FileUrl(doc->GetPathName()));
}

// ---- the browser's events

void CHtmlViewsView::OnTitleChange(const wxString& title) {
    // Recorded for views behind the active one as well; the Bookmark action falls back on it when
    // its own page has no title.
    if (g_host)
        g_host->SetLastPageTitle(title);
    if (CDocument* doc = GetDocument()) {
        doc->SetTitle(title);
        CMultiDocTemplate* t = doc->GetDocTemplate();
        if (t && t->GetHost() && GetParentFrame())
            t->GetHost()->SetDocumentFrameTitle(GetParentFrame(), title);
    }
    // A new title can be the first sign that the page has moved to another address, so the address
    // is compared here too, before the page completes.
    const wxString address = GetLocationURL();
    if (address.empty() || address == m_strCurrentAddress)
        return;
    m_strCurrentAddress = address;
    if (m_bActive && g_host)
        g_host->SetAddressText(address);
}

void CHtmlViewsView::OnDocumentComplete(const wxString& url) {
    wxString text = GetLocationURL();
    // The browser view gives an empty location for its blank page; the address reported with the
    // event then stands in.
    if (text.empty())
        text = url;
    m_strCurrentAddress = text;
    m_nLoadPercent = 0;
    // Only the page in front writes the address bar; a page finishing behind it keeps its address.
    if (m_bActive && g_host) {
        g_host->SetPageProgress(0);
        if (!text.empty())
            g_host->SetAddressText(text);
    }
}

void CHtmlViewsView::OnProgressChange(long long progress, long long maximum) {
    // The percentage is kept for an inactive view too, though only the active one shows it.
    m_nLoadPercent = PagePercent(progress, maximum);
    if (m_bActive && g_host)
        g_host->SetPageProgress(m_nLoadPercent);
}

void CHtmlViewsView::OnStatusTextChange(const wxString& text) {
    // Leaving before the filter is asked keeps the texts of inactive views out of its state, which
    // all web views share.
    if (!m_bActive)
        return;
    if (auto shown = StatusLine().Next(text.ToStdWstring()); shown && g_host)
        g_host->SetMessageText(wxString(*shown));
}

bool CHtmlViewsView::OnNewWindow2(const wxString& url) {
    // The host makes the window and this view only sends it to the address; with no host or no
    // window the answer is false and nothing is loaded.
    CHtmlViewsView* view = g_host ? g_host->OpenWebWindow() : nullptr;
    if (!view)
        return false;
    view->m_nLoadPercent = 0;
    view->Navigate2(url);
    return true;
}

// ---- actions

void CHtmlViewsView::RunAction(WebAction action) {
    // Null when the view has no browser. The navigation calls below check for that themselves,
    // while the calls made directly on b need the test at each place.
    CWebBrowser* b = GetBrowser();
    switch (action) {
        case WebAction::Back:
            GoBack();
            break;
        case WebAction::Forward:
            GoForward();
            break;
        case WebAction::Stop:
            Stop();
            break;
        case WebAction::Refresh:
            Refresh2();
            break;
        case WebAction::Home:
            GoHome();
            break;
        case WebAction::SaveAs:
            SaveAsWithDialog();
            break;
        case WebAction::AutoSave:
            if (g_host) {
                // The mode is set before saving because SavePageInto asks the host for the format
                // that belongs to the current save mode.
                g_host->SetSaveMode(0);
                SavePageInto(g_host->GetLocalFolder());
            }
            break;
        case WebAction::ToLibrary:
            if (g_host) {
                g_host->SetSaveMode(1);
                g_host->FileIntoLibrary();
            }
            break;
        case WebAction::Bookmark:
            if (g_host) {
                // The bookmark is named after this page; the last title of any view is the fallback.
                wxString title = GetLocationName();
                if (title.empty())
                    title = g_host->GetLastPageTitle();
                g_host->BookmarkPage(title, GetLocationURL());
            }
            break;
        case WebAction::Print:
            if (b)
                b->Print();
            break;
        case WebAction::Copy:
            if (b)
                b->Copy();
            break;
        case WebAction::Cut:
            if (b)
                b->Cut();
            break;
        case WebAction::Paste:
            if (b)
                b->Paste();
            break;
        case WebAction::SelectAll:
            if (b)
                b->SelectAll();
            break;
        case WebAction::Find:
            ShowFindDialog();
            break;
    }
}

bool CHtmlViewsView::IsActionEnabled(WebAction action) const {
    switch (action) {
        case WebAction::Back:
            return CanGoBack();
        case WebAction::Forward:
            return CanGoForward();
        // Filing depends on the host alone, so it can be enabled even in a view without a browser.
        case WebAction::ToLibrary:
            return g_host && g_host->CanFileIntoLibrary();
        default:
            return GetBrowser() != nullptr;
    }
}

void CHtmlViewsView::SetTextSize(int size) {
    if (CWebBrowser* b = GetBrowser())
        b->SetTextZoom(size);
}

// ---- find

void CHtmlViewsView::ShowFindDialog() {
    if (!GetBrowser())
        return;
    if (m_pFindDialog) {
        m_pFindDialog->Raise();
        return;
    }
    // The dialog edits m_findData in place, so the last search text and options are there again
    // when it is next opened.
    m_pFindDialog = new wxFindReplaceDialog(this, &m_findData, wxS("查找"));
    m_pFindDialog->Bind(wxEVT_FIND, &CHtmlViewsView::OnFind, this);
    m_pFindDialog->Bind(wxEVT_FIND_NEXT, &CHtmlViewsView::OnFind, this);
    m_pFindDialog->Bind(wxEVT_FIND_CLOSE, [this](wxFindDialogEvent&) {
        if (m_pFindDialog)
            m_pFindDialog->Destroy();
        m_pFindDialog = nullptr;
        if (GetBrowser())
            GetBrowser()->Find(wxString(), 0);  // the marks of the last search go
    });
    m_pFindDialog->Show();
}

void CHtmlViewsView::OnFind(wxFindDialogEvent& event) {
    const int f = event.GetFlags();
    // Translates the dialog's flags into the browser's. Direction is inverted: wxFR_DOWN sets
    // nothing and its absence sets kFindBackwards, so match-case with down gives just
    // kFindMatchCase.
    int flags = 0;
    if (f & wxFR_MATCHCASE)
        flags |= kFindMatchCase;
    if (f & wxFR_WHOLEWORD)
        flags |= kFindWholeWord;
    if (!(f & wxFR_DOWN))
        flags |= kFindBackwards;
    // A negative result from Find is taken as no match.
    if (GetBrowser() && GetBrowser()->Find(event.GetFindString(), flags) < 0 && g_host)
        g_host->SetMessageText(wxString::Format(wxS("找不到\"%s\""), event.GetFindString()));
}

// ---- saving

bool CHtmlViewsView::SavePageInto(const wxString& folder) {
    if (!g_host || !GetBrowser() || GetLocationURL().empty())
        return false;
    if (!g_host->EnsureFolder(folder))
        return false;
    const WebSaveFormat format = WebSaveFormatOf(g_host->GetSaveFormat());
    const std::wstring name = SafeFileNameFromTitle(GetLocationName().ToStdWstring());
    const std::wstring path = UnusedFilePath(
        WithSlash(folder).ToStdWstring(), name, WebSaveExtension(format), [format](const std::wstring& p) {
            // The complete format also writes a folder beside the page: for "/d/News.htm" the name
            // counts as taken when "/d/News_files" exists, even if the page itself does not.
            // Otherwise the parts of two pages would mix in one folder.
            wxFileName fn(p);
            return wxFileName::Exists(p) ||
                   (format == WebSaveFormat::Complete &&
                    wxFileName::Exists(fn.GetPathWithSep() + fn.GetName() + "_files"));
        });
    return SavePageAs(wxString(path), format);
}

bool CHtmlViewsView::SavePageAs(const wxString& path, WebSaveFormat format) {
    CWebBrowser* b = GetBrowser();
    if (!b || GetLocationURL().empty())
        return false;
    bool ok = false;
    switch (format) {
        case WebSaveFormat::Archive:
            ok = b->SaveArchive(path);
            break;
        case WebSaveFormat::HtmlOnly: {
            std::string bytes;
            ok = b->GetMainDocumentBytes(bytes) && WriteBytes(path, bytes);
            break;
        }
        case WebSaveFormat::Complete: {
            // The browser saves an archive; its parts become the page and the files beside it.
            const wxString temp = wxFileName::CreateTempFileName(wxS("vkpage"));
            std::string archive;
            CompletePage page;
            wxFileName fn(path);
            // The same name goes to the splitter and to the folder made below; the two must agree
            // for the page to find its parts.
            const wxString filesName = fn.GetName() + "_files";
            // The steps run in order and stop at the first failure. CreateTempFileName gives an
            // empty name when it fails, and otherwise has already created the file, which is why
            // it is removed below whatever the outcome.
            ok = !temp.empty() && b->SaveArchive(temp) && ReadBytes(temp, archive) &&
                 SplitMhtmlIntoFiles(archive, filesName.utf8_string(), page);
            if (!temp.empty())
                wxRemoveFile(temp);
            if (ok && !page.files.empty()) {
                const wxString files = fn.GetPathWithSep() + filesName;
                ok = wxFileName::DirExists(files) || wxFileName::Mkdir(files, wxS_DIR_DEFAULT);
                for (const auto& [name, bytes] : page.files)
                    ok = ok && WriteBytes(files + "/" + wxString::FromUTF8(name), bytes);
            }
            // The page is written last, and only if its parts were, so a failure among the parts
            // does not produce a page that lacks them.
            ok = ok && WriteBytes(path, page.html);
            break;
        }
    }
    // A failed save leaves the path of the last successful one in place.
    if (ok)
        m_strLastSaved = path;
    return ok;
}

void CHtmlViewsView::SaveAsWithDialog() {
    if (!GetBrowser() || GetLocationURL().empty())
        return;
    const wxString folder = g_host ? g_host->GetLocalFolder() : wxString();
    wxFileDialog dlg(this, wxS("保存网页"), folder, SafeFileNameFromTitle(GetLocationName().ToStdWstring()),
                     wxS("网页,全部(*.htm;*.html)|*.htm;*.html|Web 档案,单个文件(*.mht)|*.mht|"
                         "网页,仅 HTML(*.htm;*.html)|*.htm;*.html"),
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dlg.SetFilterIndex(1);
    if (dlg.ShowModal() != wxID_OK)
        return;
    // The filter index counts from 0 and the format number from 1: the archive filter preselected
    // above has index 1 and becomes format 2.
    const WebSaveFormat format = WebSaveFormatOf(dlg.GetFilterIndex() + 1);
    wxFileName fn(dlg.GetPath());
    // SetExt wants the extension without its dot, so Mid(1) drops the first character: ".mht"
    // becomes "mht".
    if (fn.GetExt().empty())
        fn.SetExt(wxString(WebSaveExtension(format)).Mid(1));
    if (!SavePageAs(fn.GetFullPath(), format))
        VkMessageBox(wxS("保存当前网页文件失败!"), wxS("提示"), wxOK | wxICON_EXCLAMATION, this);
}

wxString FileUrl(const wxString& path) {
    // The conversion escapes characters that have a meaning in an address, so a "#" in a file name
    // is not read as the start of a fragment.
    return wxFileSystem::FileNameToURL(wxFileName(path));
}

std::unique_ptr<CMultiDocTemplate> MakeWebTemplate(unsigned resourceId) {
    return MakeDocTemplate<CHtmlViewsDoc, CChildHtmlFrame, CHtmlViewsView>(resourceId);
}
