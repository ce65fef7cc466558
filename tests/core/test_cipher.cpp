/*
 * Checks the cipher and the scrambled stream against small reference functions written out here,
 * so the expected values do not come from the code under test. The cipher tests share a fixture
 * because the salt source and the default key are settings that outlast a single call: a test pins
 * the salt with fix_salt, and TearDown puts both back. The stream tests need no fixture, since a
 * stream carries its own key. Inputs concentrate on the edges: the bytes 0 and 255, salts at both
 * ends of the range, malformed digits, and keys that encode to nothing.
 */
#include "core/cipher.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The references work on GB18030 bytes, not on QString characters: four common Chinese characters
// make 8 bytes and so 16 digits after the salt. The encoder is new for each call, so half a
// surrogate pair held back by one call cannot reach the next.
QByteArray gb(const QString& s)
{
    QStringEncoder enc("GB18030");
    return enc.encode(s);
}

// The cipher re-derived from its description, byte by byte: salt pair, then
// t = ((prev + c) mod 255) xor key[k] with k running 1..len and starting over.
QString ref_encrypt(const QByteArray& plain, const QByteArray& key, int salt)
{
    QString out = QString::asprintf("%02X", salt);
    int prev = salt;
    int k = 0;
    for (char ch : plain) {
        // k counts from 1 and wraps after the last key byte: 1, 2, 3, 1 for a key of three. The
        // key must not be empty, because key[0] is read even then.
        k = k < key.size() ? k + 1 : 1;
        // Where char is signed, a byte above 127 would otherwise enter the sum as a negative
        // number.
        const int c = static_cast<unsigned char>(ch);
        // The remainder is 0 to 254 and the key byte at most 255, so the result still fits two hex
        // digits.
        const int t = ((prev + c) % 255) ^ static_cast<unsigned char>(key[k - 1]);
        out += QString::asprintf("%02X", t);
        // The chain runs over the cipher byte, not the plain one, so equal plain bytes in a row
        // need not give equal digits.
        prev = t;
    }
    return out;
}

// Its decipher as described (valid hex input only).
QByteArray ref_decrypt(const QString& text, const QByteArray& key)
{
    QByteArray out;
    int prev = text.left(2).toInt(nullptr, 16);
    int k = 0;
    // Stops before a lone last digit, which has no partner to form a byte.
    for (int pos = 2; pos + 1 < text.size(); pos += 2) {
        const int a = text.mid(pos, 2).toInt(nullptr, 16);
        k = k < key.size() ? k + 1 : 1;
        const int b = a ^ static_cast<unsigned char>(key[k - 1]);
        // Undoes the sum modulo 255. With prev 16, b 113 gives 97; with prev 200, b 45 comes from
        // 300 % 255 and gives 45 + 255 - 200 = 100. When b equals prev the plain byte was 0 or
        // 255, and this branch answers 255; after a prev of 255 both come back as 0 instead.
        out.append(char(b > prev ? b - prev : b + 255 - prev));
        prev = a;
    }
    return out;
}

const QByteArray builtin_key("2016.04.23.08.42.51.306.q");

// Starts each test from the built-in key and leaves neither a pinned salt nor a changed key to the
// tests that follow.
class CipherTest : public ::testing::Test {
protected:
    void SetUp() override { set_cipher_default_key(QString()); }
    void TearDown() override
    {
        set_cipher_salt_source({});
        set_cipher_default_key(QString());
    }
    // Makes the cipher text repeatable, which a comparison with a literal or with ref_encrypt
    // needs.
    static void fix_salt(int salt)
    {
        set_cipher_salt_source([salt] { return salt; });
    }
};

TEST_F(CipherTest, BuiltInKeyAndFallbackAreTheFixedTexts)
{
    EXPECT_EQ(cipher_default_key(), QString::fromLatin1(builtin_key));
    EXPECT_EQ(QString::fromLatin1(cipher_fallback_text), QStringLiteral("!#(qq#55%%~41926=07"));
}

TEST_F(CipherTest, KnownVectorWorkedByHand)
{
    // salt 0x10; 'a': (16+97)%255=113^'2'(0x32)=0x43; 'b': (0x43+98)%255=165^'0'=0x95;
    // 'c': (0x95+99)%255=248^'1'=0xC9.
    fix_salt(0x10);
    EXPECT_EQ(str_encrypt(QStringLiteral("abc"), QString()), QStringLiteral("104395C9"));
    EXPECT_EQ(str_decrypt(QStringLiteral("104395C9"), QString()), QStringLiteral("abc"));
    // Hex digits are accepted in either case, although enciphering writes capitals.
    EXPECT_EQ(str_decrypt(QStringLiteral("104395c9"), QString()), QStringLiteral("abc"));
}

TEST_F(CipherTest, MatchesTheIndependentDerivation)
{
    struct Case {
        QString text;
        QString key;
        int salt;
    };
    // The salts include 0, 254 and 255, around the modulus; the texts mix one-byte and multi-byte
    // characters, and some keys are shorter than their text, so that the key has to wrap.
    const Case cases[] = {
        {QStringLiteral("abc"), QString(), 0},
        {QStringLiteral("abc"), QString(), 255},
        {QStringLiteral("password123"), QString(), 0x7F},
        {QStringLiteral("中文密码"), QString(), 0x33},
        {QStringLiteral("混合 Text 与数字 42"), QStringLiteral("k"), 200},
        {QStringLiteral("a text longer than the key so that the key repeats itself"), QStringLiteral("abc"), 1},
        {QStringLiteral("用户"), QStringLiteral("密钥"), 254},
    };
    for (const Case& c : cases) {
        fix_salt(c.salt);
        // An empty key means the default key to the cipher, but the reference needs the actual
        // bytes.
        const QByteArray key = c.key.isEmpty() ? builtin_key : gb(c.key);
        const QString cipher = str_encrypt(c.text, c.key);
        EXPECT_EQ(cipher, ref_encrypt(gb(c.text), key, c.salt)) << c.text.toStdString();
        // One pair of digits for the salt and one for each encoded byte: "abc" gives 2 + 2 * 3 =
        // 8.
        EXPECT_EQ(cipher.size(), 2 + 2 * gb(c.text).size());
        EXPECT_EQ(cipher, cipher.toUpper());
        EXPECT_EQ(str_decrypt(cipher, c.key), c.text) << c.text.toStdString();
    }
}

// Leaves out 0 and 255, the two values that ref_encrypt cannot tell apart, so here the output can
// be required to match the reference and to round-trip as well.
TEST_F(CipherTest, EveryByteFromOneTo254SurvivesForEverySalt)
{
    QByteArray all;
    for (int b = 1; b <= 254; ++b)
        all.append(char(b));
    for (int salt = 0; salt < 256; ++salt) {
        fix_salt(salt);
        const QString cipher = str_encrypt_bytes(all, QString());
        ASSERT_EQ(cipher, ref_encrypt(all, builtin_key, salt));
        QByteArray back;
        ASSERT_TRUE(str_decrypt_bytes(cipher, QString(), back));
        ASSERT_EQ(back, all) << "salt " << salt;
    }
}

// The described cipher folds the bytes 0 and 255 onto one value; both must
// come back, whatever the cipher byte before them.
TEST_F(CipherTest, BytesZeroAnd255RoundTrip)
{
    // The lengths are given because a zero byte would end a C string early. The last literal is
    // split since "b" and "c" would otherwise be read as further digits of the hex escape.
    const QByteArray samples[] = {
        QByteArray("\x00", 1),
        QByteArray("\xFF", 1),
        QByteArray("\x00\xFF\x00\x00\xFF\xFF\x01\xFE", 8),
        QByteArray("a\x00" "b\xFF" "c", 5),
    };
    for (const QByteArray& plain : samples) {
        for (int salt = 0; salt < 256; ++salt) {
            fix_salt(salt);
            for (const QString& key : {QString(), QStringLiteral("\u00ff"), QStringLiteral("z")}) {
                // Not compared with ref_encrypt: its folding loses the very difference that has to
                // survive here.
                const QString cipher = str_encrypt_bytes(plain, key);
                QByteArray back;
                ASSERT_TRUE(str_decrypt_bytes(cipher, key, back));
                // Compared as hex so that a failure message shows zero bytes and other unprintable
                // values.
                ASSERT_EQ(back.toHex(), plain.toHex()) << "salt " << salt;
            }
        }
    }
    fix_salt(9);
    // The same through the text functions: a QString may hold a NUL in the middle, and nothing may
    // be cut off there.
    const QString with_nul = QStringLiteral("a") + QChar(0) + QStringLiteral("中");
    EXPECT_EQ(str_decrypt(str_encrypt(with_nul, QString()), QString()), with_nul);
}

// Cipher texts written by earlier installations (the described encipher,
// including its folding of 0 and 255) must read back exactly as before.
TEST_F(CipherTest, EarlierCipherTextsDecipherAsBefore)
{
    // The fixed seed gives the same 2000 texts on every run, so a failure can be repeated.
    QRandomGenerator rng(12345);
    for (int n = 0; n < 2000; ++n) {
        QByteArray plain;
        const int len = int(rng.bounded(1, 12));
        for (int i = 0; i < len; ++i) {
            // Two picks out of four force a 0 or a 255, which even random bytes would seldom
            // produce.
            const int pick = int(rng.bounded(4));
            plain.append(char(pick == 0 ? 0 : pick == 1 ? 255 : int(rng.bounded(256))));
        }
        const QByteArray key = n % 2 ? builtin_key : QByteArray("xY");
        const QString old_cipher = ref_encrypt(plain, key, int(rng.bounded(256)));
        QByteArray back;
        ASSERT_TRUE(str_decrypt_bytes(old_cipher, n % 2 ? QString() : QStringLiteral("xY"), back));
        // The yardstick is ref_decrypt and not plain: a folded 0 usually reads back as 255, and
        // that result has to stay.
        ASSERT_EQ(back.toHex(), ref_decrypt(old_cipher, key).toHex()) << old_cipher.toStdString();
    }
}

TEST_F(CipherTest, MalformedAndShortInput)
{
    const QString fallback = QString::fromLatin1(cipher_fallback_text);
    struct Case {
        QString text;
        QString expected;
    };
    // A salt with nothing after it is a valid empty text. One bad digit anywhere gives the
    // fallback for the whole text, even when, as in "1043ZZ", the first value would read well.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("00"), QString()},
        {QStringLiteral("A7"), QString()},
        {QStringLiteral("G1"), fallback},
        {QStringLiteral("1"), fallback},
        {QStringLiteral("1043ZZ"), fallback},
        {QStringLiteral("10 395C9"), fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str_decrypt(c.text, QString()), c.expected) << c.text.toStdString();

    // A final lone digit is ignored; a three-character text reads its third
    // digit as its only value.
    fix_salt(0x10);
    EXPECT_EQ(str_decrypt(QStringLiteral("104395C9F"), QString()), QStringLiteral("abc"));
    QByteArray three;
    ASSERT_TRUE(str_decrypt_bytes(QStringLiteral("104"), QString(), three));
    // The lone "4" counts as the value 4, hence "1004" for the reference: 4 xor 0x32 is 54, and 54
    // - 16 gives 38, the character "&".
    EXPECT_EQ(three, ref_decrypt(QStringLiteral("1004"), builtin_key));
}

// The digits are well formed, so deciphering runs through and yields different text; the fallback
// answers malformed input, not a key that does not match.
TEST_F(CipherTest, WrongKeyGivesAnotherTextNotTheFallback)
{
    fix_salt(77);
    const QString cipher = str_encrypt(QStringLiteral("secret"), QStringLiteral("right"));
    const QString wrong = str_decrypt(cipher, QStringLiteral("wrong"));
    EXPECT_NE(wrong, QStringLiteral("secret"));
    EXPECT_NE(wrong, QString::fromLatin1(cipher_fallback_text));
}

// Without fix_salt the digits cannot be predicted, so the length, the capitals and the round trip
// are checked instead.
TEST_F(CipherTest, RandomSaltStillRoundTrips)
{
    const QString a = str_encrypt(QStringLiteral("abc"), QString());
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a, a.toUpper());
    EXPECT_EQ(str_decrypt(a, QString()), QStringLiteral("abc"));
    // Empty text stays empty; not even a salt pair is written.
    EXPECT_EQ(str_encrypt(QString(), QString()), QString());
}

TEST_F(CipherTest, DefaultKeyIsASetting)
{
    fix_salt(5);
    set_cipher_default_key(QStringLiteral("site key"));
    EXPECT_EQ(cipher_default_key(), QStringLiteral("site key"));
    const QString c = str_encrypt(QStringLiteral("pwd"), QString());
    EXPECT_EQ(c, ref_encrypt("pwd", "site key", 5));
    // The salt is still pinned to 5, so the default key and the same key passed explicitly must
    // give identical digits.
    EXPECT_EQ(c, str_encrypt(QStringLiteral("pwd"), QStringLiteral("site key")));
    // An explicit key is used as given.
    EXPECT_EQ(str_encrypt(QStringLiteral("pwd"), QStringLiteral("k")), ref_encrypt("pwd", "k", 5));
    // An empty setting brings the built-in key back.
    set_cipher_default_key(QString());
    EXPECT_EQ(cipher_default_key(), QString::fromLatin1(builtin_key));
    EXPECT_EQ(str_encrypt(QStringLiteral("pwd"), QString()), ref_encrypt("pwd", builtin_key, 5));
}

TEST_F(CipherTest, CheckedDecipherRefusesWhatTheFallbackCovers)
{
    for (const QString& bad : {QStringLiteral("G1"), QStringLiteral("1"), QStringLiteral("admin123"),
                               QString::fromLatin1(cipher_fallback_text)}) {
        QString out = QStringLiteral("untouched");
        EXPECT_FALSE(str_decrypt_checked(bad, QString(), out)) << bad.toStdString();
        EXPECT_EQ(out, QStringLiteral("untouched"));
    }
    fix_salt(0x10);
    QString out;
    ASSERT_TRUE(str_decrypt_checked(str_encrypt(QStringLiteral("密码"), QString()), QString(), out));
    EXPECT_EQ(out, QStringLiteral("密码"));
    // Empty input counts as success, and out is overwritten: it still held the text from the check
    // above.
    ASSERT_TRUE(str_decrypt_checked(QString(), QString(), out));
    EXPECT_EQ(out, QString());
}

// Keys that give no GB18030 bytes at all: a lone high surrogate, which the
// encoder holds back waiting for the low half that never comes.
const QString byteless_keys[] = {QString(QChar(0xD800)), QString(QChar(0xDBFF))};

TEST_F(CipherTest, AKeyWithoutBytesIsNoKey)
{
    for (const QString& key : byteless_keys) {
        // Confirms the premise first; if the encoder gave bytes for a lone surrogate, the checks
        // below would be exercising an ordinary key.
        ASSERT_TRUE(gb(key).isEmpty());
        EXPECT_FALSE(cipher_key_usable(key));
        EXPECT_EQ(cipher_key_setting(key), QString::fromLatin1(builtin_key));

        // As a setting it leaves the built-in key in place.
        set_cipher_default_key(key);
        EXPECT_EQ(cipher_default_key(), QString::fromLatin1(builtin_key));

        // Passed directly, the default key stands in.
        fix_salt(9);
        const QString c = str_encrypt(QStringLiteral("pwd"), key);
        EXPECT_EQ(c, ref_encrypt("pwd", builtin_key, 9));
        EXPECT_EQ(str_decrypt(c, key), QStringLiteral("pwd"));
    }
    EXPECT_EQ(cipher_key_setting(QString()), QString::fromLatin1(builtin_key));
    EXPECT_EQ(cipher_key_setting(QStringLiteral("k")), QStringLiteral("k"));
}

// ---------------------------------------------------------------------------
// Scrambled stream

// Block scrambled from the first key byte, as one writing call does.
QByteArray ref_scramble(const QByteArray& block, const QByteArray& key)
{
    // Adds key bytes modulo 256, starting at the first key byte for each block: 0x61 + 0x6B =
    // 0xCC. An empty key would divide by zero in the index.
    QByteArray out = block;
    for (int i = 0; i < out.size(); ++i)
        out[i] = char((static_cast<unsigned char>(block[i]) + static_cast<unsigned char>(key[i % key.size()])) & 0xFF);
    return out;
}

QByteArray ref_unscramble(const QByteArray& block, const QByteArray& key)
{
    // The mask brings a negative difference back into range: 0x05 - 0x6B is -102, which becomes
    // 0x9A.
    QByteArray out = block;
    for (int i = 0; i < out.size(); ++i)
        out[i] = char((static_cast<unsigned char>(block[i]) - static_cast<unsigned char>(key[i % key.size()])) & 0xFF);
    return out;
}

TEST(SecurityStream, WithoutKeyItIsAPlainMemoryStream)
{
    Tsecurity_stream s;
    // Split because "d", "e" and "f" are hex digits and would join the escape before them.
    const QByteArray data("abc\x00\xFF" "def", 8);
    EXPECT_EQ(s.Write(data), 8);
    EXPECT_EQ(s.Size(), 8);
    EXPECT_EQ(s.Position(), 8);
    EXPECT_EQ(s.Memory(), data);
    s.Seek(2, Tseek_origin::from_beginning);
    EXPECT_EQ(s.Read(3), data.mid(2, 3));
    EXPECT_EQ(s.Seek(-1, Tseek_origin::from_end), 7);
    // A read past the end returns what is left, here one byte, and the next one returns nothing.
    EXPECT_EQ(s.Read(10), QByteArray("f"));
    EXPECT_EQ(s.Read(10), QByteArray());
    // Writing in the middle overwrites; past the end grows.
    s.Seek(1, Tseek_origin::from_beginning);
    // Replaces "bc" without changing the size of 8; the "!" written at the end makes it 9.
    s.Write(QByteArray("XY"));
    s.Seek(0, Tseek_origin::from_end);
    s.Write(QByteArray("!"));
    EXPECT_EQ(s.Memory(), QByteArray("aXY\x00\xFF" "def!", 9));
}

TEST(SecurityStream, OneWriteOneRead)
{
    struct Case {
        QByteArray data;
        QString key;
    };
    const Case cases[] = {
        {QByteArray("abcdef"), QStringLiteral("k1")},
        {QByteArray("\x00\xFF\x80\x7F\x01", 5), QStringLiteral("zz")},
        {gb(QStringLiteral("中文数据块，比密钥长得多的一段文字")), QStringLiteral("密钥")},
    };
    for (const Case& c : cases) {
        Tsecurity_stream s;
        s.key = c.key;
        EXPECT_EQ(s.Write(c.data), c.data.size());
        // Memory shows the stored, scrambled bytes; Read takes the key off again.
        EXPECT_EQ(s.Memory(), ref_scramble(c.data, gb(c.key)));
        s.Seek(0, Tseek_origin::from_beginning);
        EXPECT_EQ(s.Read(c.data.size()), c.data);
    }
}

TEST(SecurityStream, KeyRestartsWithEveryCall)
{
    const QByteArray key("k1");
    Tsecurity_stream s;
    s.key = QStringLiteral("k1");
    s.Write(QByteArray("abcdef"));
    s.SetPosition(0);
    // Two bytes per call: each call starts over at the key's first byte.
    const QByteArray p1 = s.Read(2), p2 = s.Read(2), p3 = s.Read(2);
    EXPECT_EQ(p1, QByteArray("ab"));
    const QByteArray raw = s.Memory();
    // The key is as long as a piece, so restarting does no harm here.
    EXPECT_EQ(p2, ref_unscramble(raw.mid(2, 2), key));
    EXPECT_EQ(p3, ref_unscramble(raw.mid(4, 2), key));
    // With an odd-length key the later pieces differ from the plain bytes.
    Tsecurity_stream odd;
    odd.key = QStringLiteral("xyz");
    odd.Write(QByteArray("abcdef"));
    odd.SetPosition(0);
    EXPECT_EQ(odd.Read(2), QByteArray("ab"));
    // "c" was stored with "z" and "d" with "x", but this call takes off "x" and "y" and so returns
    // "ec".
    EXPECT_NE(odd.Read(2), QByteArray("cd"));
}

TEST(SecurityStream, SeveralWritesReadBackBlockByBlock)
{
    const QByteArray blocks[] = {QByteArray("first"), QByteArray("\x00\x01\xFF", 3), gb(QStringLiteral("第三块"))};
    Tsecurity_stream s;
    s.key = QStringLiteral("abc");
    QByteArray expected_raw;
    for (const QByteArray& b : blocks) {
        s.Write(b);
        expected_raw += ref_scramble(b, "abc");
    }
    EXPECT_EQ(s.Memory(), expected_raw);
    s.SetPosition(0);
    for (const QByteArray& b : blocks)
        EXPECT_EQ(s.Read(b.size()), b);
    // Read as a whole, only the first block comes back unchanged.
    s.SetPosition(0);
    // The second block was scrambled from the first key byte, while a single read reaches it at
    // key position 5 % 3 = 2, so the bytes no longer line up.
    const QByteArray whole = s.Read(s.Size());
    EXPECT_EQ(whole.left(5), blocks[0]);
    EXPECT_EQ(whole, ref_unscramble(expected_raw, "abc"));
}

TEST(SecurityStream, FilesAreLoadedAndSavedRaw)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blob.bin"));
    const QByteArray data = gb(QStringLiteral("对象文件内容 object body"));
    {
        Tsecurity_stream s;
        s.key = QStringLiteral("K3y");
        s.Write(data);
        // The position stands at the end after the write, yet the whole content is saved.
        s.SaveToFile(path);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), ref_scramble(data, "K3y"));
    f.close();

    Tsecurity_stream in;
    in.LoadFromFile(path);
    EXPECT_EQ(in.Memory(), ref_scramble(data, "K3y"));
    // The key can be set after loading, since it is applied when reading and not when loading.
    in.key = QStringLiteral("K3y");
    in.Seek(0, Tseek_origin::from_beginning);
    EXPECT_EQ(in.Read(in.Size()), data);

    Tsecurity_stream missing;
    EXPECT_THROW(missing.LoadFromFile(dir.filePath(QStringLiteral("none.bin"))), std::runtime_error);
}

TEST(SecurityStream, ReadReportsTheBytesActuallyRead)
{
    Tsecurity_stream s;
    s.key = QStringLiteral("q");
    s.Write(QByteArray("xyz"));
    s.Seek(1, Tseek_origin::from_beginning);
    char buf[10] = {};
    // Two bytes remain from position 1, and that count is returned, not the 10 asked for. With a
    // key of one byte, starting mid-block does not matter.
    EXPECT_EQ(s.Read(buf, 10), 2);
    EXPECT_EQ(QByteArray(buf, 2), QByteArray("yz"));
    EXPECT_EQ(s.Read(buf, 10), 0);
}

} // namespace

// A stream has no default key to fall back on, unlike the cipher, so such a key leaves the bytes
// as they are. ref_scramble cannot serve here, as it needs at least one key byte.
TEST(SecurityStream, AKeyWithoutBytesScramblesNothing)
{
    for (const QString& key : byteless_keys) {
        Tsecurity_stream s;
        s.key = key;
        EXPECT_EQ(s.Write(QByteArray("abcdef")), 6);
        EXPECT_EQ(s.Memory(), QByteArray("abcdef"));
        s.SetPosition(0);
        EXPECT_EQ(s.Read(6), QByteArray("abcdef"));
    }
}
