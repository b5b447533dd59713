// Version and bitmap resources of PE files, and version blocks on their own.
#include "FuzzInput.h"

#include "platform/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Readers that take only a path get the bytes as a temporary file whose name holds this
    // process id.
    const QString name = WriteInputFile(data, size, ".dll");
    PeResources::FileVersionText(name);
    PeResources::BitmapFile(name, QStringLiteral("BACKGROUND"));
    PeResources resources(name);
    resources.FindFirst(PeResources::TypeBitmap);
    // The same raw bytes also go directly to the version-block query, once with a string value
    // path and once with the translation table path.
    PeResources::QueryVersionValue(InputBytes(data, size),
                                   QStringLiteral("\\StringFileInfo\\041004E4\\FileVersion"));
    PeResources::QueryVersionValue(InputBytes(data, size),
                                   QStringLiteral("\\VarFileInfo\\Translation"));
    return 0;
}
