// Script objects from table p_object and from packed object files: loading,
// the compile cache, recompiling after a change of the stamp, and names that
// would leave the dll/ folder.

#include "script_support.h"
#include "support/program.h"
#include "test_object_store_fixture.h"

#include "core/cipher.h"

#include <QFile>

using objtest::EngineDbTest;

namespace {

std::uint64_t generation_of(rvs::Tfun_rec* f) { return f && f->object ? f->object->generation : 0; }

void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST_F(EngineDbTest, TableObjectIsCachedAndRecompiledWhenItsStampChanges)
{
    put(QStringLiteral("p_hello"), QStringLiteral("create procedure p_hello as\nprint 'v1'"), QStringLiteral("1"));
    EXPECT_EQ(run_named(QStringLiteral("p_hello")), "v1");
    rvs::Tfun_rec* f = rvs::fun_find(&Dm_Data->morvi_erp, QStringLiteral("p_hello"));
    ASSERT_NE(f, nullptr);
    const auto gen = generation_of(f);

    // a new text under the same stamp is not seen: the cached object runs
    Dm_Data->morvi_erp.execute(QStringLiteral("update p_object set data = 'create procedure p_hello as print ''v2'''"));
    EXPECT_EQ(run_named(QStringLiteral("p_hello")), "v1");
    EXPECT_EQ(generation_of(f), gen);

    // a new stamp is: the same entry, reloaded and compiled again
    Dm_Data->morvi_erp.execute(QStringLiteral("update p_object set flag = '2'"));
    EXPECT_EQ(run_named(QStringLiteral("p_hello")), "v2");
    EXPECT_EQ(rvs::fun_find(&Dm_Data->morvi_erp, QStringLiteral("p_hello")), f);
    EXPECT_NE(generation_of(f), gen);
    EXPECT_EQ(f->stamp.toStdString(), "2");

    // qualifiers, brackets and case find the same entry
    EXPECT_EQ(rvs::fun_get(QStringLiteral("t"), QStringLiteral("[erp].[dbo].[P_Hello]"), &Dm_Data->morvi_erp,
                           QString()),
              f);
    // another connection is another cache entry
    rv::db::Connection other;
    EXPECT_EQ(rvs::fun_find(&other, QStringLiteral("p_hello")), nullptr);
}

TEST_F(EngineDbTest, EmptyFlagReadsAsStampZero)
{
    put(QStringLiteral("p_flag"), QStringLiteral("create procedure p_flag as print 'a'"), QVariant());
    EXPECT_EQ(store.get_stamp(QStringLiteral("p_flag")).toStdString(), "0");
    EXPECT_EQ(run_named(QStringLiteral("p_flag")), "a");
    rvs::Tfun_rec* f = rvs::fun_find(&Dm_Data->morvi_erp, QStringLiteral("p_flag"));
    const auto gen = generation_of(f);
    // from empty to "0" is no change
    Dm_Data->morvi_erp.execute(QStringLiteral("update p_object set flag = '0' where obj_name = 'p_flag'"));
    EXPECT_EQ(run_named(QStringLiteral("p_flag")), "a");
    EXPECT_EQ(generation_of(f), gen);
    // padded flags read trimmed: no reload at every call
    Dm_Data->morvi_erp.execute(QStringLiteral("update p_object set flag = '7  ' where obj_name = 'p_flag'"));
    EXPECT_EQ(run_named(QStringLiteral("p_flag")), "a");
    const auto gen7 = generation_of(f);
    EXPECT_EQ(run_named(QStringLiteral("p_flag")), "a");
    EXPECT_EQ(generation_of(f), gen7);
}

TEST_F(EngineDbTest, MissingObjectsAndStoreErrors)
{
    EXPECT_EQ(run_named(QStringLiteral("p_none")), "!对象不存在:p_none");
    EXPECT_TRUE(store.get_stamp(QStringLiteral("p_none")).isEmpty());
    EXPECT_FALSE(rvs::fun_exists(QStringLiteral("p_none"), &Dm_Data->morvi_erp));
    // a row whose text is just the object's name holds no object
    put(QStringLiteral("p_self"), QStringLiteral("p_self"));
    EXPECT_EQ(run_named(QStringLiteral("p_self")), "!对象不存在:p_self");
    // without a connection the table cannot be read: nothing is found
    rvs::engine().cur_connection = nullptr;
    put(QStringLiteral("p_there"), QStringLiteral("print 1"));
    EXPECT_EQ(run_named(QStringLiteral("p_there")), "!对象不存在:p_there");
    // a closed connection: the driver's text reaches the caller
    rvs::engine().cur_connection = &Dm_Data->morvi_erp;
    Dm_Data->morvi_erp.close();
    std::string out = run_named(QStringLiteral("p_there"));
    EXPECT_EQ(out.rfind("!", 0), 0u) << out;
    EXPECT_EQ(out.find("对象不存在"), std::string::npos) << out;
}

TEST_F(EngineDbTest, NestedCallSeesANewStampAfterTheNextGetOfAnotherObject)
{
    put(QStringLiteral("p_inner"), QStringLiteral("create procedure p_inner as print 'inner 1'"));
    put(QStringLiteral("p_outer"), QStringLiteral("create procedure p_outer as\nexec p_inner\nprint 'outer'"));
    EXPECT_EQ(run_named(QStringLiteral("p_outer")), "inner 1|outer");

    put(QStringLiteral("p_inner"), QStringLiteral("create procedure p_inner as print 'inner 2'"), QStringLiteral("2"));
    // fun_get of p_outer marks p_inner stale; its nested call re-reads the stamp
    EXPECT_EQ(run_named(QStringLiteral("p_outer")), "inner 2|outer");
    rvs::Tfun_rec* inner = rvs::fun_find(&Dm_Data->morvi_erp, QStringLiteral("p_inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->stale, 0);
    EXPECT_EQ(inner->stamp.toStdString(), "2");
}

TEST_F(EngineDbTest, PackedObjectFilesAreReadWithTheKey)
{
    store.mode = rvs::ObjectStore::Mode::files;
    const QString dir = dll.path() + QStringLiteral("/");
    write_file(dir + QStringLiteral("p_file.dll"),
               rvs::pack_object_source(QStringLiteral("create procedure p_file as print '根目录'"), store.key));
    EXPECT_EQ(store.get_stamp(QStringLiteral("p_file")).toStdString(), "0");
    // the scrambled bytes are not the text
    QFile raw(dir + QStringLiteral("p_file.dll"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("create procedure"));

    EXPECT_EQ(run_named(QStringLiteral("p_file")), "根目录");
    rvs::Tfun_rec* f = rvs::fun_find(&Dm_Data->morvi_erp, QStringLiteral("p_file"));
    ASSERT_NE(f, nullptr);
    // loaded without a stamp: the next get finds "0" and compiles once more,
    // after which the entry stays as it is
    EXPECT_TRUE(f->stamp.isEmpty());
    auto gen = generation_of(f);
    EXPECT_EQ(run_named(QStringLiteral("p_file")), "根目录");
    EXPECT_NE(generation_of(f), gen);
    gen = generation_of(f);
    EXPECT_EQ(run_named(QStringLiteral("p_file")), "根目录");
    EXPECT_EQ(generation_of(f), gen);

    // the system's own folder comes first
    write_file(dir + QStringLiteral("01/p_sys.dll"),
               rvs::pack_object_source(QStringLiteral("create procedure p_sys as print 'sys 01'"), store.key));
    write_file(dir + QStringLiteral("p_sys.dll"),
               rvs::pack_object_source(QStringLiteral("create procedure p_sys as print 'root'"), store.key));
    EXPECT_EQ(run_named(QStringLiteral("p_sys")), "sys 01");

    // a file holding its own name is no object; a file written with another
    // key gives no usable text
    write_file(dir + QStringLiteral("p_name.dll"), rvs::pack_object_source(QStringLiteral("p_name"), store.key));
    EXPECT_EQ(run_named(QStringLiteral("p_name")), "!对象不存在:p_name");
    EXPECT_NE(rvs::unpack_object_source(rvs::pack_object_source(QStringLiteral("print 1"), QStringLiteral("k2")),
                                        store.key),
              QStringLiteral("print 1"));
}

TEST_F(EngineDbTest, NamesThatLeaveTheFolderAreRefused)
{
    store.mode = rvs::ObjectStore::Mode::files;
    const QString dir = dll.path() + QStringLiteral("/");
    // a file next to the dll folder, and one a bracketed name could reach
    write_file(dll.path() + QStringLiteral("/../evil.dll"),
               rvs::pack_object_source(QStringLiteral("print 'evil'"), store.key));
    write_file(dir + QStringLiteral("sub/p_x.dll"), rvs::pack_object_source(QStringLiteral("print 'x'"), store.key));
    for (const char* name : {"../evil", "[..\\evil]", "[sub/p_x]", "[sub\\p_x]"}) {
        const QString n = QString::fromUtf8(name);
        EXPECT_TRUE(store.get_stamp(rvs::name_split(n).name).isEmpty()) << name;
        std::string out = run_named(n);
        EXPECT_EQ(out.rfind("!对象不存在:", 0), 0u) << name << " " << out;
    }
    // a system number that is a path does not lead outside either
    store.sys_id = QStringLiteral("..");
    write_file(dir + QStringLiteral("p_ok.dll"), rvs::pack_object_source(QStringLiteral("print 'ok'"), store.key));
    EXPECT_EQ(store.object_file(QStringLiteral("p_ok")), dir + QStringLiteral("p_ok.dll"));
    EXPECT_FALSE(rvs::object_name_is_safe(QStringLiteral("a..b")));
    EXPECT_TRUE(rvs::object_name_is_safe(QStringLiteral("p_calc")));
}

TEST(ObjectFileKey, DefaultSettingDeciphersAndBadSettingGivesNoKey)
{
    EXPECT_EQ(rvs::object_file_key_from(QString()).toStdString(), "rv.objects/2026.12.key#1");
    EXPECT_EQ(rvs::object_file_key_from(QString::fromLatin1(rvs::obj_file_key_default)),
              rvs::object_file_key_from(QString()));
    EXPECT_TRUE(rvs::object_file_key_from(QStringLiteral("not hex")).isEmpty());
    // round trip, Chinese text included
    const QString src = QStringLiteral("create procedure p as print '中文'");
    const QString key = rvs::object_file_key_from(QString());
    EXPECT_EQ(rvs::unpack_object_source(rvs::pack_object_source(src, key), key), src);
}

TEST_F(EngineDbTest, PackerToolWritesFilesTheStoreReads)
{
    const QString tool = testsupport::program_path(QStringLiteral("rv_objpack"));
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "rv_objpack not built";
    QTemporaryDir src;
    const QString file = src.filePath(QStringLiteral("P_Tool.sql"));
    write_file(file, QStringLiteral("create procedure p_tool as print '打包'").toUtf8());
    const QString bad = src.filePath(QStringLiteral("a..b.sql"));
    write_file(bad, QByteArray("print 1"));

    // default key
    testsupport::Ran r = testsupport::run_bounded(tool, {QStringLiteral("-o"), dll.path(), file}, tool, {60000, 60000});
    ASSERT_TRUE(r.ended) << r.failure.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    store.mode = rvs::ObjectStore::Mode::files;
    EXPECT_EQ(run_named(QStringLiteral("p_tool")), "打包");

    // the key of an installation's sys.ini; an unsafe name is refused
    const QString other_key = str_encrypt(QStringLiteral("another key"), QString());
    const QString ini = src.filePath(QStringLiteral("sys.ini"));
    write_file(ini, (QStringLiteral("[SYS]\nobj_file_key=") + other_key + "\n").toUtf8());
    QTemporaryDir out2;
    r = testsupport::run_bounded(tool, {QStringLiteral("--ini"), ini, QStringLiteral("-o"), out2.path(), file, bad}, tool,
                             {60000, 60000});
    ASSERT_TRUE(r.ended) << r.failure.toStdString();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("对象名称无效")));
    QFile packed(out2.filePath(QStringLiteral("p_tool.dll")));
    ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
    EXPECT_EQ(rvs::unpack_object_source(packed.readAll(), QStringLiteral("another key")).toStdString(),
              "create procedure p_tool as print '打包'");
    EXPECT_FALSE(QFileInfo::exists(out2.filePath(QStringLiteral("a..b.dll"))));
}

TEST_F(ScriptTest, ArgumentsBindToParametersOfTheCalledObject)
{
    db.put("p_o", "create procedure p_o (@a int, @r int = 7 output) as\nset @r = @r + @a\nprint @r");
    const ScriptCase cases[] = {
        // an output parameter with a default but no argument has nowhere to go
        {"exec p_o 1", "! \\n 第1行\\np_o.传入参数需为变量!"},
        {"declare @x int\nset @x = 1\nexec p_o 2, @x output\nprint @x", "3|3"},
        // a constant for an output parameter: nothing is copied back
        {"declare @x int\nset @x = 5\nexec p_o 2, 10 output\nprint @x", "12|5"},
        // by name the order does not matter and extra arguments are ignored
        {"declare @x int\nset @x = 1\nexec p_o @r = @x output, @a = 4, @zz = 9\nprint @x", "5|5"},
        {"declare @x int\nexec p_o 1, @x output, 3", "! \\n 第2行\\np_o.多传入参数"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}
