/*
 * Turns a text into a QR Code matrix and keeps the result as rows of dark and light modules for
 * drawing. TEncoder holds no state: encode picks a mode, drops characters it cannot hold, packs
 * the rest into bits, settles the version, pads, interleaves the error-correction codewords and
 * tries the eight masks. The order matters, since data_bits expects filtered text and the
 * interleaving expects a bit string filled to capacity. TXQRCode runs this chain through
 * qr_generate when a setter changes a value, then derives the bordered size that is_dark works in.
 */
#include "report/qrcode.h"

#include "report/qr_matrix.h"
#include "report/reed_solomon.h"

#include <algorithm>
#include <limits>

namespace rv::report {

namespace {

// True for an empty text as well, which is why choose_mode tests isEmpty first; otherwise an empty
// text would count as numeric.
bool all_of(const QString& text, bool (*pred)(QChar))
{
    for (QChar c : text)
        if (!pred(c))
            return false;
    return true;
}

bool is_digit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool is_alphanumeric(QChar c)
{
    return TEncoder::alphanumeric_code(c) >= 0;
}

bool is_latin1(QChar c)
{
    return c.unicode() < 256;
}

QByteArray byte_payload(const QString& text, int byte_encoding)
{
    if (byte_encoding == qeISO88591)
        return text.toLatin1();
    QByteArray bytes = text.toUtf8();
    // The mark's three bytes enter the character count too, because data_bits counts this payload.
    if (byte_encoding == qeUTF8BOM)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

} // namespace

int TEncoder::alphanumeric_code(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    switch (u) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    case ':': return 44;
    default: return -1;
    }
}

TMode TEncoder::choose_mode(const QString& text, int encoding, int* byte_encoding)
{
    *byte_encoding = qeUTF8BOM;
    switch (encoding) {
    case qeNumeric: return TMode::Numeric;
    case qeAlphanumeric: return TMode::Alphanumeric;
    case qeISO88591:
    case qeUTF8BOM:
    case qeUTF8:
        *byte_encoding = encoding;
        return TMode::Byte;
    default: break;
    }
    // Automatic (and any value that names no encoding).
    if (!text.isEmpty() && all_of(text, is_digit))
        return TMode::Numeric;
    // The tests run from the densest mode to the widest. Digits also pass the alphanumeric and
    // Latin-1 tests, so another order would give longer bit strings.
    if (!text.isEmpty() && all_of(text, is_alphanumeric))
        return TMode::Alphanumeric;
    if (!text.isEmpty() && all_of(text, is_latin1)) {
        *byte_encoding = qeISO88591;
        return TMode::Byte;
    }
    // Text outside Latin-1, or none at all, keeps the qeUTF8BOM set at the top.
    return TMode::Byte;
}

QString TEncoder::filter_content(const QString& text, TMode mode, int byte_encoding)
{
    bool (*keep)(QChar) = nullptr;
    if (mode == TMode::Numeric)
        keep = is_digit;
    else if (mode == TMode::Alphanumeric)
        keep = is_alphanumeric;
    else if (byte_encoding == qeISO88591)
        keep = is_latin1;
    if (!keep)
        return text;
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text)
        if (keep(c))
            kept.append(c);
    return kept;
}

TBitArray TEncoder::data_bits(const QString& text, TMode mode, int byte_encoding, int* count)
{
    TBitArray bits;
    switch (mode) {
    case TMode::Numeric: {
        const qsizetype n = text.size();
        // Three digits fit 10 bits (999 < 1024), two fit 7 (99 < 128) and one fits 4. For "12345"
        // that gives 123 in 10 bits and 45 in 7, 17 bits in all.
        for (qsizetype i = 0; i < n; i += 3) {
            const qsizetype len = std::min<qsizetype>(3, n - i);
            const int value = text.mid(i, len).toInt();
            bits.append_bits(std::uint32_t(value), len == 3 ? 10 : len == 2 ? 7 : 4);
        }
        *count = int(n);
        break;
    }
    case TMode::Alphanumeric: {
        const qsizetype n = text.size();
        // Pairs are written in base 45: "AB" is 10 * 45 + 11 = 461, and the largest, 44 * 45 + 44
        // = 2024, stays below 2^11. A code of -1 would corrupt the sum, so the text must have
        // passed filter_content.
        for (qsizetype i = 0; i < n; i += 2) {
            const int first = alphanumeric_code(text[i]);
            if (i + 1 < n)
                bits.append_bits(std::uint32_t(first * 45 + alphanumeric_code(text[i + 1])), 11);
            else
                bits.append_bits(std::uint32_t(first), 6);
        }
        *count = int(n);
        break;
    }
    case TMode::Byte: {
        const QByteArray bytes = byte_payload(text, byte_encoding);
        for (char b : bytes)
            bits.append_bits(std::uint8_t(b), 8);
        *count = int(bytes.size());
        break;
    }
    }
    return bits;
}

int TEncoder::character_count_bits(TMode mode, int version)
{
    // The widths change at versions 10 and 27. The table's rows follow the order of TMode, so a
    // new or moved enumerator needs its row here.
    const int range = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    static const int widths[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
    return widths[int(mode)][range];
}

int TEncoder::mode_indicator(TMode mode)
{
    switch (mode) {
    case TMode::Numeric: return 0b0001;
    case TMode::Alphanumeric: return 0b0010;
    case TMode::Byte: return 0b0100;
    }
    return 0;
}

int TEncoder::choose_version(int bits)
{
    // Rounds up to whole codewords: 31 bits need 4 bytes. The terminator is not counted, because
    // terminate_bits cuts it short when space runs out.
    const int bytes = (bits + 7) / 8;
    for (int v = 1; v <= 40; ++v)
        if (TVersion::get(v)->data_codewords(TErrorCorrectionLevel::L()) >= bytes)
            return v;
    return 0;
}

// Expects at most data_bytes * 8 bits, which encode checks beforehand. With 31 bits and 19 data
// bytes, four zeros make 35, alignment makes 40, and 14 pad bytes reach 152.
void TEncoder::terminate_bits(int data_bytes, TBitArray& bits)
{
    const int capacity = data_bytes * 8;
    for (int i = 0; i < 4 && bits.size() < capacity; ++i)
        bits.append_bit(false);
    // Pad bytes add eight bits at a time, so the loop below meets the capacity exactly only from a
    // byte boundary.
    while (bits.size() % 8 != 0)
        bits.append_bit(false);
    for (bool first = true; bits.size() < capacity; first = !first)
        bits.append_bits(first ? 0xEC : 0x11, 8);
}

TBitArray TEncoder::interleave_with_ec_bytes(const TBitArray& bits, const TVersion& version)
{
    const TECBlocks& blocks = version.ec_blocks(TErrorCorrectionLevel::L());
    const std::vector<std::uint8_t> codewords = bits.to_bytes();
    TReedSolomonEncoder rs(TGenericGF::qr_code_field_256());

    std::vector<TBlockPair> pairs;
    std::size_t offset = 0;
    std::size_t max_data = 0;
    for (const TECB& group : blocks.groups)
        for (int b = 0; b < group.count; ++b) {
            TBlockPair pair;
            // The slices are cut without a bounds check: the codewords must cover the sum of the
            // block lengths, so bits has to be padded before this call.
            pair.data.assign(codewords.begin() + std::ptrdiff_t(offset),
                             codewords.begin() + std::ptrdiff_t(offset + std::size_t(group.data_codewords)));
            offset += std::size_t(group.data_codewords);
            pair.ec = rs.encode(pair.data, blocks.ec_codewords_per_block);
            max_data = std::max(max_data, pair.data.size());
            pairs.push_back(std::move(pair));
        }

    TBitArray result;
    // Takes the first codeword of each block, then the second, and so on, skipping blocks that
    // have run out. Blocks a of 2 and b of 3 codewords come out as a0 b0 a1 b1 b2.
    for (std::size_t i = 0; i < max_data; ++i)
        for (const TBlockPair& p : pairs)
            if (i < p.data.size())
                result.append_bits(p.data[i], 8);
    for (int i = 0; i < blocks.ec_codewords_per_block; ++i)
        for (const TBlockPair& p : pairs)
            result.append_bits(p.ec[std::size_t(i)], 8);
    return result;
}

int TEncoder::choose_mask_pattern(const TBitArray& bits, const TVersion& version, int* penalty)
{
    int best = 0;
    int best_penalty = std::numeric_limits<int>::max();
    TByteMatrix matrix;
    // The penalty is measured on a finished matrix, so the symbol is built in full for each mask.
    // The winner's matrix is not kept; encode builds it again.
    for (int mask = 0; mask < 8; ++mask) {
        TMatrixUtil::build_matrix(bits, TErrorCorrectionLevel::L(), version, mask, matrix);
        const int p = TMaskUtil::penalty(matrix);
        if (p < best_penalty) {
            best_penalty = p;
            best = mask;
        }
    }
    if (penalty)
        *penalty = best_penalty;
    return best;
}

TQRCode TEncoder::encode(const QString& text, int encoding)
{
    TQRCode qr;
    int byte_encoding = qeUTF8BOM;
    qr.mode = choose_mode(text, encoding, &byte_encoding);
    const QString content = filter_content(text, qr.mode, byte_encoding);
    const TBitArray data = data_bits(content, qr.mode, byte_encoding, &qr.count);

    // The count field's width depends on the version it is to fit: a
    // provisional version with version 1's width, then the final one with
    // the provisional version's width.
    const int provisional = choose_version(4 + character_count_bits(qr.mode, 1) + data.size());
    // Until version is set near the end, a return leaves is_empty() true, although mode and count
    // are already filled in.
    if (provisional == 0)
        return qr; // beyond version 40: the empty symbol
    const int final_version = choose_version(4 + character_count_bits(qr.mode, provisional) + data.size());
    if (final_version == 0)
        return qr;
    const TVersion& version = *TVersion::get(final_version);
    const int data_bytes = version.data_codewords(TErrorCorrectionLevel::L());

    TBitArray bits;
    bits.append_bits(std::uint32_t(mode_indicator(qr.mode)), 4);
    bits.append_bits(std::uint32_t(qr.count), character_count_bits(qr.mode, final_version));
    bits.append(data);
    if (bits.size() > data_bytes * 8)
        return qr; // the wider count field of the final version no longer fits
    // Padding only adds bits, so the overflow test has to come before it.
    terminate_bits(data_bytes, bits);

    const TBitArray final_bits = interleave_with_ec_bytes(bits, version);
    qr.version = final_version;
    qr.mask_pattern = choose_mask_pattern(final_bits, version);
    TMatrixUtil::build_matrix(final_bits, *qr.level, version, qr.mask_pattern, qr.matrix);
    return qr;
}

// --- TXQRCode --------------------------------------------------------------

void TXQRCode::set_qr_text(const QString& text)
{
    if (text == qr_text_)
        return;
    qr_text_ = text;
    qr_regenerate();
}

void TXQRCode::set_qr_encoding(std::uint8_t encoding)
{
    if (encoding == qr_encoding_)
        return;
    // Values above qeUTF8 are stored too; choose_mode treats them as automatic.
    qr_encoding_ = encoding;
    qr_regenerate();
}

void TXQRCode::set_quiet_zone(int quiet_zone)
{
    if (quiet_zone < 0 || quiet_zone > 100 || quiet_zone == quiet_zone_)
        return;
    quiet_zone_ = quiet_zone;
    // The modules do not depend on the quiet zone, but the row and column counts do, and
    // qr_regenerate sets them.
    qr_regenerate();
}

void TXQRCode::qr_regenerate()
{
    ++generations_;
    qr_modules_ = qr_generate(qr_text_, qr_encoding_);
    // A symbol without modules has no border either: nothing is drawn.
    row_count_ = qr_modules_.empty() ? 0 : int(qr_modules_.size()) + 2 * quiet_zone_;
    col_count_ = row_count_;
}

bool TXQRCode::is_dark(int row, int col) const
{
    // Moves from bordered to symbol coordinates: with a quiet zone of 4, row 4 is the symbol's row
    // 0, and row 3 becomes -1, which reads as light.
    const int r = row - quiet_zone_;
    const int c = col - quiet_zone_;
    const int n = int(qr_modules_.size());
    if (r < 0 || c < 0 || r >= n || c >= n)
        return false;
    return qr_modules_[std::size_t(r)][std::size_t(c)];
}

std::vector<std::vector<bool>> TXQRCode::qr_generate(const QString& text, int encoding)
{
    const TQRCode qr = TEncoder::encode(text, encoding);
    std::vector<std::vector<bool>> modules;
    if (qr.is_empty())
        return modules;
    const int n = qr.matrix.width();
    modules.assign(std::size_t(n), std::vector<bool>(std::size_t(n), false));
    // The matrix is addressed column first, the result row first. Cells with a value other than 1
    // become light.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            modules[std::size_t(y)][std::size_t(x)] = qr.matrix.get(x, y) == 1;
    return modules;
}

} // namespace rv::report
