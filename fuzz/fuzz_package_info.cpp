// Package info files ("pkginfo.dat") and the versions they hold.
#include "FuzzInput.h"

#include "packages/PackageRecord.h"
#include "platform/AnsiCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PackageRecord record =
        PackageRecord::FromInfoText(AnsiCodec::Decode(InputBytes(data, size)));
    record.HasSafeFileNames();
    MakeDisplayVersion(MakeVersionKey(record.SWVersion));
    DependencyWalk(record.DependencyList);
    return 0;
}
