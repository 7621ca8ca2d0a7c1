/*
 * Builds a document, its frame and its view from three factories, links them and hands the frame
 * to the host. The template owns the documents, while views, frames and documents refer to each
 * other by plain pointers, so the order of linking and unlinking matters. Closing runs the other
 * way: CloseFrame leads to the frame's destructor, which calls FrameClosed, and that releases the
 * document once no view is left on it.
 */
#include "views/DocTemplate.h"

#include <wx/filename.h>
#include <wx/sizer.h>

#include <algorithm>

void CDocument::SetPathName(const wxString& path) {
    m_path = path;
    // The title is the file name with its extension: "/data/report.txt" gives "report.txt".
    m_title = wxFileName(path).GetFullName();
}

void CDocument::AddView(CView* view) {
    m_views.push_back(view);
}

void CDocument::RemoveView(CView* view) {
    std::erase(m_views, view);
}

void CDocument::UpdateAllViews(CView* sender, long hint) {
    // Walks a copy, so an OnUpdate that changes the view list does not upset the loop. A null
    // sender means every view is told.
    for (CView* v : std::vector<CView*>(m_views))
        if (v != sender)
            v->OnUpdate(sender, hint);
}

CView::~CView() {
    if (m_document)
        m_document->RemoveView(this);
}

CChildFrameBase::CChildFrameBase() = default;

CChildFrameBase::~CChildFrameBase() {
    if (m_template)
        m_template->FrameClosed(this);
}

bool CChildFrameBase::CreateFrame(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    // PlaceView adds to this sizer, so a frame must be created before it is given a view.
    SetSizer(new wxBoxSizer(wxVERTICAL));
    return true;
}

void CChildFrameBase::SetView(CView* view, wxWindow* viewWindow) {
    m_view = view;
    view->m_frame = this;
    PlaceView(viewWindow);
}

void CChildFrameBase::PlaceView(wxWindow* viewWindow) {
    GetSizer()->Add(viewWindow, 1, wxEXPAND);
    Layout();
}

// Joins a further view to the frame's active document. Unlike SetView it leaves m_view as it is
// and places no window.
void CChildFrameBase::AttachView(CView* view) {
    CDocument* doc = GetActiveDocument();
    view->m_frame = this;
    view->m_document = doc;
    if (doc)
        doc->AddView(view);
}

bool CChildFrameBase::CloseFrame() {
    if (!OnCloseFrame())
        return false;
    // The host is told first, while the frame is still whole. After RemoveDocumentFrame no member
    // may be touched.
    if (m_host) {
        m_host->DocumentFrameClosing(this);
        m_host->RemoveDocumentFrame(this);  // destroys us
    } else {
        Destroy();
    }
    return true;
}

CMultiDocTemplate::CMultiDocTemplate(unsigned resourceId, Factories factories)
    : m_resourceId(resourceId), m_factories(std::move(factories)) {}

CMultiDocTemplate::~CMultiDocTemplate() {
    // Frames still open outlive us as windows; they must not call back.
    for (CChildFrameBase* f : m_frames) f->m_template = nullptr;
}

CDocument* CMultiDocTemplate::OpenDocumentFile(const wxString& path) {
    if (!m_host || !m_factories.document || !m_factories.frame || !m_factories.view)
        return nullptr;
    std::unique_ptr<CDocument> doc = m_factories.document();
    if (!doc)
        return nullptr;
    // Set before the document is filled, so that OnNewDocument and OnOpenDocument can already
    // reach the template.
    doc->m_template = this;
    if (path.empty()) {
        if (!doc->OnNewDocument())
            return nullptr;
        if (doc->GetTitle().empty())
            doc->SetTitle("Untitled");
    } else {
        if (!doc->OnOpenDocument(path))
            return nullptr;
        doc->SetPathName(path);
    }
    CChildFrameBase* frame = m_factories.frame();
    if (!frame || !frame->CreateFrame(m_host->GetDocumentParent())) {
        // No window exists yet, so a plain delete is enough; once created, as below, the frame
        // must go through Destroy.
        delete frame;
        return nullptr;
    }
    auto [view, window] = m_factories.view(frame);
    if (!view || !window) {
        frame->Destroy();
        return nullptr;
    }
    // Links go in only after every step that can fail. Until m_template is set, a frame being
    // destroyed does not call FrameClosed.
    view->m_document = doc.get();
    doc->AddView(view);
    frame->SetView(view, window);
    frame->m_template = this;
    frame->m_host = m_host;
    m_frames.push_back(frame);
    CDocument* result = doc.get();
    m_documents.push_back(std::move(doc));
    // Runs when document, view and frame know each other, and before the host receives the frame.
    view->OnInitialUpdate();
    m_host->AddDocumentFrame(frame, result->GetTitle());
    return result;
}

void CMultiDocTemplate::CloseAllDocuments() {
    // Walks a copy because closing a frame can erase it from m_frames. A frame that refuses to
    // close stays open, and the loop goes on.
    for (CChildFrameBase* f : std::vector<CChildFrameBase*>(m_frames)) f->CloseFrame();
}

std::vector<CDocument*> CMultiDocTemplate::Documents() const {
    std::vector<CDocument*> docs;
    for (auto& d : m_documents) docs.push_back(d.get());
    return docs;
}

void CMultiDocTemplate::FrameClosed(CChildFrameBase* frame) {
    std::erase(m_frames, frame);
    CView* view = frame->m_view;
    if (!view)
        return;
    CDocument* doc = view->GetDocument();
    // Every view of the frame leaves the document (a split frame holds more than one).
    if (doc)
        for (CView* v : std::vector<CView*>(doc->Views()))
            if (v->m_frame == frame) {
                // Clearing m_document keeps the view's own destructor from calling a document that
                // may be deleted below.
                doc->RemoveView(v);
                v->m_document = nullptr;
            }
    frame->m_view = nullptr;
    // A document shown in another frame still has views and stays; with the last one gone, erasing
    // its unique_ptr deletes it.
    if (doc && doc->Views().empty())
        std::erase_if(m_documents, [doc](const std::unique_ptr<CDocument>& d) { return d.get() == doc; });
}
