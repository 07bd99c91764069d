// What the speech service sends over the stream is outside input: any frames, in any order,
// mixed with the user's audio, the stop, time passing and a broken connection. The session must
// not crash, must hand the owner only UTF-8 text, and must complete a finished stream once.
#include "FuzzCheck.h"
#include "client/StreamingSession.h"
#include "config/Utf8Text.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimSerialQueueFactory.h"
#include "platform/sim/SimWebSocketConnector.h"
#include "platform/sim/VirtualClock.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    auto clock = std::make_shared<sim::VirtualClock>();
    auto sockets = std::make_shared<sim::SimWebSocketConnector>(clock);
    const StreamingContext context{sockets, std::make_shared<sim::SimSerialQueueFactory>(clock),
                                   std::make_shared<sim::SimMainQueue>(clock), clock};
    auto session = StreamingSession::create(context, "kv_fuzz", input.ConsumeBool());
    FUZZ_CHECK(session);
    session->onText = [](const std::string& text) { FUZZ_CHECK(Utf8Text::isValid(text)); };
    auto task = sockets->lastTask();
    FUZZ_CHECK(task);
    clock->runDue();

    bool finished = false;
    int completions = 0;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
        case 1: // most of the input goes into text frames
            task->pushText(input.ConsumeRandomLengthString(1024));
            break;
        case 2:
            task->pushBinary(input.ConsumeRandomLengthString(256));
            break;
        case 3:
            session->append(input.ConsumeRandomLengthString(64));
            break;
        case 4:
            if (!finished) {
                finished = true;
                session->finish(input.ConsumeBool(), [&completions](std::string text, bool) {
                    ++completions;
                    FUZZ_CHECK(Utf8Text::isValid(text));
                });
            }
            break;
        case 5:
            clock->advance(input.ConsumeIntegralInRange<int>(0, 2000) / 1000.0);
            break;
        case 6:
            task->pushError();
            break;
        }
        clock->runDue();
    }
    if (finished) {
        clock->advance(10); // longer than any wait for the service's last word
        FUZZ_CHECK(completions == 1);
    }
    session->cancel();
    clock->advance(1);
    return 0;
}
