// CTransferPromptQueue: shows the engines' questions to the user one at a time, oldest first, and
// answers at once what this run's earlier answers or the trusted-certificate file already settle.
// The dialogs run from the event loop, never inside the engine's reply handling: HandleEngineRequest
// only queues. Each question keeps a weak reference to the engine that asked, so an answer for an
// engine that is gone frees the question instead of reaching a newer object at the same address.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transfer/engine/AsyncRequestData.h"

class CTransferApi;

class CTransferPromptQueue {
  public:
    // Engine kinds: the main window's engine, or one of the transfer queue's.
    enum : int { ENGINE_MAIN = 0, ENGINE_QUEUE = 1 };

    // A question waiting to be shown.
    struct Entry {
        std::unique_ptr<CAsyncRequestData> request;
        std::weak_ptr<CTransferApi> api;
        int engineKind = ENGINE_MAIN;
    };

    // Takes the question over in every case; a question without an engine is freed unanswered.
    static void HandleEngineRequest(std::unique_ptr<CAsyncRequestData> request, CTransferApi* api,
                                    int engineKind);
    // Hands an answer back when the engine still exists and is sound; frees the record otherwise.
    static bool SendAnswer(int answer, const std::weak_ptr<CTransferApi>& api,
                           std::unique_ptr<CAsyncRequestData> request);
    // Answers the entry from this run's answers or the trusted-certificate file; true when it did.
    static bool AnswerFromMemory(Entry& entry);

    // Shows every waiting question now (the event loop runs this after HandleEngineRequest).
    static void ShowPending();
    static size_t PendingCount();
    static bool IsBusy();

    // This run's answers, for tests that start a new run.
    static void ForgetRunAnswers();
    // Sees every answer just before it goes back to its engine (null: none). For tests.
    using AnswerObserver = std::function<void(const CAsyncRequestData& request, int answer)>;
    static void SetAnswerObserver(AnswerObserver observer);

  private:
    static void Show(Entry& entry);
};
