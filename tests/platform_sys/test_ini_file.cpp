/*
 * Checks how INI files are read and rewritten on a real disk, and how text converts to and from
 * GB18030. A file test typically lays down raw bytes in a temporary folder, works on them through
 * an IniFile and then compares the returned values or the bytes left on disk. Going around the
 * object for setup and checking keeps an error in reading from hiding the same error in writing.
 * The failure test near the end breaks the disk in four ways with scope-bound helpers, so the
 * lifetime of those helpers decides when writing works again.
 */
#include "platform/sys/ini_file.h"
#include "platform/sys/text_codec.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using rv::IniFile;

namespace {

// The framework builds a new fixture object for each test, so no test sees files left by another,
// and the folder goes when the fixture is destroyed.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name = QStringLiteral("t.ini")) const { return dir.filePath(name); }

    // A failed ASSERT here returns from this helper only and the calling test runs on, though it
    // is still marked as failed. The bytes are flushed and the file closed when f goes out of
    // scope, so the caller can read them at once.
    void writeBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives the same empty result as an empty file. ASSERT needs a
    // void function, so the failure shows up only in the caller's comparison.
    QByteArray readBytes(const QString& name = QStringLiteral("t.ini")) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
};

TEST_F(IniFileTest, SectionsAndKeysIgnoreCaseAndValuesAreTrimmed)
{
    // Covers blanks around the equals sign and at the line end, which are dropped, and blanks
    // inside quotes, which stay while the quotes go.
    writeBytes("t.ini", "[Sys]\nServer_IP = 10.0.0.1 \nquoted=\"  a b \"\n; note=1\n[other]\nx=1\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("SYS", "server_ip"), "10.0.0.1");
    EXPECT_EQ(ini.readString("sys", "SERVER_IP"), "10.0.0.1");
    EXPECT_EQ(ini.readString("sys", "quoted"), "  a b ");
    EXPECT_EQ(ini.readString("sys", "note", "dflt"), "dflt"); // a comment is no key
    EXPECT_EQ(ini.readString("nosection", "x", "d"), "d");
    EXPECT_TRUE(ini.sectionExists("OTHER"));
    EXPECT_FALSE(ini.sectionExists("missing"));
    EXPECT_TRUE(ini.valueExists("Other", "X"));
    EXPECT_FALSE(ini.valueExists("sys", "x"));
}

TEST_F(IniFileTest, IntegersAndBooleansFallBackToTheDefault)
{
    // Both hex spellings are here: 0x1F is 31 and $10 is 16. A value such as 12a must give the
    // default as a whole, not the 12 it starts with. For booleans, any doubt is settled by the
    // default as well, while 2 counts as true.
    writeBytes("t.ini",
               "[s]\nn=42\nneg=-7\nhex=0x1F\ndhex=$10\nbad=12a\nempty=\n"
               "b1=1\nb0=0\nb2=2\nbt=true\nbf=False\nbx=maybe\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readInteger("s", "n", 5), 42);
    EXPECT_EQ(ini.readInteger("s", "neg", 5), -7);
    EXPECT_EQ(ini.readInteger("s", "hex", 5), 31);
    EXPECT_EQ(ini.readInteger("s", "dhex", 5), 16);
    EXPECT_EQ(ini.readInteger("s", "bad", 5), 5);
    EXPECT_EQ(ini.readInteger("s", "empty", 5), 5);
    EXPECT_EQ(ini.readInteger("s", "missing", 5), 5);
    EXPECT_TRUE(ini.readBool("s", "b1", false));
    EXPECT_FALSE(ini.readBool("s", "b0", true));
    EXPECT_TRUE(ini.readBool("s", "b2", false));
    EXPECT_TRUE(ini.readBool("s", "bt", false));
    EXPECT_FALSE(ini.readBool("s", "bf", true));
    // Read with both defaults, because a single call could not tell a fallback from a fixed
    // answer.
    EXPECT_TRUE(ini.readBool("s", "bx", true));
    EXPECT_FALSE(ini.readBool("s", "bx", false));
}

TEST_F(IniFileTest, IntegersOutOfRangeGiveTheDefault)
{
    // The default 5 marks a refused text. A sign is taken once and only before the prefix:
    // -$80000000 is -2147483648 and just fits, $80000000 is one too large, and $-1 is refused.
    // Sixteen F digits must not wrap round to -1. The smallest int is written as -2147483647 - 1
    // because 2147483648 is not an int literal.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"-$-80000000", 5}, {"-0x-80000000", 5}, {"$-1", 5}, {"--1", 5}, {"-+1", 5}, {"$", 5}, {"-", 5},
        {"2147483647", 2147483647}, {"2147483648", 5}, {"-2147483648", -2147483647 - 1}, {"-2147483649", 5},
        {"$7FFFFFFF", 2147483647}, {"$80000000", 5}, {"-$80000000", -2147483647 - 1}, {"-0x80000001", 5},
        {"$FFFFFFFFFFFFFFFF", 5}, {"99999999999999999999999", 5}, {"+12", 12}, {"-0", 0},
    };
    for (const auto& c : cases) {
        writeBytes("t.ini", QByteArray("[s]\nn=") + c.text + "\n");
        IniFile ini(path());
        EXPECT_EQ(ini.readInteger("s", "n", 5), c.expected) << c.text;
    }
}

// Gives the permission bits with the set-id and sticky bits, or -1 when stat fails, which equals
// no real mode and so fails the comparison.
int file_mode(const QString& file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

TEST_F(IniFileTest, NewFilesAreForTheOwnerAloneAndOldOnesKeepTheirMode)
{
    IniFile fresh(path("new.ini"));
    ASSERT_TRUE(fresh.writeString("s", "k", "v"));
    EXPECT_EQ(file_mode(path("new.ini")), 0600);
    // The second write meets a file that already exists, so it shows that rewriting does not
    // loosen the mode given at creation.
    ASSERT_TRUE(fresh.writeString("s", "k2", "v"));
    EXPECT_EQ(file_mode(path("new.ini")), 0600);

    writeBytes("old.ini", "[s]\nk=1\n");
    // Sets the mode explicitly so that the test does not depend on the umask it runs under.
    ASSERT_EQ(::chmod(QFile::encodeName(path("old.ini")).constData(), 0644), 0);
    IniFile old(path("old.ini"));
    ASSERT_TRUE(old.writeString("s", "k", "2"));
    EXPECT_EQ(file_mode(path("old.ini")), 0644);
}

TEST_F(IniFileTest, FileOrderCommentsAndSpellingSurviveWrites)
{
    writeBytes("t.ini", "; head comment\n[B]\nZeta=1\nalpha=2\n\n[a]\nk=v\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readSections(), QStringList({"B", "a"}));
    EXPECT_EQ(ini.readSection("b"), QStringList({"Zeta", "alpha"}));

    ASSERT_TRUE(ini.writeString("b", "ZETA", "9"));     // existing key keeps its spelling and place
    ASSERT_TRUE(ini.writeString("b", "middle", "m"));   // new key goes after the last key, before the blank
    ASSERT_TRUE(ini.writeString("New", "n", "1"));      // new section at the end
    EXPECT_EQ(readBytes(), QByteArray("; head comment\n[B]\nZeta=9\nalpha=2\nmiddle=m\n\n[a]\nk=v\n[New]\nn=1\n"));
    EXPECT_EQ(ini.readSectionValues("B"), QStringList({"Zeta=9", "alpha=2", "middle=m"}));
}

TEST_F(IniFileTest, EveryWriteReachesTheFileAndOtherObjectsSeeIt)
{
    IniFile writer(path());
    IniFile reader(path());
    // Reading before the file exists gives this object a state of its own, so the later reads show
    // that it notices writes made through another object.
    EXPECT_EQ(reader.readString("s", "k", "none"), "none");
    ASSERT_TRUE(writer.writeInteger("s", "k", 12));
    EXPECT_EQ(reader.readInteger("s", "k", 0), 12);
    ASSERT_TRUE(writer.writeBool("s", "b", true));
    EXPECT_EQ(readBytes(), QByteArray("[s]\nk=12\nb=1\n"));

    // A change made behind the objects' backs is seen at the next read.
    writeBytes("t.ini", "[s]\nk=13\n");
    EXPECT_EQ(reader.readInteger("s", "k", 0), 13);
    EXPECT_FALSE(reader.valueExists("s", "b"));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    writeBytes("t.ini", "[a]\nx=1\ny=2\n[b]\nz=3\n[A]\nw=4\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.deleteKey("A", "X"));
    // The w under the later [A] is not listed: reading a section that occurs twice uses its first
    // occurrence, whereas erasing below takes both.
    EXPECT_EQ(ini.readSection("a"), QStringList({"y"}));
    // Deleting what is not there counts as success, for a key here and for a section below.
    ASSERT_TRUE(ini.deleteKey("a", "nothing"));
    ASSERT_TRUE(ini.eraseSection("a")); // both sections named a go
    EXPECT_EQ(readBytes(), QByteArray("[b]\nz=3\n"));
    ASSERT_TRUE(ini.eraseSection("missing"));
    EXPECT_EQ(ini.readSections(), QStringList({"b"}));
}

TEST_F(IniFileTest, FirstOfDuplicateKeysCounts)
{
    writeBytes("t.ini", "[s]\nk=1\nK=2\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("s", "k"), "1");
    EXPECT_EQ(ini.readSection("s"), QStringList({"k"}));
    EXPECT_EQ(ini.readSectionValues("s"), QStringList({"k=1"}));
}

TEST_F(IniFileTest, Gb18030FileIsReadAndWrittenBackInGb18030)
{
    const QString section = QStringLiteral("中文");
    const QByteArray original =
        rv::to_gb18030(QStringLiteral("[中文]\r\n名称=泓岫ERP\r\n"));
    // The bytes must not also be valid UTF-8, or the file would not show that the encoding is
    // recognised from its content.
    ASSERT_FALSE(rv::is_valid_utf8(original));
    writeBytes("t.ini", original);

    IniFile ini(path());
    EXPECT_EQ(ini.readString(section, QStringLiteral("名称")), QStringLiteral("泓岫ERP"));
    EXPECT_EQ(ini.encoding(), IniFile::Encoding::Gb18030);
    ASSERT_TRUE(ini.writeString(section, QStringLiteral("说明"), QStringLiteral("测试")));

    // Still GB18030 and still CR LF line ends.
    EXPECT_EQ(readBytes(), rv::to_gb18030(QStringLiteral("[中文]\r\n名称=泓岫ERP\r\n说明=测试\r\n")));
    EXPECT_EQ(IniFile(path()).readString(section, QStringLiteral("说明")), QStringLiteral("测试"));
}

TEST_F(IniFileTest, Utf8FilesStayUtf8AndNewFilesAreUtf8)
{
    // The three leading bytes are the UTF-8 byte order mark. It must not become part of the first
    // section's name, and it must still be there after a write.
    writeBytes("bom.ini", QByteArray("\xEF\xBB\xBF") + QStringLiteral("[s]\nk=值\n").toUtf8());
    IniFile bom(path("bom.ini"));
    EXPECT_EQ(bom.readString("s", "k"), QStringLiteral("值"));
    ASSERT_TRUE(bom.writeString("s", "k2", QStringLiteral("二")));
    EXPECT_EQ(readBytes("bom.ini"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("[s]\nk=值\nk2=二\n").toUtf8());

    IniFile fresh(path("new.ini"));
    ASSERT_TRUE(fresh.writeString(QStringLiteral("系统"), "k", QStringLiteral("值")));
    EXPECT_EQ(fresh.encoding(), IniFile::Encoding::Utf8);
    EXPECT_EQ(readBytes("new.ini"), QStringLiteral("[系统]\nk=值\n").toUtf8());
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsAndLeavesNoValueBehind)
{
    // The write does not create missing folders. After it fails, the object must not answer with
    // the value it could not store.
    IniFile ini(dir.filePath("no/such/folder/t.ini"));
    EXPECT_FALSE(ini.writeString("s", "k", "v"));
    EXPECT_EQ(ini.readString("s", "k", "gone"), "gone");
    EXPECT_TRUE(ini.readSections().isEmpty());
}

TEST(TextCodec, Gb18030ConversionsAndLengths)
{
    const QString text = QStringLiteral("ab中文");
    const QByteArray bytes = rv::to_gb18030(text);
    // The two letters take one byte each and the two Chinese characters two each, which makes the
    // 6 bytes expected from gb18030_length for 4 characters.
    EXPECT_EQ(bytes, QByteArray("ab\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(rv::from_gb18030(bytes), text);
    EXPECT_EQ(rv::gb18030_length(text), 6);
    EXPECT_EQ(rv::gb18030_length(QString()), 0);
    // Characters outside GBK take four bytes.
    EXPECT_EQ(rv::gb18030_length(QStringLiteral("😀")), 4);
    // One text cut inside a surrogate pair leaves nothing behind for the next.
    rv::to_gb18030(QStringLiteral("😀").left(1));
    // The same conversion as above is repeated right after the cut one; a kept half of a surrogate
    // pair would change these bytes.
    EXPECT_EQ(rv::to_gb18030(text), bytes);
    EXPECT_EQ(rv::gb18030_length(QStringLiteral("😀")), 4);
    // Nor does a text whose bytes end inside a character, when decoded: the
    // cut character is left out.
    EXPECT_EQ(rv::from_gb18030(QByteArray("a\xD6\xD0\xCE")), QStringLiteral("a中"));
    // A lead byte CE carried over from the previous call would pair with the letter a, since 0x61
    // is a valid second byte, and swallow it.
    EXPECT_EQ(rv::from_gb18030(QByteArray("ab")), QStringLiteral("ab"));
    EXPECT_EQ(rv::from_gb18030(QByteArray("\xC4")), QString());
    EXPECT_EQ(rv::from_gb18030(bytes), text);

    EXPECT_TRUE(rv::is_valid_utf8(QByteArray()));
    EXPECT_TRUE(rv::is_valid_utf8(QStringLiteral("中").toUtf8()));
    // D6 opens a two-byte UTF-8 sequence, but D0 is not a continuation byte, so the pair is
    // refused.
    EXPECT_FALSE(rv::is_valid_utf8(QByteArray("\xD6\xD0")));
    EXPECT_FALSE(rv::is_valid_utf8(QStringLiteral("中").toUtf8().left(2))); // cut short
}

} // namespace

namespace {

// The ways a write of a settings file can fail on the disk.
enum class Failure { FullDisk, NoNewFileInTheFolder, FileSizeLimit, ReadOnlyFolder };

// While it lives, no file of this process may grow past `bytes` (a write
// beyond fails with EFBIG instead of a signal ending the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal is ignored before the limit is lowered, because its default action ends the
        // process. The previous handler is kept for the destructor.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit changes. Keeping the hard limit lets the destructor raise the soft
        // one again without privileges.
        const rlimit limit{bytes, m_old.rlim_max};
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in reverse, the limit first, so that the low limit is not in force with the old
    // signal handling back.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
    bool m_set = false;
};

// While it lives, the folder takes no new file while its file can still be
// written in place: the folder is read-only for the user this thread acts as
// on files (root acts as nobody, owner of both, for the while).
class ReadOnlyFolder {
public:
    ReadOnlyFolder(const QString& folder, const QString& file) : m_folder(QFile::encodeName(folder))
    {
        // Permission bits do not stop root, so a read-only folder would still take files. Changing
        // the file-system user id drops that override for this thread's file access alone. The
        // chown calls come first because they need root's rights.
        if (::geteuid() == 0) {
            const uid_t nobody = 65534;
            m_ok = ::chown(m_folder.constData(), nobody, nobody) == 0
                   && ::chown(QFile::encodeName(file).constData(), nobody, nobody) == 0;
            ::setfsgid(nobody);
            ::setfsuid(nobody);
            m_switched = true;
        }
        // After the switch this works because the folder now belongs to the acting user. The chown
        // result counts only if a switch was made: for an ordinary user m_ok is still false here
        // and !m_switched lets it through, while for root a failed chown keeps it false.
        m_ok = ::chmod(m_folder.constData(), 0555) == 0 && (m_ok || !m_switched);
    }
    // Takes root's file access back if it was given up, then makes the folder writable again,
    // which the repeated write in the test relies on. Ownership is not changed back.
    ~ReadOnlyFolder()
    {
        if (m_switched) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
        ::chmod(m_folder.constData(), 0755);
    }
    bool ok() const { return m_ok; }

private:
    QByteArray m_folder;
    bool m_ok = false;
    bool m_switched = false;
};

} // namespace

// A write that cannot be completed leaves the settings file exactly as it
// was (never empty, never half-written, never rewritten in place), says why
// in Chinese, and leaves no stray file beside it; once the disk has room
// again the same write goes through.
TEST_F(IniFileTest, AWriteThatFailsLeavesTheFileAsItWas)
{
    const QByteArray original = "[SYS]\nserver_ip=10.0.0.1\nserver_port=3050\nDBUSER_NO=SYSDBA\n"
                                "DBUSER_PWD=masterkey\ninstall_id=7f3a\n";
    struct Case {
        const char* name;
        Failure failure;
        const char* reason;
    };
    // Running out of blocks and running out of inodes are both reported by the system as ENOSPC,
    // hence the same reason text for the first two cases.
    for (const Case& c : {Case{"full disk", Failure::FullDisk, "(磁盘已满)"},
                          Case{"no new file in the folder", Failure::NoNewFileInTheFolder, "(磁盘已满)"},
                          Case{"file size limit", Failure::FileSizeLimit, "(文件超出允许的大小)"},
                          Case{"read-only folder", Failure::ReadOnlyFolder, "(没有写入权限)"}}) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'_'));
        std::optional<testsupport::FullDisk> disk;
        if (c.failure == Failure::FullDisk || c.failure == Failure::NoNewFileInTheFolder) {
            disk.emplace(folder, 64 * 1024, c.failure == Failure::NoNewFileInTheFolder ? 8 : 0);
            // A disk that cannot be mounted here is reported on the error output and its case
            // skipped, so the remaining cases still run.
            if (!disk->mounted()) {
                std::fprintf(stderr, "%s: not tried, %s\n", c.name, qPrintable(disk->why()));
                continue;
            }
        } else {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const QString file = folder + QStringLiteral("/sys.ini");
        {
            // The inner scope closes the file before the IniFile reads it, so the original bytes
            // are out of the buffer by then.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(original), original.size());
        }
        IniFile ini(file);
        // Makes the object hold the old content before anything fails, so the checks after the
        // failure cover its memory as well as the file.
        EXPECT_EQ(ini.readString("SYS", "server_ip"), "10.0.0.1");

        // Declared outside the branches so the result is checked after the limit or the read-only
        // folder has been undone; both guards end with their branch.
        bool written = true;
        if (c.failure == Failure::FileSizeLimit) {
            // The limit equals the present size. The new password value has 26 characters instead
            // of 9 and a key is added, so the new content cannot fit.
            FileSizeLimit limit(rlim_t(original.size()));
            ASSERT_TRUE(limit.set());
            written = ini.writeStrings("SYS", {{"DBUSER_PWD", "0123456789abcdef0123456789"}, {"IS_JM", "Y"}});
        } else if (c.failure == Failure::ReadOnlyFolder) {
            // The folders above let the other user pass.
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
            ReadOnlyFolder readOnly(folder, file);
            ASSERT_TRUE(readOnly.ok());
            written = ini.writeStrings("SYS", {{"DBUSER_PWD", "0123456789abcdef0123456789"}, {"IS_JM", "Y"}});
        } else {
            // The disk is filled only now, after the original file was stored, so it is the new
            // write that finds no room.
            ASSERT_TRUE(c.failure == Failure::FullDisk ? disk->fill_blocks() : disk->fill_inodes());
            written = ini.writeStrings("SYS", {{"DBUSER_PWD", "0123456789abcdef0123456789"}, {"IS_JM", "Y"}});
        }
        EXPECT_FALSE(written);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), original);
        f.close();
        EXPECT_EQ(ini.failureText(), QStringLiteral("无法写入配置文件:") + file + QString::fromUtf8(c.reason));
        // What the object holds is the file again, not the write that failed.
        EXPECT_EQ(ini.readString("SYS", "DBUSER_PWD"), "masterkey");
        EXPECT_FALSE(ini.valueExists("SYS", "IS_JM"));
        // Hidden and system entries are listed too, so a temporary file with a leading dot would
        // not go unnoticed.
        const QStringList left = disk ? disk->files()
                                      : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        EXPECT_EQ(left, QStringList{QStringLiteral("sys.ini")});

        if (disk)
            disk->free_space();
        // The same object is used again: an earlier failure must not block it, and success must
        // clear the failure text.
        ASSERT_TRUE(ini.writeStrings("SYS", {{"DBUSER_PWD", "0123456789abcdef0123456789"}, {"IS_JM", "Y"}}));
        EXPECT_TRUE(ini.failureText().isEmpty());
        EXPECT_EQ(IniFile(file).readString("SYS", "IS_JM"), "Y");
        // This key was not among those written, so it shows that the rest of the file was carried
        // over.
        EXPECT_EQ(IniFile(file).readString("SYS", "install_id"), "7f3a");
    }
}

// A settings file reached through a link is replaced where the link leads;
// the link stays a link.
TEST_F(IniFileTest, ALinkedFileIsReplacedWhereTheLinkLeads)
{
    writeBytes("real.ini", "[s]\nk=1\n");
    ASSERT_TRUE(QFile::link(path("real.ini"), path("link.ini")));
    IniFile ini(path("link.ini"));
    ASSERT_TRUE(ini.writeString("s", "k", "2"));
    // Renaming a new file onto the link's own path would turn the link into a plain file and leave
    // real.ini with the old value; this check and the next catch both.
    EXPECT_TRUE(QFileInfo(path("link.ini")).isSymLink());
    EXPECT_EQ(readBytes("real.ini"), QByteArray("[s]\nk=2\n"));
}
