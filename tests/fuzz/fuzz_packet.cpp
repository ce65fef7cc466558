// The packet decoder: any bytes either decode to a packet that opens in a
// dataset and encodes again, or are refused with a DataError.

#include "fuzz_common.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/data/datapacket.h"
#include "platform/data/value.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const rv::DataPacket packet = rv::DataPacket::fromBytes(bytes);
        const QByteArray again = packet.toBytes();
        rv::DataPacket::fromBytes(again);
    } catch (const rv::DataError&) {
    }
    try {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        rv::ClientDataset ds;
        ds.loadFromStream(buffer);
        for (ds.first(); !ds.eof(); ds.next())
            for (int i = 0; i < ds.fieldCount(); ++i)
                (void)ds.field(i)->asString();
    } catch (const rv::DataError&) {
    }
    return 0;
}
