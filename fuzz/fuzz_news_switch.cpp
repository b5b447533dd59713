// The news switch file the server publishes.
#include "FuzzInput.h"

#include "core/NewsSwitch.h"
#include "platform/AnsiCodec.h"

// Only the parse and the decision path have to finish without crashing; the fixed second and third
// arguments keep each run alike, and results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const NewsSwitch news = NewsSwitch::Parse(AnsiCodec::Decode(InputBytes(data, size)));
    news.IsSiteLocked();
    DecideNewsAction(news, QStringLiteral("1"), QStringLiteral("20260101"));
    return 0;
}
