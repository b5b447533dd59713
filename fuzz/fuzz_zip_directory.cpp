// The zip directory as the archive reader parses it, and the entries as the engine reads them.
#include "FuzzInput.h"

#include "packages/Zip.h"
#include "packages/ZipEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString name = WriteInputFile(data, size, ".zip");
    try {
        TZip zip;
        zip.SetArchiveName(name);
        for (const TFileInfo& entry : zip.Entries()) {
            entry.UncompressedSize();
            TZip::IsSafeEntryName(entry.FileName);
        }
        if (zip.Entries().isEmpty())
            return 0;
        ZipEngine engine(name, zip.DataOffset());
        QByteArray content;
        for (qsizetype i = 0; i < zip.Entries().size() && i < 8; ++i)
            engine.ReadFile(i, zip.Entries().at(i).RawName, 1 << 20, content);
    } catch (const Exception&) {
    }
    return 0;
}
