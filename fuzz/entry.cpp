// The libFuzzer entry of one target; CBKSRV_FUZZ_BODY names its body (bodies/fuzz_targets.h).
#include "fuzz/bodies/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cbk::fuzz::CBKSRV_FUZZ_BODY(data, size);
}
