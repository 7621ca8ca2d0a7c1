// Documents, views and their templates. A document is opened by its template, which makes the
// document, a child frame (a page of the main window's tabbed workspace) and the view inside it.
// Frames and views are windows owned by the workspace; documents are owned by their template and go
// when their last frame closes.
#pragma once
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

class CDocument;
class CView;
class CChildFrameBase;
class CMultiDocTemplate;
class wxWindow;

// What the templates need of the main window: a place for the child frames.
class CDocumentHost {
  public:
    virtual ~CDocumentHost() = default;
    virtual wxWindow* GetDocumentParent() = 0;                                         // parent of new frames
    virtual void AddDocumentFrame(CChildFrameBase* frame, const wxString& title) = 0;  // shows and activates
    virtual void RemoveDocumentFrame(CChildFrameBase* frame) = 0;  // takes the page out and destroys it
    virtual void ActivateDocumentFrame(CChildFrameBase* frame) = 0;
    virtual void SetDocumentFrameTitle(CChildFrameBase* frame, const wxString& title) = 0;
    // A frame is about to close: the host forgets what it kept about the frame.
    virtual void DocumentFrameClosing(CChildFrameBase* frame) = 0;
    // A view writes a text into a pane of the main window's status bar (nothing when it has none).
    virtual void SetStatusPaneText(int paneId, const wxString& text) { (void)paneId, (void)text; }
    // A view's context menu: a menu of the main window (its resource id and, for a menu bar, the
    // index of the sub-menu; -1 for a pop-up menu) at a screen point. Its commands go through the
    // main window's command routing, which hands a view's commands to the active view.
    virtual void TrackDocumentMenu(unsigned menuId, int subMenu, const wxPoint& screen) {
        (void)menuId, (void)subMenu, (void)screen;
    }
    // A file dropped on a document window opens as the application opens files; false when not.
    virtual bool OpenDroppedFile(const wxString& path) {
        (void)path;
        return false;
    }
};

class CDocument {
  public:
    virtual ~CDocument() = default;
    virtual bool OnNewDocument() { return true; }
    virtual bool OnOpenDocument(const wxString& path) = 0;

    const wxString& GetPathName() const { return m_path; }
    void SetPathName(const wxString& path);
    const wxString& GetTitle() const { return m_title; }
    void SetTitle(const wxString& title) { m_title = title; }
    CMultiDocTemplate* GetDocTemplate() const { return m_template; }

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return m_views; }
    // Tells every view but sender about a change, with a hint that says which.
    void UpdateAllViews(CView* sender, long hint);

  private:
    friend class CMultiDocTemplate;
    CMultiDocTemplate* m_template = nullptr;
    wxString m_path;
    wxString m_title;
    std::vector<CView*> m_views;
};

class CView {
  public:
    virtual ~CView();
    virtual void OnInitialUpdate() {}
    virtual void OnUpdate(CView* sender, long hint) { (void)sender, (void)hint; }
    CDocument* GetDocument() const { return m_document; }
    CChildFrameBase* GetParentFrame() const { return m_frame; }

  private:
    friend class CMultiDocTemplate;
    friend class CChildFrameBase;
    CDocument* m_document = nullptr;
    CChildFrameBase* m_frame = nullptr;
};

// A child frame: one page of the workspace holding one view window.
class CChildFrameBase : public wxPanel {
  public:
    CChildFrameBase();
    ~CChildFrameBase() override;
    virtual bool CreateFrame(wxWindow* parent);
    void SetView(CView* view, wxWindow* viewWindow);  // the view window fills the frame (PlaceView)
    CView* GetActiveView() const { return m_view; }
    // The view the user works in: the first view, or the pane of a split frame that had the focus last.
    virtual CView* GetFocusedView() const { return m_view; }
    CDocument* GetActiveDocument() const { return m_view ? m_view->GetDocument() : nullptr; }
    CDocumentHost* GetHost() const { return m_host; }

    // Closing the frame (the tab's close button, closing all pages): the frame's own bookkeeping in
    // OnCloseFrame, then the page goes. False when the frame refused to close.
    bool CloseFrame();
    virtual bool OnCloseFrame() { return true; }
    virtual void OnActivateFrame(bool active) { (void)active; }

  protected:
    // Puts the first view's window into the frame; the default fills the frame with it.
    virtual void PlaceView(wxWindow* viewWindow);
    // A further view of the frame's document, shown in the frame beside the first.
    void AttachView(CView* view);

  private:
    friend class CMultiDocTemplate;
    CView* m_view = nullptr;
    CMultiDocTemplate* m_template = nullptr;
    CDocumentHost* m_host = nullptr;
};

// Makes documents of one kind. The factories make the document, its frame, and the view inside a
// given frame (the view's window is a child of the frame).
class CMultiDocTemplate {
  public:
    struct Factories {
        std::function<std::unique_ptr<CDocument>()> document;
        std::function<CChildFrameBase*()> frame;
        std::function<std::pair<CView*, wxWindow*>(CChildFrameBase* frame)> view;
    };
    CMultiDocTemplate(unsigned resourceId, Factories factories);
    ~CMultiDocTemplate();

    unsigned GetResourceId() const { return m_resourceId; }
    void SetHost(CDocumentHost* host) { m_host = host; }
    CDocumentHost* GetHost() const { return m_host; }

    // Opens the file as a new document in a new frame (an empty path makes a new, empty document).
    // Answers the document, or nullptr when it could not be made or read.
    CDocument* OpenDocumentFile(const wxString& path);
    // Closes every frame of every document of this template.
    void CloseAllDocuments();
    std::vector<CDocument*> Documents() const;
    size_t DocumentCount() const { return m_documents.size(); }

  private:
    friend class CChildFrameBase;
    void FrameClosed(CChildFrameBase* frame);  // a frame of ours is being destroyed
    unsigned m_resourceId;
    Factories m_factories;
    CDocumentHost* m_host = nullptr;
    std::vector<std::unique_ptr<CDocument>> m_documents;
    std::vector<CChildFrameBase*> m_frames;
};

// A template whose document, frame and view are the given classes; the view class is a window
// constructed with its frame as parent.
template <class Doc, class Frame, class View>
std::unique_ptr<CMultiDocTemplate> MakeDocTemplate(unsigned resourceId) {
    CMultiDocTemplate::Factories f;
    f.document = [] { return std::make_unique<Doc>(); };
    f.frame = [] { return new Frame(); };
    f.view = [](CChildFrameBase* frame) {
        auto* v = new View(frame);
        return std::pair<CView*, wxWindow*>(v, v);
    };
    return std::make_unique<CMultiDocTemplate>(resourceId, std::move(f));
}
