// Data packets in binary or XML form, loaded into a data set and written back in every form.
#include "FuzzInput.h"

#include "platform/DataSet.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataSet dataSet;
    try {
        dataSet.LoadFromBytes(InputBytes(data, size));
    } catch (const Exception&) {
        return 0;
    }
    for (const PacketFormat format :
         {PacketFormat::Binary, PacketFormat::Xml, PacketFormat::XmlUtf8}) {
        const QByteArray saved = dataSet.SaveToBytes(format);
        DataSet reloaded;
        reloaded.LoadFromBytes(saved); // what was written must read back
        if (reloaded.RecordCount() != dataSet.RecordCount())
            __builtin_trap();
    }
    return 0;
}
