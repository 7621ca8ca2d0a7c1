/*
 * Moves rich text between an RTF file and an editable control. Opening a document only checks and
 * records the path; the view's initial update then reads the bytes, parses them into an
 * RtfDocument and replays that into the control. Saving runs the other way, from the control's
 * buffer to an RtfDocument, to RTF text and then to the target file. The load error joins the two
 * directions: while it holds a reason, the view refuses to save.
 */
#include "views/RichEditControlView.h"

#include <fcntl.h>
#include <unistd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/richtext/richtextbuffer.h>

#include <cstdio>

#include "platform/core/TextUtil.h"
#include "views/EditCommands.h"

namespace {

// Reads the file in blocks of up to 65536 bytes. The limit bounds how much is held rather than
// being reported: with a limit of 100000, two full blocks give 131072 bytes, reading stops and the
// result is still true.
bool ReadNoFollow(const wxString& path, std::string& out, size_t limit) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in
    // parent directories are still followed.
    const int fd = ::open(path.utf8_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > limit)
            break;
    }
    ::close(fd);
    // Here n is 0 at end of file, positive after stopping at the limit and -1 after a read error,
    // so only the error gives false.
    return n >= 0;
}

// Takes the colour as 0xRRGGBB, so 0xFF8000 becomes red 255, green 128, blue 0.
wxColour ToColour(std::uint32_t rgb) {
    return wxColour((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
}

}  // namespace

bool CRichEditControlDoc::OnOpenDocument(const wxString& path) {
    if (!wxFileName::FileExists(path))
        return false;
    // Both paths start out equal; SetSavePath can later redirect saving without changing where the
    // content is loaded from.
    m_loadedFrom = path;
    m_strSavePath = path;
    return true;
}

// Returns from inside the loop at the first rich-text view, so further views are not consulted. An
// empty save path or no such view gives false.
bool CRichEditControlDoc::DoSave() {
    for (CView* view : Views())
        if (auto* rich = dynamic_cast<CRichEditControlView*>(view))
            return !m_strSavePath.empty() && rich->SaveRtfFile(m_strSavePath);
    return false;
}

CRichEditControlView::CRichEditControlView(wxWindow* parent)
    : wxRichTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                     wxRE_MULTILINE | wxBORDER_NONE),
      m_find(this, {[this](const wxString& t, int flags) { return FindNext(t, flags); },
                    [this] { return GetStringSelection(); },
                    [this](const wxString& r) {
                        // The selection is the match being replaced; it has to go first so that
                        // the new text lands at its position.
                        DeleteSelection();
                        WriteText(r);
                    },
                    [this](const wxString& t, const wxString& r, int flags) { ReplaceAll(t, r, flags); },
                    [this] { return IsEditable(); }}) {
    Bind(wxEVT_MENU, &CRichEditControlView::OnSave, this, ID_SAVE);
    Bind(wxEVT_MENU, &CRichEditControlView::OnSaveAs, this, ID_SAVE_AS);
    BindCommands();
}

CRichEditControlView::~CRichEditControlView() = default;

void CRichEditControlView::OnInitialUpdate() {
    auto* doc = static_cast<CRichEditControlDoc*>(GetDocument());
    if (doc && !doc->GetPath().empty())
        LoadRtfFile(doc->GetPath(), &m_strLoadError);
    // Filling the control counts as editing it, so the modified flag is cleared to let a fresh
    // document start unmodified.
    DiscardEdits();
}

bool CRichEditControlView::LoadRtfFile(const wxString& path, wxString* error) {
    std::string bytes;
    RtfDocument document;
    std::wstring why;
    if (!ReadNoFollow(path, bytes, RtfLimits().maxInputBytes)) {
        why = L"无法读取描述文件";
    } else if (ReadRtf(bytes, document, &why)) {
        ImportDocument(document);
        return true;
    }
    // The file stays as it is; the view says why it shows nothing and is not editable.
    Clear();
    WriteText(wxString(why));
    SetEditable(false);
    if (error)
        *error = why;
    return false;
}

// Replaces the whole content by replaying the document through the control's style stack. Each
// Begin call needs its matching End, in reverse order, or the formatting would leak into the
// following paragraphs.
void CRichEditControlView::ImportDocument(const RtfDocument& document) {
    Freeze();
    Clear();
    // Keeps the import out of the undo history, so that undo cannot take the loaded text apart.
    BeginSuppressUndo();
    for (size_t p = 0; p < document.paragraphs.size(); ++p) {
        const RtfParagraph& paragraph = document.paragraphs[p];
        // A cleared buffer already has one paragraph, so three paragraphs need only two line
        // breaks.
        if (p)
            Newline();
        wxTextAttrAlignment alignment = wxTEXT_ALIGNMENT_LEFT;
        switch (paragraph.alignment) {
            case RtfAlignment::Left:
                break;
            case RtfAlignment::Centre:
                alignment = wxTEXT_ALIGNMENT_CENTRE;
                break;
            case RtfAlignment::Right:
                alignment = wxTEXT_ALIGNMENT_RIGHT;
                break;
            case RtfAlignment::Justify:
                alignment = wxTEXT_ALIGNMENT_JUSTIFIED;
                break;
        }
        BeginAlignment(alignment);
        // The indents are in tenths of a millimetre: 10 mm for the bullet and 6 mm more for the
        // text.
        if (paragraph.bullet)
            BeginStandardBullet(wxT("standard/circle"), 100, 60);
        for (const RtfRun& run : paragraph.runs) {
            if (run.IsPicture()) {
                wxMemoryInputStream in(run.picture.data.data(), run.picture.data.size());
                wxImage image;
                // A picture that cannot be decoded is left out, and the import goes on with the
                // next run.
                if (image.LoadFile(in, run.picture.kind == "png" ? wxBITMAP_TYPE_PNG : wxBITMAP_TYPE_JPEG))
                    WriteImage(image, run.picture.kind == "png" ? wxBITMAP_TYPE_PNG : wxBITMAP_TYPE_JPEG);
                continue;
            }
            wxRichTextAttr attr;
            const RtfCharFormat& f = run.format;
            attr.SetFontWeight(f.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
            attr.SetFontStyle(f.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
            attr.SetFontUnderlined(f.underline);
            // Sizes arrive in half points: 24 gives 12 points, 21 gives 10, and 0 or 1 is raised
            // to 1.
            attr.SetFontPointSize(std::max(1, f.halfPoints / 2));
            if (!f.font.empty())
                attr.SetFontFaceName(f.font);
            // An automatic colour sets no text colour attribute, rather than fixing a concrete
            // colour on the run.
            if (f.colour != kRtfAutoColour)
                attr.SetTextColour(ToColour(f.colour));
            BeginStyle(attr);
            WriteText(wxString(run.text));
            EndStyle();
        }
        if (paragraph.bullet)
            EndStandardBullet();
        EndAlignment();
    }
    EndSuppressUndo();
    SetInsertionPoint(0);
    Thaw();
}

// Walks the buffer's paragraphs and their children, copying text and picture data so the result
// does not depend on the control afterwards. Objects of other kinds are left out.
RtfDocument CRichEditControlView::ExportDocument() const {
    RtfDocument document;
    const wxRichTextParagraphLayoutBox& box = GetBuffer();
    for (wxRichTextObjectList::compatibility_iterator node = box.GetChildren().GetFirst(); node;
         node = node->GetNext()) {
        auto* para = wxDynamicCast(node->GetData(), wxRichTextParagraph);
        if (!para)
            continue;
        RtfParagraph out;
        const wxRichTextAttr& pattr = para->GetAttributes();
        switch (pattr.GetAlignment()) {
            case wxTEXT_ALIGNMENT_CENTRE:
                out.alignment = RtfAlignment::Centre;
                break;
            case wxTEXT_ALIGNMENT_RIGHT:
                out.alignment = RtfAlignment::Right;
                break;
            case wxTEXT_ALIGNMENT_JUSTIFIED:
                out.alignment = RtfAlignment::Justify;
                break;
            default:
                out.alignment = RtfAlignment::Left;
                break;
        }
        // Any bullet style counts, numbering included, and ImportDocument shows them all as a
        // circle.
        out.bullet = pattr.HasBulletStyle() && pattr.GetBulletStyle() != wxTEXT_ATTR_BULLET_STYLE_NONE;
        for (wxRichTextObjectList::compatibility_iterator child = para->GetChildren().GetFirst(); child;
             child = child->GetNext()) {
            RtfRun run;
            if (auto* text = wxDynamicCast(child->GetData(), wxRichTextPlainText)) {
                // An empty text object adds no run, so a blank line becomes a paragraph without
                // runs.
                if (text->GetText().empty())
                    continue;
                run.text = text->GetText().ToStdWstring();
                const wxRichTextAttr& a = text->GetAttributes();
                RtfCharFormat& f = run.format;
                f.bold = a.HasFontWeight() && a.GetFontWeight() >= wxFONTWEIGHT_BOLD;
                f.italic = a.HasFontItalic() && a.GetFontStyle() == wxFONTSTYLE_ITALIC;
                f.underline = a.HasFontUnderlined() && a.GetFontUnderlined();
                // Attributes that are not set on the text leave the format's defaults in place. A
                // set size is doubled into half points, so 12 points become 24.
                if (a.HasFontPointSize())
                    f.halfPoints = a.GetFontSize() * 2;
                if (a.HasFontFaceName())
                    f.font = a.GetFontFaceName().ToStdWstring();
                if (a.HasTextColour() && a.GetTextColour().IsOk()) {
                    const wxColour c = a.GetTextColour();
                    // Packs the channels the way ToColour unpacks them: 255, 128, 0 becomes
                    // 0xFF8000.
                    f.colour = (static_cast<std::uint32_t>(c.Red()) << 16) | (c.Green() << 8) | c.Blue();
                }
                // Joins neighbouring text of equal format: bold "ab" followed by bold "cd" is
                // written as one run "abcd". A picture in between keeps them apart.
                if (!out.runs.empty() && !out.runs.back().IsPicture() && out.runs.back().format == f) {
                    out.runs.back().text += run.text;
                    continue;
                }
            } else if (auto* image = wxDynamicCast(child->GetData(), wxRichTextImage)) {
                wxRichTextImageBlock& block = image->GetImageBlock();
                const bool png = block.GetImageType() == wxBITMAP_TYPE_PNG;
                // Only PNG and JPEG blocks are exported, the two kinds ImportDocument
                // distinguishes; their stored bytes are taken without encoding them again.
                if (!png && block.GetImageType() != wxBITMAP_TYPE_JPEG)
                    continue;
                run.picture.kind = png ? "png" : "jpeg";
                const unsigned char* data = block.GetData();
                run.picture.data.assign(data, data + block.GetDataSize());
            } else {
                continue;
            }
            out.runs.push_back(std::move(run));
        }
        document.paragraphs.push_back(std::move(out));
    }
    return document;
}

bool CRichEditControlView::SaveRtfFile(const wxString& path) {
    if (!m_strLoadError.empty())
        return false;  // a file we could not read is never overwritten with what we show instead
    if (!WriteFileReplacing(path, WriteRtf(ExportDocument())))
        return false;
    // Reached only after a successful write, so a failed save leaves the edits marked as unsaved.
    DiscardEdits();
    return true;
}

// Refuses an empty path and the document's own save path. The comparison goes through wxFileName,
// so a different spelling of the same path, such as a relative one, is caught too.
bool CRichEditControlView::ExportCopy(const wxString& path) {
    auto* doc = static_cast<CRichEditControlDoc*>(GetDocument());
    if (path.empty() || (doc && wxFileName(path).SameAs(wxFileName(doc->GetSavePath()))))
        return false;
    // Must be read before saving, because SaveRtfFile clears the modified flag on success.
    const bool modified = IsModified();
    const bool ok = SaveRtfFile(path);
    if (modified)
        MarkDirty();  // the cached file still lacks the edits
    return ok;
}

void CRichEditControlView::OnSave(wxCommandEvent&) {
    wxBusyCursor wait;
    if (auto* doc = static_cast<CRichEditControlDoc*>(GetDocument()))
        doc->DoSave();
}

void CRichEditControlView::OnSaveAs(wxCommandEvent&) {
    wxFileDialog dlg(this, wxString(), wxString(), wxString(), "*.rtf", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dlg.ShowModal() == wxID_OK)
        ExportCopy(dlg.GetPath());
}

// Pairs this view with CRichEditControlDoc, which the view's static casts of GetDocument rely on.
std::unique_ptr<CMultiDocTemplate> MakeRichTextTemplate(unsigned resourceId) {
    return MakeDocTemplate<CRichEditControlDoc, CChildFrame, CRichEditControlView>(resourceId);
}
