/*
 * Shows the properties and keywords of one document in a property grid, and lets users with the
 * right to do so rename it and edit its keywords. ShowDocument rebuilds the grid at once and then
 * asks for user names and keywords; the answers arrive later through OnUserNameReply and
 * OnKeywordsReply, which drop those that do not fit the document now shown. Toolbar, menu commands
 * and keys meet in RunCommand. Edits stay in the grid until SaveProperties compares them with the
 * last known name and keywords and sends the changes through the library session.
 */
#include "ui/PropertiesPane.h"

#include <wx/artprov.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cwchar>

#include "kb/DocumentList.h"
#include "kb/LibraryServicePackets.h"
#include "kb/LibrarySession.h"
#include "kb/UserSession.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"

namespace {

const wchar_t* const kPropertiesCategory = L"资料属性";
const wchar_t* const kKeywordCategory = L"查询关键字";
constexpr double kSplitterShare = 0.4;

// One toolbar entry; command 0 stands for a separator and leaves the other fields null.
struct ToolDef {
    int command;
    const char* art;
    const wchar_t* text;
};
const ToolDef kTools[] = {
    {vk::ID_PROP_SAVE, wxART_FILE_SAVE, L"保存"},
    {0, nullptr, nullptr},
    {vk::ID_PROP_ADD_KEYWORD, wxART_PLUS, L"添加关键字"},
    {vk::ID_PROP_DELETE_KEYWORD, wxART_MINUS, L"删除关键字"},
    {0, nullptr, nullptr},
    {vk::ID_DOC_INFO_TO_MESSAGE, wxART_COPY, L"加入消息发送平台"},
    {vk::ID_DOC_INFO_TO_DOCK, wxART_ADD_BOOKMARK, L"加入停靠站"},
};

// Decimal only. Text without leading digits gives 0, not an error, so callers for whom 0 would
// mislead test for empty text first.
int Number(const std::wstring& text) {
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

// A keyword as its field holds it: cut at a whole character of the system code page.
std::wstring FitKeyword(const std::wstring& keyword) {
    char field[libraryservice::kMaxKeywordBytes + 1];
    const std::size_t n = WideToFixedField(keyword, field, sizeof field);
    return CodePageToWide(std::string_view(field, n));
}

wxString KeywordLabel(std::size_t number) {
    return wxString::Format(L"关键字%d", static_cast<int>(number));
}

}  // namespace

bool CPropertiesPane::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY)) {
        return false;
    }
    m_pToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    m_pToolBar->SetToolBitmapSize(wxSize(16, 16));
    for (const ToolDef& t : kTools) {
        if (t.command == 0) {
            m_pToolBar->AddSeparator();
            continue;
        }
        // Ids of the pane's own: 32946 and 32947 also name commands of the search results' menu.
        const int id = wxWindow::NewControlId();
        // Maps each private tool id to its command. OnTool, OnUpdateTool and ToolIdOf all depend
        // on this table, because the events carry only the private id.
        m_toolIds.emplace_back(id, t.command);
        m_pToolBar->AddTool(id, t.text, wxArtProvider::GetBitmap(t.art, wxART_TOOLBAR, wxSize(16, 16)),
                            t.text);
        Bind(wxEVT_TOOL, &CPropertiesPane::OnTool, this, id);
        Bind(wxEVT_UPDATE_UI, &CPropertiesPane::OnUpdateTool, this, id);
        // The command itself, as another window may send it to the pane.
        Bind(
            wxEVT_MENU, [this, command = t.command](wxCommandEvent&) { RunCommand(command); }, t.command);
    }
    m_pToolBar->Realize();

    m_pGrid = new wxPropertyGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxPG_DEFAULT_STYLE | wxPG_BOLD_MODIFIED | wxTAB_TRAVERSAL);
    // Several rows can be selected at once, which DeleteSelectedKeywords uses to remove keywords
    // together.
    m_pGrid->SetExtraStyle(wxPG_EX_MULTIPLE_SELECTION);
    // Bound only after the toolbar and the grid exist, because OnSize uses both without checking
    // them.
    Bind(wxEVT_SIZE, &CPropertiesPane::OnSize, this);
    Bind(wxEVT_CHAR_HOOK, &CPropertiesPane::OnCharHook, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_pGrid->SetFocus(); });
    return true;
}

void CPropertiesPane::SetSession(CUserSession* user, CLibrarySession* library,
                                 std::function<bool()> dockAllowed) {
    m_pUser = user;
    m_pLibrary = library;
    m_dockAllowed = std::move(dockAllowed);
}

// The toolbar keeps its best height and the grid takes the rest, down to 0 in a very low pane.
// Each resize also puts the splitter back at its share, so a width of 300 gives a label column of
// 120 and a position dragged by the user is lost.
void CPropertiesPane::OnSize(wxSizeEvent& event) {
    const wxSize client = GetClientSize();
    const int barHeight = m_pToolBar->GetBestSize().y;
    m_pToolBar->SetSize(0, 0, client.x, barHeight);
    m_pGrid->SetSize(0, barHeight, client.x, std::max(0, client.y - barHeight));
    m_pGrid->SetSplitterPosition(static_cast<int>(client.x * kSplitterShare));
    event.Skip();
}

void CPropertiesPane::OnCharHook(wxKeyEvent& event) {
    // Keys reach the pane from every window in it, the grid's editors included; the key goes on to
    // its window, and the command runs after it so that an editor is never destroyed inside its event.
    int command = 0;
    // The modifiers must match exactly, so Ctrl+Shift+S does not save and Shift+Delete, a usual
    // cut key in text fields, does not remove a keyword.
    if (event.GetKeyCode() == 'S' && event.GetModifiers() == wxMOD_CONTROL) {
        command = vk::ID_PROP_SAVE;
    } else if (event.GetKeyCode() == WXK_INSERT && event.GetModifiers() == wxMOD_NONE) {
        command = vk::ID_PROP_ADD_KEYWORD;
    } else if (event.GetKeyCode() == WXK_DELETE && event.GetModifiers() == wxMOD_NONE) {
        command = vk::ID_PROP_DELETE_KEYWORD;
    }
    if (command != 0) {
        CallAfter([this, command] { RunCommand(command); });
    }
    event.Skip();
}

// The way back from a command to its private toolbar id; wxID_NONE when the command has no tool.
int CPropertiesPane::ToolIdOf(int command) const {
    for (const auto& [id, c] : m_toolIds) {
        if (c == command) {
            return id;
        }
    }
    return wxID_NONE;
}

void CPropertiesPane::OnTool(wxCommandEvent& event) {
    for (const auto& [id, command] : m_toolIds) {
        if (id == event.GetId()) {
            RunCommand(command);
        }
    }
}

void CPropertiesPane::OnUpdateTool(wxUpdateUIEvent& event) {
    for (const auto& [id, command] : m_toolIds) {
        if (id == event.GetId()) {
            event.Enable(IsCommandEnabled(command));
        }
    }
}

// Drives only the look of the toolbar. RunCommand does not ask it, and keys and menu events can
// arrive while a tool is grey, so saving and the keyword commands test the edit flags themselves.
bool CPropertiesPane::IsCommandEnabled(int command) const {
    switch (command) {
        case vk::ID_PROP_SAVE:
            return m_bKeywordsEditable == 1 || m_bNameEditable == 1;
        case vk::ID_PROP_ADD_KEYWORD:
        case vk::ID_PROP_DELETE_KEYWORD:
            return m_bKeywordsEditable == 1;
        case vk::ID_DOC_INFO_TO_MESSAGE:
            return m_bKeywordCategoryShown == 1;
        case vk::ID_DOC_INFO_TO_DOCK:
            // The callback may be unset, and calling an empty std::function would throw; without
            // one the command stays disabled.
            return m_dockAllowed && m_dockAllowed();
        default:
            return false;
    }
}

void CPropertiesPane::RunCommand(int command) {
    switch (command) {
        case vk::ID_PROP_SAVE:
            SaveProperties();
            break;
        case vk::ID_PROP_ADD_KEYWORD:
            AddKeyword();
            break;
        case vk::ID_PROP_DELETE_KEYWORD:
            DeleteSelectedKeywords();
            break;
        case vk::ID_DOC_INFO_TO_MESSAGE:
            AddToMessage();
            break;
        case vk::ID_DOC_INFO_TO_DOCK:
            AddToDockStation();
            break;
        default:
            break;
    }
}

// Clear deletes the property objects, which the grid owns, so every stored pointer to them must go
// at the same time. The reply handlers take a null category to mean that there is nothing to fill.
void CPropertiesPane::ClearGrid() {
    m_pGrid->Clear();
    m_pPropertiesCategory = m_pKeywordCategory = m_pNameItem = m_pModifiedItem = nullptr;
    m_keywordItems.clear();
}

// The serial gives each property a name of its own, since the grid looks properties up by name and
// labels are translated text. It keeps counting from one document to the next.
wxPGProperty* CPropertiesPane::AddReadOnly(wxPGProperty* category, const wxString& label,
                                           const wxString& value) {
    wxPGProperty* item = m_pGrid->AppendIn(
        category, new wxStringProperty(label, wxString::Format("item%u", ++m_nItemSerial), value));
    m_pGrid->SetPropertyReadOnly(item, true);
    return item;
}

// Searches by visible label, categories included, and returns the first match or null.
wxPGProperty* CPropertiesPane::FindItem(const wxString& label) const {
    for (wxPropertyGridIterator it = m_pGrid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        if ((*it)->GetLabel() == label) {
            return *it;
        }
    }
    return nullptr;
}

wxString CPropertiesPane::ItemValue(const wxString& label) const {
    wxPGProperty* item = FindItem(label);
    return item ? item->GetValueAsString() : wxString();
}

// An id of -1 means that no library is open. The empty test is needed because Number turns empty
// text into 0, which could otherwise be compared as a real id.
bool CPropertiesPane::IsShownLibraryCurrent() const {
    return m_pLibrary && m_pLibrary->m_nLibraryId != -1 && !m_strLibraryId.empty() &&
           Number(m_strLibraryId) == m_pLibrary->m_nLibraryId;
}

// Replaces whatever was shown. The edit flags, kept keywords and person ids are reset first, so
// that nothing from the previous document applies to this one and late name answers for it no
// longer match. Without a logged-in user or a library session only the plain properties appear.
void CPropertiesPane::ShowDocument(const DocumentRecord& record) {
    m_keptKeywords.clear();
    m_bKeywordsEditable = 0;
    m_bNameEditable = 0;
    ClearGrid();
    m_strLibraryId = record.libraryId;
    m_strDocumentId = record.documentId;
    m_strName = record.name;
    m_nCreatorId = m_nMaintainerId = -1;

    // A rename is for administrators of the library the document belongs to.
    m_bNameEditable = IsShownLibraryCurrent() && m_pUser && m_pUser->IsCurrentLibraryAdministrator() ? 1 : 0;
    m_pPropertiesCategory = m_pGrid->Append(new wxPropertyCategory(kPropertiesCategory, "properties"));
    m_pNameItem = AddReadOnly(m_pPropertiesCategory, L"名称", record.name);
    m_pGrid->SetPropertyReadOnly(m_pNameItem, m_bNameEditable == 0);
    if (m_bNameEditable) {
        // The new-document dialog's field holds as many bytes as the request carries.
        m_pGrid->SetPropertyMaxLength(m_pNameItem, static_cast<int>(libraryservice::kMaxDocumentNameBytes));
    }
    AddReadOnly(m_pPropertiesCategory, L"编号", record.documentId);
    AddReadOnly(m_pPropertiesCategory, L"资料路径", record.path);
    // Only the exact text "1" counts as having a description; anything else, empty included, shows
    // as none.
    AddReadOnly(m_pPropertiesCategory, L"资料概述", record.descriptionType == L"1" ? L"有" : L"无");
    AddReadOnly(m_pPropertiesCategory, L"创建时间", record.creationTime);
    m_pModifiedItem = AddReadOnly(m_pPropertiesCategory, L"修改时间", record.modificationTime);
    m_pGrid->SetPropertyHelpString(m_pModifiedItem, record.modificationTime);
    m_pGrid->SetPropertyHelpString(m_pPropertiesCategory, L"可直接修改名称编辑框内容,点击保存");
    m_pGrid->Expand(m_pPropertiesCategory);

    if (!m_pUser || !m_pLibrary || m_pUser->m_nUserId == -1) {
        return;
    }
    // Both ids must be set before the name lookup, because OnUserNameReply goes on from the
    // creator to the maintainer. A cached name is passed through that same handler, so cached and
    // requested names follow one path.
    if (!record.creator.empty()) {
        m_nCreatorId = Number(record.creator);
        m_nMaintainerId = record.maintainer.empty() ? -1 : Number(record.maintainer);
        UserNameRecord cached{m_nCreatorId, {}};
        if (m_pUser->FindCachedUserName(m_nCreatorId, cached.name)) {
            OnUserNameReply(cached, 0);
        } else {
            m_pUser->RequestUserName(m_nCreatorId, 0);
        }
    }
    if (IsShownLibraryCurrent()) {
        // Keywords can be edited with right 15 on the document's item, or by the document's
        // creator whatever that right is.
        m_bKeywordsEditable =
            m_pLibrary->GetItemRight(record.itemCode) == 15 || Number(record.creator) == m_pUser->m_nUserId
                ? 1
                : 0;
        // The category must exist before the request goes out, since OnKeywordsReply ignores an
        // answer when there is none.
        m_pKeywordCategory = m_pGrid->Append(new wxPropertyCategory(kKeywordCategory, "keywords"));
        if (!m_strDocumentId.empty()) {
            m_pLibrary->RequestKeywords(static_cast<std::uint32_t>(Number(m_strDocumentId)));
        }
        m_pGrid->Expand(m_pKeywordCategory);
        m_bKeywordCategoryShown = 1;
    }
}

// Updates the row if it is already there and appends it otherwise, so a repeated answer does not
// add a second row.
void CPropertiesPane::SetPersonItem(const wxString& label, const wxString& name) {
    if (wxPGProperty* item = FindItem(label)) {
        item->SetValueFromString(name);
        m_pGrid->RefreshProperty(item);
        return;
    }
    AddReadOnly(m_pPropertiesCategory, label, name);
}

// Resolves the names one after the other. With creator 7 and maintainer 9, the answer for 7
// arrives with kind 0 and fills the creator row; 9 is then taken from the cache or requested with
// kind 1, and that answer fills the maintainer row through the last branch. An id other than the
// expected one belongs to another document and is dropped.
void CPropertiesPane::OnUserNameReply(const UserNameRecord& user, int queryKind) {
    if (m_pPropertiesCategory == nullptr) {
        return;
    }
    if (queryKind == 0) {
        // Only the shown creator's name leads on to the maintainer's.
        if (m_nCreatorId == -1 || m_nCreatorId != user.userId) {
            return;
        }
        SetPersonItem(L"创建人", user.name);
        if (m_nMaintainerId == -1) {
            return;
        }
        UserNameRecord maintainer{m_nMaintainerId, {}};
        // The same person in both roles needs no second lookup.
        if (m_nMaintainerId == m_nCreatorId) {
            SetPersonItem(L"维护人", user.name);
        } else if (m_pUser && m_pUser->FindCachedUserName(m_nMaintainerId, maintainer.name)) {
            SetPersonItem(L"维护人", maintainer.name);
        } else if (m_pUser) {
            m_pUser->RequestUserName(m_nMaintainerId, 1);
        }
    } else if (m_nMaintainerId != -1 && m_nMaintainerId == user.userId) {
        SetPersonItem(L"维护人", user.name);
    }
}

// The label number is the row's position: with two rows present the new one becomes number 3. The
// grid's length limit counts characters while the constant counts bytes, so SaveProperties still
// cuts the text with FitKeyword.
wxPGProperty* CPropertiesPane::AppendKeywordItem(const wxString& value) {
    wxPGProperty* item = m_pGrid->AppendIn(
        m_pKeywordCategory, new wxStringProperty(KeywordLabel(m_keywordItems.size() + 1),
                                                 wxString::Format("item%u", ++m_nItemSerial), value));
    m_pGrid->SetPropertyMaxLength(item, static_cast<int>(libraryservice::kMaxKeywordBytes));
    m_keywordItems.push_back(item);
    return item;
}

// The answer is matched by document id, since the user may have moved on to another document
// meanwhile. The list is also stored in m_keptKeywords, the state that a later save compares
// against.
void CPropertiesPane::OnKeywordsReply(int documentId, const std::vector<std::wstring>& keywords) {
    if (m_pKeywordCategory == nullptr || m_strDocumentId.empty() || Number(m_strDocumentId) != documentId) {
        return;
    }
    // A second answer replaces the first rather than adding to it.
    m_keptKeywords.clear();
    RebuildKeywordCategory({});
    for (const std::wstring& keyword : keywords) {
        AppendKeywordItem(keyword);
        m_keptKeywords.push_back(keyword);
    }
}

void CPropertiesPane::UpdateModifiedTime(const std::wstring& documentId, const std::wstring& time) {
    if (m_pModifiedItem && documentId == m_strDocumentId) {
        m_pModifiedItem->SetValueFromString(time);
        // The help text repeats the time and must follow the value, or the two would disagree.
        m_pGrid->SetPropertyHelpString(m_pModifiedItem, time);
        m_pGrid->RefreshProperty(m_pModifiedItem);
    }
}

void CPropertiesPane::AddKeyword() {
    if (m_bKeywordsEditable == 1 && m_pKeywordCategory) {
        AppendKeywordItem(wxString());
    }
}

// Deletes the category with its rows and appends a new one, so the labels count from 1 without
// gaps. Pointers to old keyword rows are invalid afterwards; callers pass copied values, not
// properties.
void CPropertiesPane::RebuildKeywordCategory(const std::vector<std::wstring>& values) {
    if (m_pKeywordCategory) {
        m_pGrid->DeleteProperty(m_pKeywordCategory);
    }
    m_keywordItems.clear();
    m_pKeywordCategory = m_pGrid->Append(
        new wxPropertyCategory(kKeywordCategory, wxString::Format("keywords%u", ++m_nItemSerial)));
    for (const std::wstring& value : values) {
        AppendKeywordItem(value);
    }
    m_pGrid->Expand(m_pKeywordCategory);
}

void CPropertiesPane::DeleteSelectedKeywords() {
    if (m_bKeywordsEditable != 1 || m_pKeywordCategory == nullptr) {
        return;
    }
    // Delete also reaches the pane while a text is edited: with no keyword selected it only edits.
    if (std::none_of(m_keywordItems.begin(), m_keywordItems.end(),
                     [this](wxPGProperty* item) { return m_pGrid->IsPropertySelected(item); })) {
        return;
    }
    m_pGrid->CommitChangesFromEditor();
    // The values are copied out before the rebuild destroys the rows, and they come back sorted.
    // With rows c, a, b and a selected, b and c remain and become keywords 1 and 2. Nothing is
    // sent until the properties are saved.
    std::vector<std::wstring> keep;
    for (auto it = m_keywordItems.rbegin(); it != m_keywordItems.rend(); ++it) {
        if (!m_pGrid->IsPropertySelected(*it)) {
            keep.push_back((*it)->GetValueAsString().ToStdWstring());
        }
    }
    std::sort(keep.begin(), keep.end());
    m_pGrid->ClearSelection();
    RebuildKeywordCategory(keep);
}

// Handles the name first and the keywords second. A name that is too long or a rename request that
// fails ends the save there, so the keywords are not sent either.
void CPropertiesPane::SaveProperties() {
    if ((m_bKeywordsEditable != 1 && m_bNameEditable != 1) || !m_pLibrary || !m_pNameItem) {
        return;
    }
    // Text in an open cell editor is not yet part of the property's value; without this the save
    // would read the old text.
    m_pGrid->CommitChangesFromEditor();
    const std::uint32_t documentId = static_cast<std::uint32_t>(Number(m_strDocumentId));
    const std::wstring typed = TrimW(m_pNameItem->GetValueAsString().ToStdWstring());
    if (typed != m_strName) {
        // The new-document dialog's rules: the characters a file name cannot hold become blanks.
        const std::wstring name = CleanDocumentName(typed);
        // The right is checked again because the open library or the user's role may have changed
        // since the document was shown.
        const bool mayRename = m_bNameEditable == 1 && IsShownLibraryCurrent() && m_pUser &&
                               m_pUser->IsCurrentLibraryAdministrator();
        // A name that is blank after cleaning, or a rename no longer permitted, puts the old name
        // back without a message, and the save goes on to the keywords.
        if (name.empty() || !mayRename) {
            m_pNameItem->SetValueFromString(m_strName);
            m_pGrid->RefreshProperty(m_pNameItem);
        } else if (CheckDocumentName(name) == DocumentNameCheck::TooLong) {
            VkMessageBox(L"资料名太长!", L"提示", wxOK | wxICON_EXCLAMATION, this);
            return;
        } else if (name != m_strName) {
            if (!m_pLibrary->RequestSaveProperties(documentId, name)) {
                return;
            }
            // Reached only when the request returned true. The document views and m_strName then
            // take the new name, so saving again without an edit sends no second rename.
            m_pLibrary->Views().SetDocumentCell(m_strLibraryId, m_strDocumentId, name, 1);
            m_strName = name;
        }
        // Shows the name in its cleaned form, also when cleaning led back to the old name and
        // nothing was sent.
        m_pNameItem->SetValueFromString(m_strName);
        m_pGrid->RefreshProperty(m_pNameItem);
    }
    if (m_bKeywordsEditable != 1 || !IsShownLibraryCurrent()) {
        return;
    }
    std::vector<std::wstring> wanted;
    for (wxPGProperty* item : m_keywordItems) {
        // Trimmed and cut to what the keyword field can hold, so that the comparison with the kept
        // keywords uses the same form. Rows left blank, such as one just added, are skipped.
        const std::wstring keyword = FitKeyword(TrimW(item->GetValueAsString().ToStdWstring()));
        if (!keyword.empty()) {
            wanted.push_back(keyword);
        }
    }
    // Receives both the list last answered by the service and the wanted one, so that the
    // difference between them can be worked out.
    m_pLibrary->SaveDocumentKeywords(documentId, m_keptKeywords, wanted);
}

// Common path of the two "add to" commands: both send the open-document request for the shown
// document, and only the flag tells them apart. Without a document or a session it returns false
// silently; for a document of another library it shows a message first, since the request carries
// only the document id and no library id.
bool CPropertiesPane::SendShownDocument(int flag) {
    if (m_strDocumentId.empty() || !m_pLibrary) {
        return false;
    }
    if (!IsShownLibraryCurrent()) {
        VkMessageBox(L"该资料不属于当前资源库!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    return m_pLibrary->RequestOpenDocument(static_cast<std::uint32_t>(Number(m_strDocumentId)),
                                           static_cast<std::uint8_t>(flag));
}

void CPropertiesPane::AddToMessage() {
    SendShownDocument(1);
}

void CPropertiesPane::AddToDockStation() {
    SendShownDocument(2);
}
