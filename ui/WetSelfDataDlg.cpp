/*
 * Lets the user pick a time span as a unit and two counts of it back from now, and remembers the
 * choice in the profile. The constructor builds the controls, fills them from the saved values and
 * binds the events; a click on a unit button goes through OnUnit to ShowUnit, which rewrites the
 * unit words and the hint. Confirm reads both fields, has CheckCustomRange judge them, and writes
 * to the profile only when the range is accepted.
 */
#include "ui/WetSelfDataDlg.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kb/DocumentList.h"
#include "platform/core/Registry.h"
#include "platform/ui/MessageBox.h"

namespace {

struct UnitDef {
    int id;
    const wchar_t* button;
    const wchar_t* word;
    const wchar_t* hint;
};
// The row is the unit number less one: unit 3 is row 2, the month. The constructor, DefOf and
// UnitButton all count on this order.
const UnitDef kUnits[] = {
    {911, L"天(D)", L"天", L"提示：最大值73050,-1表示不限时间"},
    {1115, L"星期(W)", L"星期", L"提示：最大值10500,-1表示不限时间"},
    {1116, L"月(M)", L"月", L"提示：最大值2400,-1表示不限时间"},
    {1118, L"年(Y)", L"年", L"提示：最大值200,-1表示不限时间"},
};

// An unknown unit falls back to the day row, so a stored 7 shows as days. m_nUnit itself keeps the
// 7, and Confirm hands it to the check unless a button is clicked first.
const UnitDef& DefOf(int unit) {
    return kUnits[unit >= 2 && unit <= 4 ? unit - 1 : 0];
}

}  // namespace

CWetSelfDataDlg::CWetSelfDataDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, L"自定义时间过滤", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    const CProfile& profile = CProfile::Instance();
    m_nUnit = profile.GetInt(L"Settings", L"SelectItemIt", 1);

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, L"时间单位");
    for (int i = 0; i < 4; ++i) {
        m_pUnits[i] = new wxRadioButton(group->GetStaticBox(), kUnits[i].id, kUnits[i].button,
                                        wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        group->Add(m_pUnits[i], 0, wxALL, 4);
        m_pUnits[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { OnUnit(i + 1); });
    }
    top->Add(group, 0, wxEXPAND | wxALL, 6);
    top->Add(new wxStaticText(this, wxID_ANY, L"选择从当前时间起"), 0, wxLEFT | wxRIGHT, 6);
    auto* counts = new wxBoxSizer(wxHORIZONTAL);
    m_pFirst = new wxTextCtrl(this, 1132, std::to_wstring(profile.GetInt(L"Settings", L"BeginEditIt", -1)));
    m_pWord1 = new wxStaticText(this, 1136, L"天");
    m_pSecond = new wxTextCtrl(this, 1111, std::to_wstring(profile.GetInt(L"Settings", L"EndEditIt", -1)));
    m_pWord2 = new wxStaticText(this, 1137, L"天");
    counts->Add(m_pFirst, 1, wxALL, 4);
    counts->Add(m_pWord1, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    counts->Add(new wxStaticText(this, wxID_ANY, L"到"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    counts->Add(m_pSecond, 1, wxALL, 4);
    counts->Add(m_pWord2, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    top->Add(counts, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    top->Add(new wxStaticText(this, wxID_ANY, L"之间的所有知识库项"), 0, wxLEFT | wxRIGHT, 6);
    m_pHint = new wxStaticText(this, 1158, L"设为-1均表示不受时间限制");
    top->Add(m_pHint, 0, wxALL, 6);
    auto* ok = new wxButton(this, wxID_OK, L"确定");
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 6);
    SetSizerAndFit(top);
    // The handler does not skip the event, so wxDialog's own OK handling does not run and a
    // refused range leaves the dialog open.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Confirm(); });
    SetEscapeId(wxID_CANCEL);
    ShowUnit();
    // The address difference is the row index. SetValue sends no radio event, which is why
    // ShowUnit is called directly above.
    m_pUnits[&DefOf(m_nUnit) - kUnits]->SetValue(true);
}

wxRadioButton* CWetSelfDataDlg::UnitButton(int unit) const {
    return unit >= 1 && unit <= 4 ? m_pUnits[unit - 1] : nullptr;
}

void CWetSelfDataDlg::ShowUnit() {
    const UnitDef& def = DefOf(m_nUnit);
    m_pWord1->SetLabel(def.word);
    m_pWord2->SetLabel(def.word);
    m_pHint->SetLabel(def.hint);
}

void CWetSelfDataDlg::OnUnit(int unit) {
    m_nUnit = unit;
    ShowUnit();
}

bool CWetSelfDataDlg::Confirm() {
    int begin = -1, end = -1;
    const CustomRangeCheck check =
        CheckCustomRange(m_nUnit, ParseCount(m_pFirst->GetValue().ToStdWstring()),
                         ParseCount(m_pSecond->GetValue().ToStdWstring()), begin, end);
    if (check == CustomRangeCheck::BadUnit) {
        VkMessageBox(L"选择有错!", L"提示", wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    if (check == CustomRangeCheck::OutOfRange) {
        VkMessageBox(L"请输入合理的时间范围!", L"提示", wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    CProfile& profile = CProfile::Instance();
    profile.WriteInt(L"Settings", L"SelectItemIt", m_nUnit);
    profile.WriteInt(L"Settings", L"BeginEditIt", begin);
    profile.WriteInt(L"Settings", L"EndEditIt", end);
    // EndModal is valid only inside a modal loop; shown otherwise, the dialog just records the
    // result.
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        SetReturnCode(wxID_OK);
    }
    return true;
}
