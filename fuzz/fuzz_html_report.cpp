// The lookup's HTML pages filled with hostile catalogue values: every value shows as text.
#include "FuzzInput.h"

#include "core/LookupReport.h"
#include "platform/AnsiCodec.h"

namespace {

// Each value starts with a tag no page holds, so an unescaped value shows in the page.
const QString Marker = QStringLiteral("<fz");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList parts = AnsiCodec::Decode(InputBytes(data, size)).split(u'\n');
    QList<TPkgDescriptor> descriptors;
    for (qsizetype i = 0; i + 4 < parts.size(); i += 5) {
        TPkgDescriptor descriptor;
        descriptor.Status = i % 2 ? TPkgDescriptor::Changed : TPkgDescriptor::New;
        descriptor.AreaCode = Marker + parts.at(i);
        descriptor.AreaName = Marker + parts.at(i + 1);
        descriptor.PkgName = Marker + parts.at(i + 2);
        descriptor.SWName = Marker + parts.at(i + 3);
        descriptor.SWVersion = Marker + parts.at(i + 4);
        descriptor.ZipName = descriptor.PkgName;
        descriptors.append(descriptor);
    }
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    const QString zipDir = Marker + parts.value(0);
    for (const TLookupKind kind : {TLookupKind::lkInternet, TLookupKind::lkLocal}) {
        if (LookupReport::UpdatesPage(kind, descriptors, zipDir, italian).contains(Marker))
            __builtin_trap();
    }
    return 0;
}
