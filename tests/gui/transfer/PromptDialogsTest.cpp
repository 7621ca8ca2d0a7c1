// The engine question queue and its dialogs in real windows: what each dialog shows, what each
// button answers, what an answer settles for later questions, and that no dialog runs inside the
// engine's reply handling.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/ui/EnterSomething.h"
#include "transfer/ui/FileExistsDlg.h"
#include "transfer/ui/TransferPromptQueue.h"
#include "transfer/ui/VerifyCertDlg.h"

namespace {

using vk_test::PumpPending;

// What the observer saw of one answer. targetName is filled for overwrite questions only and shows
// the name after a rename.
struct Answered {
    int type;
    int answer;
    std::wstring targetName;
};

class PromptQueue : public testing::Test {
  protected:
    // The default action and the remembered answers are static and outlive a test, so an "always"
    // left by one test would answer the questions of the next without a dialog.
    void SetUp() override {
        CFileExistsDlg::SetDefaultAction(-1);
        CTransferPromptQueue::ForgetRunAnswers();
        CTransferPromptQueue::SetAnswerObserver([this](const CAsyncRequestData& r, int answer) {
            Answered a{r.nRequestType, answer, {}};
            if (r.nRequestType == FTE_ASYNCREQUEST_OVERWRITE)
                a.targetName = static_cast<const COverwriteRequestData&>(r).targetFileName;
            if (r.nRequestType == FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE) {
                // Copies the whole buffer instead of stopping at the first zero, so a test can
                // also look at the bytes behind it.
                const char* data = static_cast<const CKeyboardInteractiveRequestData&>(r).data.get();
                m_keyboardAnswer.assign(data, CKeyboardInteractiveRequestData::kBufferSize);
            }
            m_answers.push_back(a);
        });
    }
    // The observer holds this fixture's address and must be gone before the fixture is.
    void TearDown() override {
        CTransferPromptQueue::SetAnswerObserver(nullptr);
        CFileExistsDlg::SetDefaultAction(-1);
    }
    // Hands a question over as an engine's owner does, then lets the event loop show it.
    void Ask(std::unique_ptr<CAsyncRequestData> q, int kind = CTransferPromptQueue::ENGINE_QUEUE) {
        CTransferPromptQueue::HandleEngineRequest(std::move(q), &m_api, kind);
        PumpPending();
    }
    // A target of 5 bytes by default and a source of 7, with the source dated 2024-03-07 09:05:
    // tm_year counts from 1900 (124 is 2024) and tm_mon from 0 (2 is March). The target's time is
    // left null, which the dialog has to show as unknown.
    static std::unique_ptr<COverwriteRequestData> Overwrite(std::int64_t targetSize = 5, bool times = true) {
        auto q = std::make_unique<COverwriteRequestData>();
        q->targetFolder = L"/tmp/目标/";
        q->targetFileName = L"报告.doc";
        q->sourceFolder = L"/k/a/";
        q->sourceFileName = L"报告.doc";
        q->targetSize = targetSize;
        q->sourceSize = 7;
        if (times) {
            q->sourceTime = std::make_unique<std::tm>();
            q->sourceTime->tm_year = 124;
            q->sourceTime->tm_mon = 2;
            q->sourceTime->tm_mday = 7;
            q->sourceTime->tm_hour = 9;
            q->sourceTime->tm_min = 5;
        }
        return q;
    }
    static wxString Label(wxDialog& d, int id) {
        return static_cast<wxStaticText*>(d.FindWindow(id))->GetLabel();
    }
    // Sends the button's event straight to the dialog and returns the code its handler set. A
    // handler that refuses to close leaves the code at 0.
    static int Press(wxDialog& d, int id) {
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(d.FindWindow(id));
        d.ProcessWindowEvent(e);
        return d.GetReturnCode();
    }
    // Setting the values from code sends no click events, so the dialog must read its controls
    // when OK is pressed.
    static int Choose(wxDialog& d, int radioId, bool always) {
        static_cast<wxRadioButton*>(d.FindWindow(radioId))->SetValue(true);
        static_cast<wxCheckBox*>(d.FindWindow(CFileExistsDlg::IDC_ALWAYS))->SetValue(always);
        return Press(d, wxID_OK);
    }

    CTransferApi m_api;  // never initialised: answers are seen by the observer, then dropped
    std::vector<Answered> m_answers;
    std::string m_keyboardAnswer;
};

// Covers a negative size, which stands for unknown, an empty file, and 5 * 2^30 = 5368709120
// bytes, which does not fit in 32 bits. No choice is made permanent, so each of the three
// questions opens its own dialog.
TEST_F(PromptQueue, FileExistsDialogShowsSizesAndDates) {
    struct Case {
        std::int64_t size;
        const wchar_t* shown;
    } cases[] = {{-1, L"Size unknown"}, {0, L"0 bytes"}, {5LL << 30, L"5368709120 bytes"}};
    for (const Case& c : cases) {
        wxString size, targetTime, sourceTime;
        CScopedModalDialogResponder r([&](wxDialog& d) {
            size = Label(d, CFileExistsDlg::IDC_TARGET_SIZE);
            targetTime = Label(d, CFileExistsDlg::IDC_TARGET_TIME);
            sourceTime = Label(d, CFileExistsDlg::IDC_SOURCE_TIME);
            return Choose(d, CFileExistsDlg::IDC_OVERWRITE, false);
        });
        Ask(Overwrite(c.size));
        EXPECT_EQ(size, c.shown);
        EXPECT_EQ(targetTime, L"Date/Time unknown");
        EXPECT_TRUE(sourceTime.Contains(L"09:05")) << sourceTime;
    }
    ASSERT_EQ(m_answers.size(), 3u);
    EXPECT_EQ(m_answers.back().answer, FILEEXISTS_OVERWRITE);
}

// Months run from 0 to 11, so 13 cannot be written as a date. The dialog must fall back to the
// text for an unknown date and still fill in the source's size and path.
TEST_F(PromptQueue, AnUnwritableDateSaysSoAndTheRestStillShows) {
    auto q = Overwrite();
    q->targetTime = std::make_unique<std::tm>(*q->sourceTime);
    q->targetTime->tm_mon = 13;
    wxString targetTime, sourceSize, sourceFile;
    CScopedModalDialogResponder r([&](wxDialog& d) {
        targetTime = Label(d, CFileExistsDlg::IDC_TARGET_TIME);
        sourceSize = Label(d, CFileExistsDlg::IDC_SOURCE_SIZE);
        // The full path is read from the tooltip, not from the label.
        sourceFile =
            static_cast<wxStaticText*>(d.FindWindow(CFileExistsDlg::IDC_SOURCE_FILE))->GetToolTipText();
        return Choose(d, CFileExistsDlg::IDC_SKIP, false);
    });
    Ask(std::move(q));
    EXPECT_EQ(targetTime, L"Date/Time unknown");
    EXPECT_EQ(sourceSize, L"7 bytes");
    EXPECT_EQ(sourceFile, L"/k/a/报告.doc");
}

// Closing the window answers with skip for this one file. It must not become a default, hence the
// second dialog for the second question.
TEST_F(PromptQueue, ClosingSkipsAndTheNextQuestionAsksAgain) {
    int shown = 0;
    CScopedModalDialogResponder r([&](wxDialog& d) {
        ++shown;
        d.Close();
        return d.GetReturnCode();
    });
    Ask(Overwrite());
    Ask(Overwrite());
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(m_answers.size(), 2u);
    EXPECT_EQ(m_answers[0].answer, FILEEXISTS_SKIP);
    EXPECT_EQ(m_answers[1].answer, FILEEXISTS_SKIP);
}

TEST_F(PromptQueue, RenameTakesAPlainNameAndRefusesOneWithASeparator) {
    CScriptedMessageBoxes boxes;
    // The names typed in turn: the first holds a separator and brings up the message box, the
    // second is accepted. A third name dialog would find the list empty.
    std::vector<std::wstring> names = {L"../escape.doc", L"新名字.doc"};
    CScopedModalDialogResponder r([&](wxDialog& d) {
        // One responder serves both dialogs, the file question and the name input that follows it,
        // and tells them apart by type.
        if (dynamic_cast<CEnterSomething*>(&d)) {
            static_cast<wxTextCtrl*>(d.FindWindow(CEnterSomething::IDC_TEXT))->SetValue(names.front());
            names.erase(names.begin());
            return Press(d, wxID_OK);
        }
        return Choose(d, CFileExistsDlg::IDC_RENAME, false);
    });
    Ask(Overwrite());
    // The refused name gave no answer to the engine; the question stayed open until a usable name
    // came.
    ASSERT_EQ(m_answers.size(), 1u);
    EXPECT_EQ(m_answers[0].answer, FILEEXISTS_RENAME);
    EXPECT_EQ(m_answers[0].targetName, L"新名字.doc");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.StartsWith(L"文件名不能包含以下字符："));

    // Cancelling the name skips the file.
    CScopedModalDialogResponder cancel([&](wxDialog& d) {
        // This responder is the later one and takes over from r. The file dialog still chooses
        // rename, and only the name input is cancelled.
        if (dynamic_cast<CEnterSomething*>(&d))
            return static_cast<int>(wxID_CANCEL);
        return Choose(d, CFileExistsDlg::IDC_RENAME, false);
    });
    Ask(Overwrite());
    EXPECT_EQ(m_answers.back().answer, FILEEXISTS_SKIP);
}

// Four questions, one dialog: the first is answered by hand with "always", two come in while its
// dialog is open, and the last is asked after it has closed. Each has to end with the same answer.
TEST_F(PromptQueue, AlwaysAnswersLaterQuestionsIncludingThoseWaiting) {
    int shown = 0;
    CScopedModalDialogResponder r([&](wxDialog& d) {
        ++shown;
        EXPECT_FALSE(CTransferPromptQueue::PendingCount() == 0 && shown > 1);
        // Two more questions arrive while the dialog is open; they wait behind it.
        CTransferPromptQueue::HandleEngineRequest(Overwrite(), &m_api, CTransferPromptQueue::ENGINE_MAIN);
        CTransferPromptQueue::HandleEngineRequest(Overwrite(), &m_api, CTransferPromptQueue::ENGINE_QUEUE);
        // The question now being shown is no longer counted as pending, only the two behind it.
        EXPECT_EQ(CTransferPromptQueue::PendingCount(), 2u);
        // The ticked box turns resume into the default that settles the other questions.
        return Choose(d, CFileExistsDlg::IDC_RESUME, true);
    });
    Ask(Overwrite());
    Ask(Overwrite());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(CTransferPromptQueue::PendingCount(), 0u);
    ASSERT_EQ(m_answers.size(), 4u);
    for (const Answered& a : m_answers) EXPECT_EQ(a.answer, FILEEXISTS_RESUME);
}

// An engine's owner calls HandleEngineRequest from inside its reply handling, where no dialog may
// run. The call may therefore only queue the question, and the count stays at 1 until the event
// loop gets its turn.
TEST_F(PromptQueue, QuestionsWaitForTheEventLoopInsteadOfRunningInTheCaller) {
    int shown = 0;
    CScopedModalDialogResponder r([&](wxDialog& d) {
        ++shown;
        return Choose(d, CFileExistsDlg::IDC_SKIP, false);
    });
    CTransferPromptQueue::HandleEngineRequest(Overwrite(), &m_api, CTransferPromptQueue::ENGINE_MAIN);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(CTransferPromptQueue::PendingCount(), 1u);
    PumpPending();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(CTransferPromptQueue::PendingCount(), 0u);
}

TEST_F(PromptQueue, AQuestionOfAnEngineThatIsGoneIsDroppedUnanswered) {
    auto engine = std::make_unique<CTransferApi>();
    int shown = 0;
    CScopedModalDialogResponder r([&](wxDialog&) {
        ++shown;
        return static_cast<int>(wxID_OK);
    });
    auto q = std::make_unique<CNewHostKeyRequestData>();
    q->hostKey = L"ssh-ed25519 aa:bb";
    CTransferPromptQueue::HandleEngineRequest(std::move(q), engine.get(), CTransferPromptQueue::ENGINE_QUEUE);
    // The engine goes after its question was queued and before the loop has run, so the queue
    // still holds a question whose engine no longer exists.
    engine.reset();
    // A new engine may take the old one's address: the weak reference still tells them apart.
    auto newer = std::make_unique<CTransferApi>();
    CScriptedMessageBoxes boxes;
    // The box is shown from here; giving the answer back must then not reach the engine that was
    // destroyed, nor the newer one.
    PumpPending();
    EXPECT_EQ(boxes.Count(), 1u);  // shown, answered, and then freed since its engine is gone
    EXPECT_EQ(CTransferPromptQueue::PendingCount(), 0u);
}

TEST_F(PromptQueue, NewHostKeyLetThroughIsRememberedForTheQueuesEnginesOnly) {
    CScriptedMessageBoxes boxes;
    // Both kinds of question carry the same key text, so a difference in how they are treated
    // comes from the type of question alone.
    auto key = [](int type) -> std::unique_ptr<CAsyncRequestData> {
        if (type == FTE_ASYNCREQUEST_NEWHOSTKEY) {
            auto q = std::make_unique<CNewHostKeyRequestData>();
            q->hostKey = L"ssh-ed25519 12:34";
            return q;
        }
        auto q = std::make_unique<CChangedHostKeyRequestData>();
        q->hostKey = L"ssh-ed25519 12:34";
        return q;
    };
    // For a new key, "no" means go on without storing and reaches the engine as 0; cancel breaks
    // off and gives -1.
    boxes.Answer(wxNO);
    Ask(key(FTE_ASYNCREQUEST_NEWHOSTKEY));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.Contains(L"ssh-ed25519 12:34"));
    EXPECT_TRUE(boxes.Shown()[0].style & wxCANCEL);
    EXPECT_EQ(m_answers.back().answer, 0);
    // The same key again: a queue engine goes on at once, the main engine asks.
    Ask(key(FTE_ASYNCREQUEST_NEWHOSTKEY), CTransferPromptQueue::ENGINE_QUEUE);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(m_answers.back().answer, 0);
    // A different answer from the first one shows that the main window's engine got its result
    // from this second box, not from memory.
    boxes.Answer(wxCANCEL);
    Ask(key(FTE_ASYNCREQUEST_NEWHOSTKEY), CTransferPromptQueue::ENGINE_MAIN);
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(m_answers.back().answer, -1);

    // A changed key offers store or refuse; "否" refuses, and nothing answers it later.
    boxes.Answer(wxNO);
    // The key was let through above as a new one. That must not settle a changed key, which is
    // asked even for a queue engine.
    Ask(key(FTE_ASYNCREQUEST_CHANGEDHOSTKEY));
    ASSERT_EQ(boxes.Count(), 3u);
    // Without a cancel button, "no" is the refusal here: it gives -1, where the same button gave 0
    // for a new key.
    EXPECT_FALSE(boxes.Shown()[2].style & wxCANCEL);
    EXPECT_EQ(m_answers.back().answer, -1);
    // The earlier refusal was not kept: the question comes up again and can now be answered with
    // "yes", which stores the key and gives 1.
    boxes.Answer(wxYES);
    Ask(key(FTE_ASYNCREQUEST_CHANGEDHOSTKEY));
    EXPECT_EQ(boxes.Count(), 4u);
    EXPECT_EQ(m_answers.back().answer, 1);
}

// The answer is far longer than the request's buffer. 10239 characters of two bytes fill positions
// 0 to 20477, and the ending zero follows at 20478. Half a character there would move the first
// zero to 20479 and spoil the text when it is decoded.
TEST_F(PromptQueue, KeyboardInteractiveAnswerIsCutToTheBufferAndEndsWithZero) {
    auto q = std::make_unique<CKeyboardInteractiveRequestData>();
    const std::string prompt = WideToCodePage(L"密码：", CP_ACP);
    // The size plus one copies the ending zero too, as the prompt is read from the same buffer
    // that later takes the answer.
    std::memcpy(q->data.get(), prompt.c_str(), prompt.size() + 1);
    wxString shownPrompt;
    bool masked = false;
    const std::wstring answer(15000, L'中');  // 30000 bytes in the system code page
    CScopedModalDialogResponder r([&](wxDialog& d) {
        shownPrompt = Label(d, CEnterSomething::IDC_PROMPT);
        auto* edit = static_cast<wxTextCtrl*>(d.FindWindow(CEnterSomething::IDC_TEXT));
        masked = edit->HasFlag(wxTE_PASSWORD);
        EXPECT_TRUE(d.FindWindow(wxID_OK)->IsEnabled());  // a password may be empty until OK
        edit->SetValue(answer);
        return Press(d, wxID_OK);
    });
    Ask(std::move(q));
    EXPECT_EQ(shownPrompt, L"密码：");
    EXPECT_TRUE(masked);
    ASSERT_EQ(m_answers.back().answer, 1);
    EXPECT_EQ(m_keyboardAnswer.find('\0'), 20478u);  // whole two-byte characters only
    // The byte after the terminator is zero as well, so no half of a cut character is left behind
    // it.
    EXPECT_EQ(m_keyboardAnswer[20479], '\0');
    // Decoding the bytes again gives 10239 whole characters, so the cut did not damage the last
    // one.
    EXPECT_EQ(CodePageToWide(std::string_view(m_keyboardAnswer.c_str()), CP_ACP), std::wstring(10239, L'中'));

    // Cancelling is told apart from a typed answer by the result, 0 instead of 1.
    CScopedModalDialogResponder cancel([](wxDialog&) { return static_cast<int>(wxID_CANCEL); });
    Ask(std::make_unique<CKeyboardInteractiveRequestData>());
    EXPECT_EQ(m_answers.back().answer, 0);
}

// Runs the input dialog directly, without the queue. With no password character, OK follows the
// text and is disabled while the field is empty; with one, OK stays enabled and an empty text is
// refused only when it is pressed.
TEST_F(PromptQueue, InputDialogNeedsTextWithoutAPasswordCharacter) {
    CScriptedMessageBoxes boxes;
    {
        CEnterSomething input(5700, 5701, 0);
        input.m_strText = L"新文件夹";
        // A selection starting at 0 covers the whole preset text, here its four characters, so
        // typing replaces it.
        input.m_nSelStart = 0;
        CScopedModalDialogResponder r([&](wxDialog& d) {
            auto* edit = static_cast<wxTextCtrl*>(d.FindWindow(CEnterSomething::IDC_TEXT));
            long from = 0, to = 0;
            edit->GetSelection(&from, &to);
            EXPECT_EQ(from, 0);
            EXPECT_EQ(to, 4);
            edit->SetValue(L"");
            EXPECT_FALSE(d.FindWindow(wxID_OK)->IsEnabled());
            edit->SetValue(L"x");
            EXPECT_TRUE(d.FindWindow(wxID_OK)->IsEnabled());
            return Press(d, wxID_OK);
        });
        // DoModal answers 1 for OK and, as the second dialog shows, 2 for cancel.
        EXPECT_EQ(input.DoModal(), 1);
        EXPECT_EQ(input.m_strText, L"x");
        EXPECT_EQ(input.GetTitle(), L"输入目录名");
    }
    {
        // The password character makes this the second kind of dialog; its field starts out empty.
        CEnterSomething input(5708, std::string_view("q"), L'*');
        CScopedModalDialogResponder r([&](wxDialog& d) {
            // A return code of 0 means the handler did not end the dialog, so the responder has to
            // cancel it to let DoModal return.
            EXPECT_EQ(Press(d, wxID_OK), 0);  // still open: an empty answer is refused
            return static_cast<int>(wxID_CANCEL);
        });
        EXPECT_EQ(input.DoModal(), 2);
    }
    // Only the refused empty password brings up a message; the first dialog prevents an empty text
    // by disabling OK.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, L"你必须输入一个字符串!");
}

// The dialog is only constructed, not run, so its labels must be complete after the constructor.
// It needs no queue or engine and hence no fixture.
TEST(CertificateDialog, ShowsTheDetailsAndBothFingerprints) {
    CertificateDetails c;
    c.subject.commonName = L"127.0.0.1";
    c.subject.organization = L"Self Signed";
    c.issuer.commonName = L"127.0.0.1";
    // Year, month, day, hour, minute and second, with the month counted from 1, unlike std::tm: 3
    // is shown as 03.
    c.validFrom = {2024, 3, 7, 9, 5, 0};
    c.fingerprint.fill(0xAB);
    c.sha256.fill(0x01);
    c.verificationResult = 18;  // self-signed
    CVerifyCertDlg dlg(nullptr, c);
    auto label = [&](int id) { return static_cast<wxStaticText*>(dlg.FindWindow(id))->GetLabel(); };
    EXPECT_EQ(label(CVerifyCertDlg::IDC_SUBJECT_ORGANIZATION), L"Self Signed");
    EXPECT_EQ(label(CVerifyCertDlg::IDC_VALID_FROM), L"2024-03-07 09:05:00");
    EXPECT_TRUE(label(CVerifyCertDlg::IDC_FINGERPRINT).StartsWith(L"AB:AB:"));
    // Each of the 32 bytes takes two hex digits, with a colon between neighbours: 32 * 3 - 1 = 95
    // characters.
    EXPECT_EQ(label(CVerifyCertDlg::IDC_FINGERPRINT_SHA256).length(), 32u * 3 - 1);
    EXPECT_EQ(label(CVerifyCertDlg::IDC_SUMMARY),
              L"Self signed certificate (at depth 0 in the certificate chain)");
    EXPECT_FALSE(dlg.FindWindow(CVerifyCertDlg::IDC_ALWAYS_TRUST)->IsShown());
}

}  // namespace
