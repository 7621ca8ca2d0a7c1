// Filling the document list's rows with a page of 100 and with 10,000 documents, and finding a row
// again by its column texts in a list of 10,000.
#include <benchmark/benchmark.h>

#include "kb/DocumentList.h"

namespace {

// Makes distinct documents from i: the id, the title and the last path part vary, the other texts
// are the same in every record.
DocumentRecord Record(int i) {
    const std::wstring id = std::to_wstring(900000 + i);
    return {id,
            L"资料" + std::to_wstring(i),
            L"库\\类目\\子类\\专题",
            L"010203",
            L"1",
            L"",
            L"01\\02\\03\\" + id + L"\\",
            L"2026-01-01 08:00:00",
            L"2026-01-01 08:00:00",
            L"1001",
            L"1001",
            L"0",
            L"30",
            L"/cache/kb/",
            L"0"};
}

void FillRows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<DocumentRecord> records;
    // The records are built before timing starts, so the loop measures the model and the row
    // images, not the string building.
    for (int i = 0; i < n; ++i) records.push_back(Record(i));
    for (auto _ : state) {
        CDocumentListModel model;
        for (const DocumentRecord& r : records) {
            model.Append(r, DocumentRowImage(r.status, true, false, r.lockFlag));
        }
        // Keeps the compiler from discarding the filled model as unused.
        benchmark::DoNotOptimize(model.Count());
    }
    // Reports the rate per document, which makes the runs with 100 and 10,000 comparable.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FillRows)->Arg(100)->Arg(10000);

void FindRow(benchmark::State& state) {
    CDocumentListModel model;
    for (int i = 0; i < 10000; ++i) model.Append(Record(i), 0);
    // Looks for 909999, the row added last. All rows contain the text 30, so the id alone singles
    // it out.
    const std::wstring last = std::to_wstring(900000 + 9999);
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.Find(last, L"30"));
    }
}
BENCHMARK(FindRow);

}  // namespace

BENCHMARK_MAIN();
