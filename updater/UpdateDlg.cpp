/*
 * Checks whether a newer client version is offered, then downloads its files one at a time and
 * commits them through one CUpdateStage. The constructor posts WM_UPD_CHECKVERSION; OnCheckVersion
 * fetches the signed list and either refuses, ending the dialog, or describes the update.
 * OnUpdateNow opens the stage and starts file 0. A result arrives in OnDownFinished or OnDownError
 * and leads to NextStep, which starts the following file or calls EndUpdate to commit or abort.
 * One file index links m_list.files, m_fileUrls, m_temps and the statuses.
 */
#include "updater/UpdateDlg.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <chrono>

#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/StartProgram.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/SampleText.h"

namespace {

// Steady time, so a change of the system clock cannot distort the differences; the value means
// nothing as a date.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

wxString FromUtf8(const std::string& s) {
    return wxString::FromUTF8(s.c_str());
}

}  // namespace

CUpdateDlg::CUpdateDlg(wxWindow* parent)
    : CDownloadBaseDlg(parent, wxID_ANY, L"产品更新", wxDefaultPosition, wxDefaultSize,
                       wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX) {
    const wxSize size = ConvertDialogToPixels(wxSize(300, 253));
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_versionText = new wxStaticText(this, IDC_VERSION_TEXT, L"版本描述");
    top->Add(m_versionText, 0, wxEXPAND | wxALL, 8);
    top->Add(new wxStaticText(this, wxID_ANY, L"更新内容"), 0, wxLEFT | wxRIGHT, 8);
    m_description = new CSampleText(this, IDC_DESCRIPTION, L"1）帮助更新\n2）修改通讯模块", wxDefaultPosition,
                                    wxSize(size.x - 16, size.y / 2));
    top->Add(m_description, 1, wxEXPAND | wxALL, 8);
    m_fileText = new wxStaticText(this, IDC_FILE_TEXT, L"正在更新的文件");
    top->Add(m_fileText, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    m_progress = new wxGauge(this, IDC_PROGRESS, 100);
    top->Add(m_progress, 0, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_updateNow = new wxButton(this, IDC_UPDATE_NOW, L"立刻更新");
    buttons->Add(m_updateNow, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, IDC_EXIT, L"退出"));
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(top);
    SetSize(size);
    SetEscapeId(IDC_EXIT);

    // OnInitDialog's work: the label's font, the first text, the own folder, then the check.
    wxFont font(wxFontInfo(wxSize(0, 12)).FaceName("Verdana").Bold());
    m_description->SetFontAndColor(font, *wxBLACK);
    m_versionText->SetLabel(L"正在获取下载文件列表...");
    m_versionText->Wrap(size.x - 16);
    m_folder = WideToUtf8(GetProgramFolder());
    m_options.cap = kUpdateFileCap;
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpdateNow(); }, IDC_UPDATE_NOW);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { VkEndDialog(*this, wxID_CANCEL); }, IDC_EXIT);
    // Posted rather than called, so the check runs from the message loop after the constructor,
    // where it can show boxes and end the dialog.
    PostMessage(this, WM_UPD_CHECKVERSION, 0, 0);
}

// The base destructor also closes the threads, but only once the members here are gone; after this
// call its queue is empty.
CUpdateDlg::~CUpdateDlg() {
    // The threads stop before the stage they write into goes.
    CloseDownloadThreads();
}

void CUpdateDlg::OnOtherMessage(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_UPD_CHECKVERSION)
        OnCheckVersion();
}

wxString CUpdateDlg::VersionText() const {
    return m_versionText->GetLabel();
}
wxString CUpdateDlg::DescriptionText() const {
    return m_description->GetLabel();
}
wxString CUpdateDlg::FileText() const {
    return m_fileText->GetLabel();
}
int CUpdateDlg::Progress() const {
    return m_progress->GetValue();
}
bool CUpdateDlg::UpdateNowEnabled() const {
    return m_updateNow->IsEnabled();
}

// An empty message ends the dialog without a further box, as after FetchUpdateList, which shows
// its own.
void CUpdateDlg::Refuse(const wxString& message) {
    if (!message.empty())
        VkMessageBox(message, wxString(), wxOK, this);
    VkEndDialog(*this, wxID_CANCEL);
}

// Loads the settings, then fetches, checks and parses the list. Each failure shows its own box and
// returns false; m_fileUrls is rebuilt only after the list has parsed, in the order of
// m_list.files.
bool CUpdateDlg::FetchUpdateList() {
    m_settings = ReadUpdateSettings();
    m_options.caFile = m_settings.caFile;
    m_options.allowHttp = m_settings.plainHttp;
    m_listBaseUrl = m_settings.ListBaseUrl();
    // Without a key no list could be trusted: the site is not even asked.
    if (m_settings.publicKey.empty()) {
        VkMessageBox(L"没有设置更新文件列表的签名公钥,不能更新!", wxString(), wxOK, this);
        return false;
    }
    const std::string listUrl = m_listBaseUrl + "/" + kClientVersionFolder + ".txt";
    const SignedFetch fetched = FetchSignedFile(listUrl, m_settings, kUpdateListCap);
    using F = SignedFetch::Failure;
    switch (fetched.failure) {
        case F::None:
            break;
        case F::Address:
        case F::Connect:
            VkMessageBox(L"连接网络失败", wxString(), wxOK, this);
            return false;
        case F::Send:
            VkMessageBox(L"发送数据失败", wxString(), wxOK, this);
            return false;
        case F::Response:
            VkMessageBox(L"获取更新文件列表失败,不能更新!\n" + FromUtf8(fetched.error), wxString(), wxOK,
                         this);
            return false;
        case F::Signature:
            VkMessageBox(L"更新文件列表的签名校验失败,不能更新!\n" + FromUtf8(fetched.error), wxString(),
                         wxOK, this);
            return false;
    }
    std::string error;
    if (!ParseUpdateList(fetched.bytes, m_list, error)) {
        VkMessageBox(L"更新文件列表含有不安全的文件路径,不能更新!\n" + FromUtf8(error), wxString(), wxOK,
                     this);
        return false;
    }
    m_fileUrls.clear();
    for (const UpdateListFile& f : m_list.files)
        m_fileUrls.push_back(FileUrl(m_listBaseUrl, kClientVersionFolder, f.path));
    return true;
}

// Tests the conditions for an update in turn, and the first that fails ends the dialog.
// OnUpdateNow and NextStep later count with the m_fileCount set here.
void CUpdateDlg::OnCheckVersion() {
    if (!FetchUpdateList())
        return Refuse(wxString());
    if (m_list.files.empty())
        return Refuse(L"没有下载的文件列表,不能更新!");
    if (m_list.version.empty())
        return Refuse(L"该软件已经是最新版本,无需更新!");
    // Over plain HTTP only the list's hashes vouch for the files.
    if (m_settings.plainHttp)
        for (const UpdateListFile& f : m_list.files)
            if (f.sha256.empty())
                return Refuse(L"更新文件列表缺少文件校验值,不能通过HTTP更新!");
    m_fileCount = static_cast<int>(m_list.files.size());
    const std::wstring key = ClientSectionKey(L"Settings");
    CRegistry& reg = CRegistry::Instance();
    if (!reg.KeyExists(key))
        return Refuse(L"无法获取现有企业版版本,请首先运行客户端软件");
    const auto installed = reg.GetString(key, L"Version");
    if (!installed || installed->size() > 24)
        return Refuse(wxString());
    const std::string listVersion = WideToUtf8(m_list.version), have = WideToUtf8(*installed);
    // A recorded version that is no number at all cannot be older or newer: any other text offers.
    const bool newer = CompareVersions(have, have)
                           ? IsNewerVersion(listVersion, have)
                           : CompareVersions(listVersion, listVersion) && listVersion != have;
    if (!newer)
        return Refuse(L"当前版本已经最新,无需更新");
    m_versionText->SetLabel(
        wxString::Format(L"Velkor企业知识文件管理系统--知识库访问客户端软件更新,当前版本%s,可升级到最新版本%"
                         L"s,请点击【立刻更新】按钮更新软件.",
                         *installed, m_list.version));
    // Wrap puts line breaks into the label text, so a new SetLabel needs it again.
    m_versionText->Wrap(GetClientSize().x - 16);
    wxString lines;
    for (size_t i = 0; i < m_list.descriptions.size(); ++i)
        lines += wxString::Format(L"%d) %s\n", static_cast<int>(i + 1), m_list.descriptions[i]);
    m_description->SetLabel(lines);
    m_fileText->SetLabel(wxString::Format(L"共有%d个文件需要更新", m_fileCount));
    Layout();
}

// Without any file URLs a click just closes the dialog. Otherwise m_stage doubles as the mark of
// an update under way; no step here resets it, so one dialog updates at most once.
void CUpdateDlg::OnUpdateNow() {
    if (m_fileUrls.empty()) {
        VkEndDialog(*this, wxID_CANCEL);
        return;
    }
    if (m_stage)
        return;  // already under way
    m_fileText->SetLabel(wxString::Format(L"开始更新第1个文件,剩余%d个文件", m_fileCount - 1));
    m_finished = 0;
    m_failed = 0;
    m_stage = std::make_unique<CUpdateStage>(m_folder);
    // Sized before StartFile, because FileFailed looks up its entry even when no temporary file
    // could be made.
    m_temps.assign(m_fileUrls.size(), std::string());
    m_updateNow->Disable();
    StartFile(0);
}

// Gets a temporary file from the stage and gives its path to the download thread. If there is
// none, no thread starts and FileFailed runs at once.
void CUpdateDlg::StartFile(int index) {
    std::string error;
    const std::string temp =
        m_stage->CreateTempFor(m_list.files[static_cast<size_t>(index)].localPath, error);
    if (temp.empty())
        return FileFailed(index, error);
    m_temps[static_cast<size_t>(index)] = temp;
    StartDownload(index, m_fileUrls[static_cast<size_t>(index)], temp, m_options);
}

// Gives nullptr until OnCheckTime has added the entry, so a download that failed earlier has none.
// The pointer is good only until the next push_back.
DownloadStatus* CUpdateDlg::StatusOf(int index) {
    for (DownloadStatus& s : m_statuses)
        if (s.index == index)
            return &s;
    return nullptr;
}

// Runs before any body byte is stored and adds the record that the later handlers look up.
// Returning 1 accepts the response; the Last-Modified text in word1 is not used.
LRESULT CUpdateDlg::OnCheckTime(DownloadEventInfo& info) {
    DownloadStatus s;
    s.index = info.index;
    s.url = *info.url;
    s.state = "Downloading";
    s.startMs = s.lastMs = NowMs();
    m_statuses.push_back(s);
    return 1;
}

void CUpdateDlg::OnStartDownload(DownloadEventInfo&) {}

void CUpdateDlg::OnProxyValidate(DownloadEventInfo&) {
    // The credentials stay empty: the proxy's question fails the download.
}

void CUpdateDlg::OnProgress(DownloadEventInfo& info) {
    DownloadStatus* s = StatusOf(info.index);
    if (!s)
        return;
    const std::int64_t now = NowMs();
    // word1 is the running total, so the old value must be read before it is overwritten: after
    // 8192, a report of 20480 gives 12288 new bytes. lastMs needs the same order.
    s->bytesSinceLast = info.word1 - s->received;
    s->received = info.word1;
    s->sinceLastMs = now - s->lastMs;
    s->total = info.word2;
    s->lastMs = now;
    ShowProgress(info.index);
}

void CUpdateDlg::ShowProgress(int index) {
    const DownloadStatus* s = StatusOf(index);
    if (!s)
        return;
    // 3000 of 12000 bytes give 300000 / 12000 = 25. An unknown total shows 0, and the cap keeps
    // the value within the gauge's range of 100.
    const int percent = s->total == 0 ? 0 : static_cast<int>(s->received * 100 / s->total);
    m_progress->SetValue(std::min(percent, 100));
}

// info.word1 points to an object on the download thread's stack. The thread waits until this
// handler returns, even while NextStep starts the next file or EndUpdate shows its boxes.
void CUpdateDlg::OnDownFinished(DownloadEventInfo& info) {
    const auto& file = *reinterpret_cast<const DownloadedFile*>(info.word1);
    if (DownloadStatus* s = StatusOf(info.index)) {
        s->state = "Finished";
        // Both get the final length, so the bar reaches 100 even when no length was announced.
        s->received = s->total = info.word2;
        s->lastMs = NowMs();
        s->tempPath = file.tempPath;
    }
    ShowProgress(info.index);
    if (!IsActive())
        RequestUserAttention();
    std::string error;
    if (!SaveDownloadedFile(info.index, file, error)) {
        if (DownloadStatus* s = StatusOf(info.index))
            s->state = "Error";
        return FileFailed(info.index, error);
    }
    ++m_finished;
    NextStep();
}

// An entry without a hash skips the comparison; OnCheckVersion lets such a list pass only when
// plain HTTP is off. Otherwise the result is that of the stage's Accept.
bool CUpdateDlg::SaveDownloadedFile(int index, const DownloadedFile& file, std::string& error) {
    const UpdateListFile& f = m_list.files[static_cast<size_t>(index)];
    // The thread hashed what it wrote; the file is hashed again here, as it lies on the disk.
    if (!f.sha256.empty() && file.sha256 != f.sha256) {
        error = f.localPath + " does not match its hash in the update list";
        m_stage->Discard(file.tempPath);
        return false;
    }
    return m_stage->Accept(f.localPath, file.tempPath, f.sha256, error);
}

void CUpdateDlg::OnDownError(DownloadEventInfo& info) {
    // A download that failed before its time check has no status, but it still counts as failed
    // below.
    if (DownloadStatus* s = StatusOf(info.index)) {
        s->state = "Error";
        ShowProgress(info.index);
    }
    FileFailed(info.index, *reinterpret_cast<const std::string*>(info.word1));
}

void CUpdateDlg::FileFailed(int index, const std::string& reason) {
    ++m_failed;
    // Only the first reason is kept, for the closing box.
    if (m_failure.empty())
        m_failure = m_list.files[static_cast<size_t>(index)].localPath + ": " + reason;
    if (m_stage && !m_temps[static_cast<size_t>(index)].empty())
        m_stage->Discard(m_temps[static_cast<size_t>(index)]);
    NextStep();
}

void CUpdateDlg::NextStep() {
    // Files run strictly in order, so the count of finished files is also the next index: with 5
    // files and 2 finished, the label says 2 done and 3 left, and StartFile(2) takes the third.
    const int done = m_finished + m_failed;
    // One failed file fails the whole update: the rest would only be thrown away.
    if (done < m_fileCount && m_failed == 0) {
        m_fileText->SetLabel(wxString::Format(L"已经更新%d个文件,剩余%d个文件", done, m_fileCount - done));
        if (!m_fileUrls[static_cast<size_t>(done)].empty())
            StartFile(done);
        return;
    }
    EndUpdate();
}

void CUpdateDlg::EndUpdate() {
    if (m_ended)
        return;
    m_ended = true;
    std::string error;
    // Commit is tried only when no file failed. If Commit itself fails, the else branch finds
    // m_failure empty and takes the reason from error.
    if (m_failed == 0 && m_stage->Commit(error)) {
        m_fileText->SetLabel(wxString::Format(L"文件更新完毕,总共%d个文件更新成功！", m_finished));
        VkMessageBox(L"客户端已经更新完毕,需要重起客户端以验证最新版本!", L"更新完毕",
                     wxOK | wxICON_EXCLAMATION, this);
    } else {
        if (m_failure.empty())
            m_failure = error;
        m_stage->Abort();
        m_fileText->SetLabel(L"更新失败,原有版本保持不变");
        VkMessageBox(L"客户端更新失败,原有版本保持不变。\n" + FromUtf8(m_failure), L"更新失败",
                     wxOK | wxICON_EXCLAMATION, this);
    }
    std::string why;
    // The client is started after a failed update too. The two strings are joined as they are,
    // with no separator added.
    if (!StartProgram(m_folder + kClientProgramFile, why))
        VkMessageBox(L"无法启动客户端程序。\n" + FromUtf8(why), wxString(), wxOK | wxICON_EXCLAMATION, this);
    // wxID_OK means the update ran to its end, whether it succeeded or failed; a refusal ends with
    // wxID_CANCEL.
    VkEndDialog(*this, wxID_OK);
}
