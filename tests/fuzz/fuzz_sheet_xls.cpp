// The .xls path with its third-party cell reader, as the reader child runs
// it. The library's own faults stop this target (the reader child holds them
// away from the client); a finding in this program's code around it is ours.

#include "fuzz_sheet_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = fuzz::sheet_file(bytes);
    if (path.isEmpty())
        return 0;
    fuzz::read_all(*rv::sheet::make_xls_reader(), path);
    fuzz::read_book(path);
    return 0;
}
