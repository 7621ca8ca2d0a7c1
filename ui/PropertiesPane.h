// The properties pane: the document last selected or opened, in a property grid: its name, number,
// path, description, times, creator and maintainer, and for a document of the current library its
// query keywords. An administrator of the library renames the document; its creator, or a user with
// the full right on its item, edits the keywords. Names and keywords arrive after the show; replies
// for another document are dropped by id.
#pragma once
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "kb/DocumentRecords.h"
#include "kb/SessionTables.h"

class CLibrarySession;
class CUserSession;
class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxToolBar;

namespace vk {
constexpr int ID_PROP_SAVE = 32771;
constexpr int ID_PROP_DELETE_KEYWORD = 32772;
constexpr int ID_PROP_ADD_KEYWORD = 32773;
constexpr int ID_DOC_INFO_TO_MESSAGE = 32946;  // the search results' menu has the same numbers
constexpr int ID_DOC_INFO_TO_DOCK = 32947;
}  // namespace vk

class CPropertiesPane : public wxPanel {
  public:
    CPropertiesPane() = default;
    bool CreatePane(wxWindow* parent);
    // The sessions it reads and sends through, and whether the document list lets a document be
    // docked (its command 38807).
    void SetSession(CUserSession* user, CLibrarySession* library, std::function<bool()> dockAllowed);

    void ShowDocument(const DocumentRecord& record);
    void OnUserNameReply(const UserNameRecord& user, int queryKind);
    void OnKeywordsReply(int documentId, const std::vector<std::wstring>& keywords);
    void UpdateModifiedTime(const std::wstring& documentId, const std::wstring& time);
    // Off while the dock station opens a document, until its properties are shown.
    void SetKeywordsEditable(bool editable) { m_bKeywordsEditable = editable ? 1 : 0; }

    // The commands (toolbar, keys).
    void SaveProperties();
    void AddKeyword();
    void DeleteSelectedKeywords();
    void AddToMessage();
    void AddToDockStation();
    // Whether a command of the pane is enabled now.
    bool IsCommandEnabled(int command) const;
    // The toolbar's tool that sends the command (its ids are the pane's own).
    int ToolIdOf(int command) const;

    wxPropertyGrid* Grid() const { return m_pGrid; }
    wxToolBar* ToolBar() const { return m_pToolBar; }
    // The value of the item with that label ("名称", "关键字2", ...); empty when there is none.
    wxString ItemValue(const wxString& label) const;
    wxPGProperty* FindItem(const wxString& label) const;
    const std::vector<std::wstring>& KeptKeywords() const { return m_keptKeywords; }
    int KeywordItemCount() const { return static_cast<int>(m_keywordItems.size()); }
    int m_bKeywordsEditable = 0;
    int m_bKeywordCategoryShown = 0;  // once a document of the current library was shown
    int m_bNameEditable = 0;          // an administrator of the document's library

  private:
    void OnSize(wxSizeEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnTool(wxCommandEvent& event);
    void OnUpdateTool(wxUpdateUIEvent& event);
    void RunCommand(int command);
    void ClearGrid();
    wxPGProperty* AddReadOnly(wxPGProperty* category, const wxString& label, const wxString& value);
    // Adds "创建人"/"维护人" once; a second name for the same document only sets its value.
    void SetPersonItem(const wxString& label, const wxString& name);
    wxPGProperty* AppendKeywordItem(const wxString& value);
    void RebuildKeywordCategory(const std::vector<std::wstring>& values);
    bool IsShownLibraryCurrent() const;
    bool SendShownDocument(int flag);

    wxPropertyGrid* m_pGrid = nullptr;
    wxToolBar* m_pToolBar = nullptr;
    std::vector<std::pair<int, int>> m_toolIds;  // (tool id, command)
    CUserSession* m_pUser = nullptr;
    CLibrarySession* m_pLibrary = nullptr;
    std::function<bool()> m_dockAllowed;

    std::wstring m_strLibraryId, m_strDocumentId, m_strName;
    wxPGProperty* m_pPropertiesCategory = nullptr;
    wxPGProperty* m_pKeywordCategory = nullptr;
    wxPGProperty* m_pNameItem = nullptr;
    wxPGProperty* m_pModifiedItem = nullptr;
    std::vector<std::wstring> m_keptKeywords;
    std::vector<wxPGProperty*> m_keywordItems;
    int m_nCreatorId = -1, m_nMaintainerId = -1;
    unsigned m_nItemSerial = 0;  // keeps the grid's property names unique
};
