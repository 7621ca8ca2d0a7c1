// The remote folder tree from listings alone: how each listing adds, strikes and marks folders.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "tests/gui/support/GuiTestSupport.h"
#include "transfer/ui/FtpTreeCtrl.h"

namespace {

// Each listing also holds a plain file, last in the entries, so the exact child lists expected
// below show that files get no node in the tree.
DirectoryListing Listing(const wchar_t* path, std::initializer_list<const wchar_t*> folders,
                         int serverType = SERVER_FTP, const wchar_t* host = L"files.example") {
    DirectoryListing l;
    l.server.host = host;
    l.server.port = 21;
    l.server.serverType = serverType;
    l.folder = CServerPath(path, serverType);
    for (const wchar_t* name : folders) {
        DirectoryEntry e;
        e.name = name;
        e.folder = 1;
        l.entries.push_back(e);
    }
    DirectoryEntry file;
    file.name = L"file.txt";
    l.entries.push_back(file);
    return l;
}

class FolderTree : public testing::Test {
  protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, L"tree");
        m_tree = new CFtpTreeCtrl();
        ASSERT_TRUE(m_tree->CreateTree(m_frame, nullptr));
    }
    // Destroy() puts off the deletion of a top-level window until idle time; pumping here lets it
    // happen before the next test.
    void TearDown() override {
        m_frame->Destroy();
        vk_test::PumpPending();
    }
    // The tree shows one server at a time, as the first child of the root. The item is invalid
    // while the tree is empty.
    wxTreeItemId Host() {
        wxTreeItemIdValue cookie;
        return m_tree->GetFirstChild(m_tree->GetRootItem(), cookie);
    }
    wxFrame* m_frame = nullptr;
    CFtpTreeCtrl* m_tree = nullptr;
};

TEST_F(FolderTree, AListingAddsItsPathAndItsSubFoldersInOrder) {
    DirectoryListing l = Listing(L"/a/b/", {L"zeta", L"alpha"});
    m_tree->SetListing(&l);
    ASSERT_EQ(m_tree->GetItemText(Host()), L"files.example");
    const wxTreeItemId a = m_tree->FindChild(Host(), L"a");
    const wxTreeItemId b = m_tree->FindChild(a, L"b");
    ASSERT_TRUE(b.IsOk());
    // Folder a is known only as a part of the path /a/b/, so it is marked as not listed yet; b has
    // its own listing and carries no mark.
    EXPECT_EQ(m_tree->GetOverlay(a), CFtpTreeCtrl::OVERLAY_UNLISTED);
    EXPECT_EQ(m_tree->GetOverlay(b), CFtpTreeCtrl::OVERLAY_NONE);
    EXPECT_EQ(m_tree->GetSelection(), b);
    // The listing named zeta first, so the order comes from the tree's sorting.
    EXPECT_EQ(m_tree->ChildTexts(b), (std::vector<std::wstring>{L"alpha", L"zeta"}));
    EXPECT_EQ(m_tree->GetOverlay(m_tree->FindChild(b, L"alpha")), CFtpTreeCtrl::OVERLAY_UNLISTED);

    // Listed again: a folder gone from the server goes with its subtree, a new one takes its place.
    DirectoryListing alpha = Listing(L"/a/b/alpha/", {L"deep"});
    // Gives alpha a child, so that the next listing of /a/b/ has to remove a whole subtree and not
    // just a leaf.
    m_tree->SetListing(&alpha);
    DirectoryListing again = Listing(L"/a/b/", {L"zeta", L"mid"});
    m_tree->SetListing(&again);
    // The item b from the first listing is used again here: listing a folder anew must keep its
    // node and change only the children.
    EXPECT_EQ(m_tree->ChildTexts(b), (std::vector<std::wstring>{L"mid", L"zeta"}));
    EXPECT_EQ(m_tree->GetItemPath(m_tree->FindChild(b, L"mid")).GetPath(), L"/a/b/mid/");
}

// The host name alone differs between the two servers. The old host must go completely, and a
// folder without sub-folders still gets its own node.
TEST_F(FolderTree, AnotherServerRebuildsTheTreeAndNoListingEmptiesIt) {
    DirectoryListing l = Listing(L"/a/", {L"x"});
    m_tree->SetListing(&l);
    DirectoryListing other = Listing(L"/c/", {}, SERVER_FTP, L"other.example");
    m_tree->SetListing(&other);
    ASSERT_EQ(m_tree->ChildTexts(m_tree->GetRootItem()), std::vector<std::wstring>{L"other.example"});
    EXPECT_EQ(m_tree->ChildTexts(Host()), std::vector<std::wstring>{L"c"});
    m_tree->SetListing(nullptr);
    EXPECT_EQ(m_tree->GetChildrenCount(m_tree->GetRootItem()), 0u);
}

TEST_F(FolderTree, ACollapsedFolderStaysCollapsedWhenListedAgain) {
    DirectoryListing l = Listing(L"/a/", {L"x"});
    m_tree->SetListing(&l);
    const wxTreeItemId a = m_tree->FindChild(Host(), L"a");
    m_tree->Collapse(a);
    // The same listing comes again, as after a refresh, and must not open the folder that was
    // closed by hand.
    m_tree->SetListing(&l);
    EXPECT_FALSE(m_tree->IsExpanded(a));
    m_tree->Collapse(Host());
    m_tree->Expand(Host());  // expanding anything forgets the collapse
    m_tree->SetListing(&l);
    EXPECT_TRUE(m_tree->IsExpanded(a));
}

// While the tree is disabled a listing leaves it empty; enabling it must show the folder without
// another SetListing call.
TEST_F(FolderTree, AListingWhileDisabledWaitsForTheTreeToBeEnabled) {
    m_tree->EnableTree(false);
    DirectoryListing l = Listing(L"/a/", {});
    m_tree->SetListing(&l);
    EXPECT_EQ(m_tree->GetChildrenCount(m_tree->GetRootItem()), 0u);
    m_tree->EnableTree(true);
    EXPECT_TRUE(m_tree->FindChild(Host(), L"a").IsOk());
}

}  // namespace
