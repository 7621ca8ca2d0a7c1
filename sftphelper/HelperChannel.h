// The helper's side of the channel to the engine: it takes the engine's messages out of the
// engine-to-helper block and writes its own into the helper-to-engine block, each handed over by the
// pair of events the engine made. The objects arrive as inherited descriptors named on the command
// line; a hang-up of the liveness descriptor means the engine is gone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/IpcObjects.h"
#include "transfer/engine/SFtpProtocol.h"

struct ChannelMessage {
    std::uint32_t id = 0;
    std::vector<unsigned char> payload;
    // Overwrites the payload (passwords and answers stay in memory no longer than needed).
    void Wipe();
};

class HelperChannel {
  public:
    // Takes the seven objects from the command line's numbers; false when any is missing or wrong.
    bool Attach(int argc, char** argv);
    // Tells the engine the helper can take its first message.
    bool SignalReady() { return m_helperReady.Set(); }

    // Waits at most timeoutMs (-1 without limit) for the engine's next message. False on time-out or
    // when the engine is gone (Gone() then says which).
    bool Receive(ChannelMessage& out, int timeoutMs);
    bool Gone() const { return m_gone; }

    // Hands one message to the engine; false when the engine does not free its block in time.
    bool Send(std::uint32_t id, const void* payload, int length);
    bool SendText(std::uint32_t id, const std::string& text);

  private:
    SharedBlock m_toEngine;
    ManualEvent m_toEngineReady;
    ManualEvent m_toEngineFree;
    SharedBlock m_fromEngine;
    ManualEvent m_fromEngineReady;
    ManualEvent m_helperReady;
    UniqueFd m_engineAlive;
    bool m_gone = false;
};
