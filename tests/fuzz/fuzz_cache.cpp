// The metadata cache loader: block framing around packets. A damaged file is
// refused with a DataError and leaves the caches as they were.

#include "fuzz_common.h"

#include "core/dm_data.h"
#include "core/sys_data.h"
#include "platform/data/value.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet_messages();
    static TDm_Data* dm = new TDm_Data;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    try {
        dm->part<TDm_sys_data>().load_sys_data(QStringLiteral("5"), &buffer);
    } catch (const rv::DataError&) {
    }
    return 0;
}
