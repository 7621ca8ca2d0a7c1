// The main frame's side of the busy guard: the notice dialog it shows for the session, with its help
// page. The connections themselves are tested without a window (tests/integration/session).
#include <wx/msgdlg.h>

#include "tests/gui/app/ClientFixture.h"
#include "ui/NoticeDlg.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {

class KbConnection : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(Start());
        f = Frame();
        ASSERT_NE(f, nullptr);
        m_boxes.Clear();
    }
    CMainFrame* f = nullptr;
};

}  // namespace

TEST_F(KbConnection, BusyGuardRefusesFirstWithABoxThenWithTheNoticeDialog) {
    // The first refusal is a box through the frame's message-box seam, the next ones the dialog.
    f->LibrarySession().m_bBusy = 1;
    EXPECT_FALSE(f->LibrarySession().CheckRequestAnswered());
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].style, wxOK | wxICON_EXCLAMATION);
    EXPECT_EQ(f->m_pNoticeDlg, nullptr);

    EXPECT_FALSE(f->LibrarySession().CheckRequestAnswered());
    EXPECT_EQ(m_boxes.Count(), 1u);
    CViewHelpDlg* dlg = f->m_pNoticeDlg;
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_EQ(dlg->GetTitle(), L"用户操作提示");
    const wxString text = dlg->m_strText;
    EXPECT_TRUE(text.StartsWith(L"   您现在不能继续进行操作")) << text;
    EXPECT_EQ(dlg->m_nFontSize, std::min(18, 1500 / static_cast<int>(text.length())));
    EXPECT_EQ(f->m_nHelpPageChoice, 2);

    EXPECT_FALSE(f->LibrarySession().CheckRequestAnswered());  // the open notice is reused
    EXPECT_EQ(f->m_pNoticeDlg, dlg);
    EXPECT_EQ(f->LibrarySession().m_nRefusals, 3);
    EXPECT_EQ(CViewHelpDlg::FontSizeForText(wxString(150, L'字')), 10);
    EXPECT_EQ(CViewHelpDlg::FontSizeForText(wxString(60, L'字')), 18);

    // Closing the notice forgets it; the next refusal makes a new one.
    wxCommandEvent close(wxEVT_BUTTON, CViewHelpDlg::IDC_CLOSE);
    dlg->ProcessWindowEvent(close);
    EXPECT_EQ(f->m_pNoticeDlg, nullptr);
    f->LibrarySession().m_bBusy = 0;
    EXPECT_TRUE(f->LibrarySession().CheckRequestAnswered());
}
