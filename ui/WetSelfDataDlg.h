// The custom time filter dialog: a unit (day, week, month, year) and two counts of it back from now,
// kept in the profile ("SelectItemIt", "BeginEditIt", "EndEditIt" in section "Settings").
#pragma once
#include <wx/dialog.h>

class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class CWetSelfDataDlg : public wxDialog {
  public:
    explicit CWetSelfDataDlg(wxWindow* parent);
    int Unit() const { return m_nUnit; }
    wxRadioButton* UnitButton(int unit) const;  // 1 to 4
    wxTextCtrl* FirstCount() const { return m_pFirst; }
    wxTextCtrl* SecondCount() const { return m_pSecond; }
    wxStaticText* Hint() const { return m_pHint; }
    wxStaticText* UnitWord() const { return m_pWord1; }
    // Confirms as the OK button does; false when the dialog stays open.
    bool Confirm();

  private:
    void ShowUnit();
    void OnUnit(int unit);

    int m_nUnit = 1;
    wxRadioButton* m_pUnits[4] = {};
    wxTextCtrl* m_pFirst = nullptr;
    wxTextCtrl* m_pSecond = nullptr;
    wxStaticText* m_pWord1 = nullptr;
    wxStaticText* m_pWord2 = nullptr;
    wxStaticText* m_pHint = nullptr;
};
