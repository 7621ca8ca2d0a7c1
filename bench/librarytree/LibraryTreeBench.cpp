// The library tree pane with a large library: the full build of 10,000 items in three levels from
// the item table, and 1,000 items inserted one at a time as the library service announces them,
// each beside a plain wxTreeCtrl doing the same appends with the same labels (the floor). Needs a
// display (run it under xvfb-run).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/treectrl.h>
#include <wx/wupdlock.h>

#include <cstdio>
#include <vector>

#include "kb/KbSession.h"
#include "ui/LibraryTreeRules.h"
#include "ui/NetResourceViewPane.h"

namespace {

wxFrame* g_frame = nullptr;

std::wstring Two(int n) {
    wchar_t t[4];
    std::swprintf(t, 4, L"%02d", n);
    return t;
}

// 16 first-level items, each with 16 second-level items of 38 third-level items: 10,000 in tree order.
std::vector<LibraryItemRecord> Library() {
    std::vector<LibraryItemRecord> items;
    for (int a = 1; a <= 16; ++a) {
        for (int b = 0; b <= 16; ++b) {
            for (int c = 0; c <= (b == 0 ? 0 : 38); ++c) {
                LibraryItemRecord r;
                r.itemCode = Two(a) + Two(b) + Two(c);
                r.name = L"知识库项" + r.itemCode;
                r.sortKey = static_cast<std::uint32_t>(c);
                r.rightLevel = 15;
                items.push_back(r);
            }
        }
    }
    return items;
}

// 1,000 third-level items announced later: four more below each of 250 second-level items.
std::vector<std::pair<std::wstring, std::wstring>> Announced() {
    std::vector<std::pair<std::wstring, std::wstring>> out;  // (code, parent)
    for (int a = 1; a <= 16 && out.size() < 1000; ++a)
        for (int b = 1; b <= 16 && out.size() < 1000; ++b)
            for (int c = 39; c <= 42; ++c)
                out.emplace_back(Two(a) + Two(b) + Two(c), Two(a) + Two(b) + L"00");
    return out;
}

class Quiet : public CSessionViews, public CSessionPrompts {
  public:
    bool ShowMessageBox(const std::wstring&, const std::wstring&, KbBox) override { return false; }
};

struct Fixture {
    Quiet quiet;
    CLibraryViews views;
    CKbSession session{quiet, quiet, views};
    CNetResourceViewPane* pane = new CNetResourceViewPane();
    // Library right 1 (per-item rights) looks every right level up in the table, the slowest case;
    // 15 needs no lookup.
    explicit Fixture(int libraryRight) {
        pane->CreatePane(g_frame);
        pane->SetSize(300, 800);
        session.Library().m_nLibraryRight = libraryRight;
        for (const LibraryItemRecord& r : Library()) session.Library().m_libraryItems.Append(r);
        pane->AttachSession(&session.Library(), &session.User());
    }
    ~Fixture() { pane->Destroy(); }
};

// The plain control's fill of the same labels; answers the second-level nodes in order.
std::vector<wxTreeItemId> PlainFill(wxTreeCtrl* tree, const std::vector<LibraryItemRecord>& items) {
    const wxTreeItemId root = tree->GetRootItem();
    tree->DeleteChildren(root);
    std::vector<wxTreeItemId> seconds;
    wxTreeItemId first;
    for (const LibraryItemRecord& r : items) {
        const int level = librarytree::NodeLevelOfCode(r.itemCode);
        const wxString label = librarytree::MakeItemLabel(r.name, r.itemCode);
        if (level == 0)
            first = tree->AppendItem(root, label);
        else if (level == 1)
            seconds.push_back(tree->AppendItem(first, label));
        else
            tree->AppendItem(seconds.back(), label);
    }
    return seconds;
}

wxTreeCtrl* PlainTree() {
    auto* tree = new wxTreeCtrl(g_frame, wxID_ANY, wxDefaultPosition, wxSize(300, 800),
                                wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT);
    tree->AddRoot(wxString());
    return tree;
}

void PaneBuild(benchmark::State& state) {
    Fixture f(1);
    const std::vector<LibraryItemRecord> items = Library();
    for (auto _ : state) {
        f.pane->BuildTree(items);
        benchmark::DoNotOptimize(f.pane->Tree()->GetCount());
    }
    state.counters["items"] = static_cast<double>(items.size());
}

void PlainBuild(benchmark::State& state) {
    wxTreeCtrl* tree = PlainTree();
    const std::vector<LibraryItemRecord> items = Library();
    for (auto _ : state) {
        wxWindowUpdateLocker freeze(tree);
        PlainFill(tree, items);
        benchmark::DoNotOptimize(tree->GetCount());
    }
    tree->Destroy();
}

void PaneInsert(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    const std::vector<LibraryItemRecord> items = Library();
    const auto announced = Announced();
    CLibraryItemTable& table = f.session.Library().m_libraryItems;
    for (auto _ : state) {
        state.PauseTiming();
        table.Items().resize(items.size());
        f.pane->BuildTree(items);
        state.ResumeTiming();
        // As the session announces each one: into the table, then into the tree.
        for (const auto& [code, parent] : announced) {
            LibraryItemRecord r;
            r.itemCode = code;
            r.name = L"新项";
            r.rightLevel = 8;
            table.Append(r);
            f.pane->InsertTreeItem(code, parent, r.name);
        }
        benchmark::DoNotOptimize(f.pane->Tree()->GetCount());
    }
}

void PlainInsert(benchmark::State& state) {
    wxTreeCtrl* tree = PlainTree();
    const std::vector<LibraryItemRecord> items = Library();
    const auto announced = Announced();
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<wxTreeItemId> seconds = PlainFill(tree, items);  // the parents, known beforehand
        state.ResumeTiming();
        for (std::size_t i = 0; i < announced.size(); ++i)
            tree->AppendItem(seconds[i / 4], librarytree::MakeItemLabel(L"新项", announced[i].first));
        benchmark::DoNotOptimize(tree->GetCount());
    }
    tree->Destroy();
}

BENCHMARK(PaneBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(PaneInsert)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInsert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv))
        return 1;
    g_frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(400, 900));
    g_frame->Show();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_frame->Destroy();
    wxEntryCleanup();
    return 0;
}
