// What both halves of a knowledge-base session share with their owner: where they show and ask,
// where they post the steps they defer, and where their sockets' read notifications come from.
#pragma once
#include <functional>

#include "kb/SessionViews.h"
#include "platform/core/SocketReadWatch.h"
#include "platform/core/WindowMessage.h"

struct KbSessionContext {
    CSessionViews* views = nullptr;
    CSessionPrompts* prompts = nullptr;
    MessageTarget* target = nullptr;  // gets the session's posted messages; none drops them
    SocketReadWatchFactory watches;   // none: the owner calls the sockets' OnReceive itself
    // Run while a connection is being made (the GUI keeps its windows painted); may be none.
    std::function<void()> whileConnecting;

    CSessionViews& Views() const;
    // Asks through the prompts; without prompts nothing is shown and the answer is No.
    bool Ask(const std::wstring& text, const std::wstring& caption, KbBox kind) const;
    // Shows an error box ("错误", OK).
    void Error(const std::wstring& text) const { Ask(text, L"错误", KbBox::Error); }
    bool Post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
};

// How long a connect to the knowledge-base server may take: profile Settings "ConnectTimeout" in
// seconds (1 to 120, default 10), in milliseconds.
int KbConnectTimeoutMs();

// The message by which a session has its retired sockets deleted once their notification is over.
UINT KbRetiredSocketsMessageId();
