// The navigation map and mail store readers: any bytes are read without a
// crash or a read past the data; what they give back is re-encoded.

#include "fuzz_common.h"

#include "shell/nav_files.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        // What is read may not survive writing (an invalid byte reads as
        // U+FFFD, which takes four bytes and may no longer fit its field);
        // what the writer wrote must read back as itself.
        const Tmap_file f = parse_map(bytes);
        for (const Tmap_item_rec& item : f.items) {
            const QByteArray written = encode_map_item(item);
            Tmap_item_rec back;
            if (!decode_map_item(written, back) || encode_map_item(back) != written)
                __builtin_trap();
        }
        break;
    }
    case 1: {
        for (qsizetype pos = 0; pos + email_index_size <= bytes.size(); pos += email_index_size) {
            Temail_index_rec r;
            if (decode_index_record(bytes.mid(pos, email_index_size), r)) {
                Temail_index_rec back;
                if (!decode_index_record(encode_index_record(r), back) || back.email_id != r.email_id)
                    __builtin_trap();
            }
        }
        break;
    }
    default: {
        // The first eight bytes give the block's address and size.
        if (bytes.size() < 8)
            return 0;
        const qint64 addr = get_i32(bytes, 0);
        const qint64 length = get_u32(bytes, 4);
        QByteArray file = bytes.mid(8);
        QBuffer buf(&file);
        buf.open(QIODevice::ReadOnly);
        Tattachment_block block;
        if (read_attachment_block(buf, addr, length, 7, block))
            for (const Tattachment_entry& e : block.entries)
                if (e.data_pos < addr || e.data_pos + e.data_size > addr + length)
                    __builtin_trap();
        break;
    }
    }
    return 0;
}
