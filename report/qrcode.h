#pragma once
// The QR Code encoder of the report's two-dimensional barcode view: one
// segment at error-correction level L, the mode chosen from the text, and the
// front class TXQRCode that keeps a symbol with its quiet zone.

#include "report/qr_bits.h"
#include "report/qr_version.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace rv::report {

enum class TMode { Numeric, Alphanumeric, Byte };

// Encoding choices of TXQRCode::qr_encoding.
enum TQREncoding : std::uint8_t {
    qeAuto = 0,
    qeNumeric = 1,
    qeAlphanumeric = 2,
    qeISO88591 = 3,
    qeUTF8BOM = 4,
    qeUTF8 = 5,
};

// The result of one encoding. An empty symbol (version 0, empty matrix)
// stands for a text no version up to 40 holds.
struct TQRCode {
    TMode mode = TMode::Byte;
    int version = 0;
    const TErrorCorrectionLevel* level = &TErrorCorrectionLevel::L();
    int mask_pattern = -1;
    // The character count written: characters for numeric and alphanumeric,
    // bytes (byte-order mark included) for byte mode.
    int count = 0;
    TByteMatrix matrix;

    bool is_empty() const { return version == 0; }
};

// Data and error-correction codewords of one block.
struct TBlockPair {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> ec;
};

class TEncoder {
public:
    static TQRCode encode(const QString& text, int encoding);

    // Step by step, as encode runs them.
    // The mode and the byte encoding (3, 4 or 5; meaningless for numeric and
    // alphanumeric) for a text and an encoding choice.
    static TMode choose_mode(const QString& text, int encoding, int* byte_encoding);
    // The characters the mode can hold.
    static QString filter_content(const QString& text, TMode mode, int byte_encoding);
    // The value of a character in the alphanumeric set, or -1.
    static int alphanumeric_code(QChar c);
    // The data bits and the character count of a filtered text.
    static TBitArray data_bits(const QString& text, TMode mode, int byte_encoding, int* count);
    static int character_count_bits(TMode mode, int version);
    static int mode_indicator(TMode mode);
    // The smallest version (1 to 40) whose data codewords hold `bits`, or 0.
    static int choose_version(int bits);
    // Terminator, byte alignment and pad bytes up to `data_bytes`.
    static void terminate_bits(int data_bytes, TBitArray& bits);
    // Splits the codewords into the version's blocks and interleaves them
    // with their error-correction codewords.
    static TBitArray interleave_with_ec_bytes(const TBitArray& bits, const TVersion& version);
    // The mask with the lowest penalty; on equal penalties the lower number.
    static int choose_mask_pattern(const TBitArray& bits, const TVersion& version, int* penalty = nullptr);
};

// The light border and the symbol without it, as the report draws them.
class TXQRCode {
public:
    TXQRCode() = default;

    const QString& qr_text() const { return qr_text_; }
    int row_count() const { return row_count_; }
    int col_count() const { return col_count_; }
    std::uint8_t qr_encoding() const { return qr_encoding_; }
    int quiet_zone() const { return quiet_zone_; }
    // Rows of the symbol without border; true = dark.
    const std::vector<std::vector<bool>>& qr_modules() const { return qr_modules_; }
    // How often the symbol has been built since creation.
    int generations() const { return generations_; }

    // Each stores its value and rebuilds the symbol, only when the value
    // differs from the stored one; quiet zones outside 0 to 100 are ignored.
    void set_qr_text(const QString& text);
    void set_qr_encoding(std::uint8_t encoding);
    void set_quiet_zone(int quiet_zone);

    void qr_regenerate();
    // Whether the module at a row and column of the bordered symbol is dark;
    // false in the quiet zone and outside the symbol.
    bool is_dark(int row, int col) const;

    static std::vector<std::vector<bool>> qr_generate(const QString& text, int encoding);

private:
    QString qr_text_;
    int row_count_ = 0;
    int col_count_ = 0;
    std::uint8_t qr_encoding_ = qeAuto;
    int quiet_zone_ = 4;
    std::vector<std::vector<bool>> qr_modules_;
    int generations_ = 0;
};

} // namespace rv::report
