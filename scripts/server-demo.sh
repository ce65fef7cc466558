#!/usr/bin/env bash
# The demo on a Firebird server of its own, for several clients at once.
#
#   server-demo.sh start <folder> <port>   lays the demo out in <folder> on its
#                                          first start, then starts the server
#   server-demo.sh site <folder> <port>    the same for a site: laid out to
#                                          listen on every address (or the
#                                          one RV_BIND_ADDRESS names), the
#                                          passwords of its database user and
#                                          of the program's administrator
#                                          asked, the demo's other users
#                                          locked
#   server-demo.sh grant <folder>          grants the folder's database user
#                                          its rights in every database of
#                                          <folder>/server/db (server stopped)
#   server-demo.sh stop <folder>           stops that server
#
# <folder>/server holds the server's own configuration (firebird.conf,
# databases.conf with the aliases rv_sys, rv_log, the business database's
# number and rv_mail, nothing else), its own security database with a SYSDBA
# password made for this folder (server/sysdba.password), the aliases'
# security database (clients.fdb) with the same SYSDBA and the clients'
# database user RV_CLIENT, and the four databases in <folder>/server/db.
# <folder>/client1 and <folder>/client2 are demo installations without db/
# whose ini/sys.ini names the server, the port and RV_CLIENT.
# The server is the distribution's /usr/sbin/firebird run as a process of its
# own with that configuration; the system service is not used. The demo's
# listens on 127.0.0.1 only, a site's on every address unless RV_BIND_ADDRESS
# names one at its first start; whatever RemoteBindAddress server/firebird.conf
# holds then is kept by every later start, so a site may change it there.
# Starting again with another port moves everything to it, once the server
# answers there.
#
# RV_BIN names the folder holding rv_mkdemo, RV_ERP, rv_urp, rv_sheet_read,
# rv_server_preload.so and the schema/ folder the build puts beside them
# (default: build/bin of this source tree).
#
# RV_DB_USER, at the first start, names the clients' database user (default:
# RV_CLIENT); its password is read from the file RV_DB_PASSWORD_FILE names,
# or asked at the terminal by the site command, never taken from the command
# line (the demo's start makes one for the folder). The site command asks
# the program administrator's password (admin) the same way, or reads it from
# the file RV_ADMIN_PASSWORD_FILE names (start as well), and locks the demo's
# other users: a site's databases are reached from other machines, and the
# demo's passwords are printed for all to read. A start of a folder laid out
# already refuses another user or password.
#
# Started by root, the server runs as the distribution's unprivileged
# firebird user; started by another user, as that user. Either way it must be
# able to reach the folder: every folder above it must let it in. Run by
# root, the script never opens, changes or owns a file through a name the
# engine's user can replace: <folder>/server stays root's (0755) with root's
# own files in it (the configuration, SYSDBA's password, 0600), the engine
# gets the databases, lock and temporary folders and its log files; the
# engine's tools after the first start run as the engine's user; a link at
# one of root's names is refused.
#
# The server's own log (the engine's lines and what it prints) is
# <folder>/server/server.log; a start keeps the logs of the runs before it as
# server.log.1 (the last) up to server.log.9.
#
# The server creates, opens for writing or removes no file outside
# <folder>/server, whoever asks (see tools/server_preload): a client's user
# cannot have it restore, back up or create a database elsewhere.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${RV_BIN:-$here/build/bin}"
# The server starts in its own folder: a relative RV_BIN would name nothing
# there, and the preload would be missing without a word.
[ -d "$bin" ] && bin="$(cd "$bin" && pwd)"
fb_server=/usr/sbin/firebird
preload="$bin/rv_server_preload.so"
fb_root=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$fb_root" ] || fb_root="$(dirname "$(find /usr/lib -path '*firebird/3.0/firebird.msg' -print -quit 2>/dev/null)")"

die() { echo "server-demo: $*" >&2; exit 1; }
usage() { die "用法: server-demo.sh start <文件夹> <端口> | site <文件夹> <端口> | grant <文件夹> | stop <文件夹>"; }

# A pause of the given seconds taken by the shell itself, on a pipe that only
# this shell holds (so nothing ever comes): the waits below look several
# times a second for as long as a server takes to start or stop, and a sleep
# program started for each look made hundreds of processes per run.
exec {pause_fd}<> <(:)
pause() { read -r -t "$1" -u "$pause_fd" _ || true; }

# Sets each key=value in [section] of an ini file, adding what is missing:
#   ini_set <file> <section> <key> <value> [<key> <value> ...]
# All of a file's keys in one pass: every pass is three programs run.
ini_set() {
    local file="$1" section="$2" tmp
    shift 2
    tmp="$(mktemp "$file.XXXXXX")"
    awk -v s="[$section]" '
        BEGIN {
            for (i = 1; i + 1 < ARGC; i += 2) { n++; k[n] = ARGV[i]; v[n] = ARGV[i + 1] }
            ARGC = 1
        }
        function put(i) { if (!done[i]) print k[i] "=" v[i]; done[i] = 1 }
        function put_rest(  i) { for (i = 1; i <= n; i++) put(i) }
        function all_done(  i) { for (i = 1; i <= n; i++) if (!done[i]) return 0; return 1 }
        /^\[/ { if (in_s) put_rest(); in_s = (tolower($0) == tolower(s)); print; next }
        in_s {
            for (i = 1; i <= n; i++)
                if (tolower(substr($0, 1, length(k[i]) + 1)) == tolower(k[i] "=")) { put(i); next }
        }
        { print }
        END { if (!in_s && !all_done()) print s; put_rest() }' "$@" <"$file" >"$tmp"
    mv "$tmp" "$file"
}

# The user the engine's own tools run as on the folder's files: root while
# the first start lays the folder out (nothing in it is another user's yet),
# the engine's user from then on. Root's own engine would open, write and
# create its lock files and databases through names in folders the engine's
# user controls.
as_tool=()

# An embedded engine's tool on the folder's files (the server down), sharing
# the server's lock files: the distribution's lock folder is its user's alone.
engine_tool() { "${as_tool[@]}" env FIREBIRD_LOCK="$srv/lock" "$@"; }

# isql, the one way this script runs SQL (the statements on its input): as
# SYSDBA, quiet, ending at the first failed statement with a non-zero
# status, and always in UTF-8 (without a character set the engine stores '?'
# for every byte of a folder's Chinese name in a path, and of a Chinese text).
#   sql <how> [<database>]
# how: "file"   a database file through an embedded engine with the
#               machine's own configuration (the folder's, DatabaseAccess =
#               None, bars opening a database by its path), as the tool
#               user, sharing the server's lock files: the server is down;
#      "folder" the same through the folder's own configuration: the
#               security database and its users are the folder's.
# (A start asks its own server through ask_server.)
# What isql prints is not shown: on failure the cause, in Chinese, is in
# sql_failure, and the engine's own lines are in the server's log.
sql() {
    local how="$1" run=(isql-fb -q -b -ch UTF8 -user SYSDBA) said status=0
    shift
    run+=("$@")
    sql_failure=""
    case "$how" in
    file) said="$("${as_tool[@]}" env -u FIREBIRD -u FIREBIRD_MSG FIREBIRD_LOCK="$srv/lock" "${run[@]}" 2>&1 >/dev/null)" ;;
    folder) said="$("${as_tool[@]}" env FIREBIRD="$srv" FIREBIRD_MSG="$srv" FIREBIRD_LOCK="$srv/lock" "${run[@]}" 2>&1 >/dev/null)" ;;
    esac || status=$?
    [ "$status" -ne 0 ] || return 0
    sql_failure="$(engine_refusal "$said" "isql on ${1:-a new database}")"
    return "$status"
}

# Why the engine refused, in Chinese, from what its tool printed: the
# engine's own lines go to the server's log, where whoever needs them reads
# them, never to the terminal.
engine_refusal() {
    local said="$1" what="$2"
    printf '%(%Y-%m-%d %H:%M:%S)T server-demo %s: the engine said\n%s\n' -1 "$what" "$said" >>"$srv/server.log"
    case "$said" in
    *"Permission denied"*) echo "用户 $engine_user 无权读写该文件" ;;
    *"unsupported on-disk structure"*)
        echo "该数据库不是 Firebird 3 的格式: 请在其原来的 Firebird 版本上备份, 再以 Firebird 3 恢复" ;;
    *"not a valid database"* | *"File size is less than expected"* | *"wrong page type"* | *"database file appears corrupt"*)
        echo "该文件不是 Firebird 数据库, 或已损坏" ;;
    *"shutdown"*) echo "该数据库处于关闭 (shutdown) 状态" ;;
    *"lock time-out"* | *"being used"* | *"in use"*) echo "该数据库正被其他程序使用" ;;
    *"No such file"*) echo "找不到该文件" ;;
    *"No space left"*) echo "磁盘已满" ;;
    *) echo "数据库引擎拒绝了这一操作" ;;
    esac
}

# The clients' database user, and the password it is given when the folder
# is laid out (none: one made for the folder).
client_user="${RV_DB_USER:-RV_CLIENT}"
client_password_given=""
# A site's program administrator's password (none: the demo's own users).
administrator_password=""
[[ "$client_user" =~ ^[A-Za-z][A-Za-z0-9_]{0,30}$ ]] && [ "${client_user^^}" != SYSDBA ] ||
    die "数据库用户名无效: $client_user (字母开头, 只含字母, 数字和下划线, 且不是 SYSDBA)"
# A password typed on the command line stays in the shell's history.
[ -z "${RV_DB_PASSWORD+x}" ] ||
    die "不从命令行或环境变量 RV_DB_PASSWORD 读取数据库密码: 请把密码写入一个只有您能读的文件, 以 RV_DB_PASSWORD_FILE=<文件> 指定, 或用 site 命令在终端输入"

# A password from the first line of the file the variable <file_var> names,
# or asked twice at the terminal (not shown) when <ask> is 1; into the
# variable <into>, empty when neither.
read_password() {
    local into="$1" file_var="$2" whose="$3" ask="$4" typed="" again file="${!2:-}"
    if [ -n "$file" ]; then
        [ -f "$file" ] && [ -r "$file" ] || die "读不到密码文件 $file"
        IFS= read -r typed <"$file" || true
        [ -n "$typed" ] || die "密码文件 $file 的第一行是空的"
    elif [ "$ask" = 1 ]; then
        [ -t 0 ] ||
            die "没有终端可输入${whose}的密码: 请把密码写入一个只有您能读的文件, 以 $file_var=<文件> 指定"
        IFS= read -r -s -p "${whose}的密码: " typed || true
        echo >&2
        IFS= read -r -s -p "再输入一次: " again || true
        echo >&2
        [ "$typed" = "$again" ] || die "两次输入的密码不同"
        [ -n "$typed" ] || die "密码不能为空"
    fi
    printf -v "$into" '%s' "$typed"
}

# The clients' password from the file RV_DB_PASSWORD_FILE names, or asked at
# the terminal when <ask> is 1; into client_password_given. A site's
# databases are reached by other machines: the program's administrator gets
# a password of the site's own as well (RV_ADMIN_PASSWORD_FILE, or asked),
# never the demo's printed one, and the demo's other users are locked.
read_client_password() {
    local ask="$1"
    read_password client_password_given RV_DB_PASSWORD_FILE "数据库用户 $client_user " "$ask"
    [[ "$client_password_given" =~ ^[A-Za-z0-9_.,:@%+=-]*$ ]] ||
        die "数据库密码只能含字母, 数字和 _.,:@%+=-"
    read_password administrator_password RV_ADMIN_PASSWORD_FILE "程序管理员 admin " "$ask"
    [ "${#administrator_password}" -le 40 ] && [[ ! "$administrator_password" =~ [[:cntrl:]] ]] ||
        die "程序管理员的密码最多 40 个字符, 不含控制字符"
}

# The user the engine runs as: never root. Root hands it to the
# distribution's firebird user, whom firebird3.0-server makes.
engine_user="$(id -un)"
as_engine=()
if [ "$(id -u)" -eq 0 ]; then
    engine_user=firebird
    as_engine=(setpriv --reuid=firebird --regid=firebird --init-groups)
fi

server_env() {
    export FIREBIRD="$srv" FIREBIRD_LOCK="$srv/lock" FIREBIRD_MSG="$srv"
}

server_pid() {
    local pid comm=""
    [ -f "$srv/server.pid" ] || return 1
    pid="$(<"$srv/server.pid")"
    [ -n "$pid" ] || return 1
    { read -r comm <"/proc/$pid/comm"; } 2>/dev/null || true
    kill -0 "$pid" 2>/dev/null && [ "$comm" = firebird ] || return 1
    echo "$pid"
}

# The port the server was last configured for.
configured_port() {
    sed -n 's/^RemoteServicePort = //p' "$srv/firebird.conf" 2>/dev/null
}

# A database file's name without its folder and .fdb.
name_of() {
    local name="${1##*/}"
    echo "${name%.fdb}"
}

# Only the aliases written here can be opened through this server; the
# security databases have none. The clients' user is known to the aliases'
# own security database only (clients.fdb): it cannot log in to the services
# manager, which knows the server's (SYSDBA alone), and so can ask it for
# nothing (no backup, restore, validation or statistics). The engine reaches
# clients.fdb through an alias too (DatabaseAccess); its connect trigger turns
# away all but SYSDBA, and the clients' user cannot even log in to it.
write_databases_conf() {
    local f
    {
        for f in "$srv/db/"*.fdb; do
            printf '%s = %s\n{\n    SecurityDatabase = rv_clients\n}\n' "$(name_of "$f")" "$f"
        done
        echo "rv_clients = $srv/clients.fdb"
    } >"$srv/databases.conf"
}

# The security databases' connect trigger, written again whenever the user
# the engine runs as changes (the server down): whoever reaches one (the
# engine lets its file be opened by path whatever DatabaseAccess says) is
# turned away but SYSDBA and the engine itself, whose own look-ups attach
# without a network, as the user it runs as (SYSDBA when it runs as root).
refuse_security_logins() {
    local f engine="${engine_user^^}"
    local known=""
    [ ! -f "$srv/engine_user" ] || known="$(<"$srv/engine_user")"
    [ "$known" != "$engine" ] || return 0
    for f in "$srv/security3.fdb" "$srv/clients.fdb"; do
        [ -f "$f" ] || continue
        sql file "$f" <<EOF || die "没能为 $f 设置连接触发器: $sql_failure (详见 $srv/server.log)"
SET TERM ^;
CREATE OR ALTER TRIGGER SECURITY_DB_SYSDBA_ONLY ON CONNECT AS
BEGIN
    IF (CURRENT_USER <> 'SYSDBA' AND NOT (CURRENT_USER = '$engine'
        AND RDB\$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') IS NULL)) THEN EXCEPTION SECURITY_DB_REFUSED;
END^
SET TERM ;^
COMMIT;
EOF
    done
    echo "$engine" >"$srv/engine_user"
}

# The security databases lie in root's folder, where the engine creates no
# file: the difference file an nbackup lock of one makes goes to the
# engine's temporary folder instead (the server down). The one named before
# (flag 32 in RDB$FILES) is dropped first: naming a second one fails.
security_deltas_in_tmp() {
    local f
    for f in "$srv/security3.fdb" "$srv/clients.fdb"; do
        [ -f "$f" ] || continue
        sql file "$f" <<EOF || true
SET TERM ^;
EXECUTE BLOCK AS
BEGIN
    IF (EXISTS(SELECT 1 FROM RDB\$FILES WHERE RDB\$FILE_FLAGS = 32)) THEN
        EXECUTE STATEMENT 'ALTER DATABASE DROP DIFFERENCE FILE';
END^
SET TERM ;^
COMMIT;
ALTER DATABASE ADD DIFFERENCE FILE '$srv/tmp/${f##*/}.delta';
COMMIT;
EOF
    done
}

# The aliases' security database made from the server's, which then keeps
# SYSDBA alone; the server is down. A folder laid out before it existed gets
# it at its next start.
separate_client_users() {
    [ -f "$srv/clients.fdb" ] && return 0
    rm -f "$srv/clients.fdb.new"
    cp "$srv/security3.fdb" "$srv/clients.fdb.new"
    sql folder "$srv/security3.fdb" <<EOF || die "没能从服务器的安全数据库去掉用户 $client_user: $sql_failure (详见 $srv/server.log)"
DROP USER $client_user USING PLUGIN Srp;
COMMIT;
EOF
    mv "$srv/clients.fdb.new" "$srv/clients.fdb"
    write_databases_conf
}

# A lay-out that stops half-way (a program or its schema missing, a step
# refused) removes what it made: the folder was empty when it began, and a
# retry would otherwise be refused as "不是空文件夹". The folder itself goes
# too when this command made it.
laying_out=""
folder_made=""
undo_lay_out() {
    [ -n "$laying_out" ] || return 0
    laying_out=""
    find "$folder" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} + 2>/dev/null || true
    if [ -n "$folder_made" ]; then
        rmdir -- "$folder" 2>/dev/null || true
    fi
    echo "server-demo: 布置没有完成, 已删除布置中建立的文件" >&2
}

lay_out() {
    [ -x "$bin/rv_mkdemo" ] || die "找不到 $bin/rv_mkdemo (先编译, 或以 RV_BIN 指定程序文件夹)"
    [ -z "$(ls -A "$folder")" ] || die "$folder 不是空文件夹, 也不是完整的服务器演示: 请删除后重试"
    laying_out=1
    trap undo_lay_out EXIT
    mkdir -p "$srv/db" "$srv/lock"
    # Its embedded engine's lock files beside the server's: the
    # distribution's lock folder lets in its own user alone.
    if [ -n "$administrator_password" ]; then
        printf '%s\n' "$administrator_password" |
            FIREBIRD_LOCK="$srv/lock" "$bin/rv_mkdemo" --site "$folder/client1" >/dev/null
    else
        FIREBIRD_LOCK="$srv/lock" "$bin/rv_mkdemo" "$folder/client1" >/dev/null
    fi
    chmod 0755 "$srv"
    echo "$client_user" >"$srv/client_user"
    mv "$folder/client1/db/"*.fdb "$srv/db/"
    rmdir "$folder/client1/db"

    # The engine's own files stay where the distribution put them.
    local f
    for f in firebird.msg intl plugins lib UDF; do
        [ -e "$fb_root/$f" ] && ln -sfn "$fb_root/$f" "$srv/$f"
    done
    cp "$fb_root/plugins.conf" "$srv/plugins.conf"

    write_databases_conf

    # Passwords of this folder's own, never built-in ones: SYSDBA's for the
    # tools that manage the server, the clients' for the program.
    local password client_password="$client_password_given"
    password="$(head -c 512 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 16)"
    [ -n "$client_password" ] || client_password="$(head -c 512 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 16)"
    (umask 077 && echo "$password" >"$srv/sysdba.password")
    write_server_conf
    sql folder <<EOF || die "没能建立服务器的安全数据库: $sql_failure (详见 $srv/server.log)"
CREATE DATABASE '$srv/security3.fdb' USER SYSDBA;
CREATE USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
CREATE USER $client_user PASSWORD '$client_password' USING PLUGIN Srp;
COMMIT;
CREATE EXCEPTION SECURITY_DB_REFUSED '安全数据库只供 SYSDBA 使用';
COMMIT;
EOF
    refuse_security_logins
    separate_client_users
    for f in "$srv/db/"*.fdb; do
        grant_client "$f" || die "没能为数据库用户 $client_user 授予 $f 的权限: $sql_failure (详见 $srv/server.log)"
    done

    # The clients: the same installation, its databases on the server, its
    # own installation identifier. The password goes in plain text; the
    # program enciphers it at its first start.
    local ini
    ini="$folder/client1/ini/sys.ini"
    ini_set "$ini" SYS DATABASE_NAME rv_sys LOGBASE_NAME rv_log DBUSER_NO "$client_user" \
        DBUSER_PWD "$client_password" IS_JM N
    cp -a "$folder/client1" "$folder/client2"
    ini_set "$folder/client2/ini/sys.ini" UPDATE install_id "$(</proc/sys/kernel/random/uuid)"
    laying_out=""
    trap - EXIT
}

# The clients' rights in one database: its data, its routines, sequences and
# exceptions, and the definitions (the program makes temporary tables and
# procedures of its own; the upgrade's scripts change the definitions). On
# failure the cause, in Chinese, is in sql_failure.
grant_client() {
    local kind statements
    # Made first and given whole: the end of a pipe runs in a shell of its
    # own, where the failure's cause would stay.
    statements="$({
        cat <<EOF
SET TERM ^;
EXECUTE BLOCK AS
DECLARE n VARCHAR(63);
BEGIN
    FOR SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 INTO n DO
        EXECUTE STATEMENT 'GRANT ALL ON "' || n || '" TO USER $client_user';
    FOR SELECT TRIM(RDB\$PROCEDURE_NAME) FROM RDB\$PROCEDURES
        WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 AND RDB\$PACKAGE_NAME IS NULL INTO n DO
        EXECUTE STATEMENT 'GRANT EXECUTE ON PROCEDURE "' || n || '" TO USER $client_user';
    FOR SELECT TRIM(RDB\$FUNCTION_NAME) FROM RDB\$FUNCTIONS
        WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 AND RDB\$PACKAGE_NAME IS NULL AND RDB\$MODULE_NAME IS NULL INTO n DO
        EXECUTE STATEMENT 'GRANT EXECUTE ON FUNCTION "' || n || '" TO USER $client_user';
    FOR SELECT TRIM(RDB\$PACKAGE_NAME) FROM RDB\$PACKAGES WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 INTO n DO
        EXECUTE STATEMENT 'GRANT EXECUTE ON PACKAGE "' || n || '" TO USER $client_user';
    FOR SELECT TRIM(RDB\$GENERATOR_NAME) FROM RDB\$GENERATORS WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 INTO n DO
        EXECUTE STATEMENT 'GRANT USAGE ON SEQUENCE "' || n || '" TO USER $client_user';
    FOR SELECT TRIM(RDB\$EXCEPTION_NAME) FROM RDB\$EXCEPTIONS WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 INTO n DO
        EXECUTE STATEMENT 'GRANT USAGE ON EXCEPTION "' || n || '" TO USER $client_user';
END^
SET TERM ;^
EOF
        for kind in TABLE VIEW PROCEDURE FUNCTION PACKAGE SEQUENCE EXCEPTION DOMAIN; do
            echo "GRANT CREATE $kind TO USER $client_user;"
            echo "GRANT ALTER ANY $kind TO USER $client_user;"
            echo "GRANT DROP ANY $kind TO USER $client_user;"
        done
        echo "COMMIT;"
    })"
    sql file "$1" <<<"$statements"
}

# The address the server listens on, as the folder's firebird.conf says
# (nothing: every address).
configured_bind() {
    sed -n 's/^[[:space:]]*RemoteBindAddress[[:space:]]*=[[:space:]]*\([^[:space:]#]*\).*/\1/p' \
        "$srv/firebird.conf" 2>/dev/null | tail -n 1
}

# Where the server listens (bind: the folder's choice, kept across starts),
# where this script reaches it (local_host) and the address the clients and
# the mail settings are given (client_host: on every address, this
# machine's first).
set_addresses() {
    if [ -f "$srv/firebird.conf" ]; then
        bind="$(configured_bind)"
    else
        bind="$bind_at_layout"
    fi
    [[ "$bind" =~ ^[0-9A-Za-z.:_-]*$ ]] || die "监听地址无效: $bind"
    local_host="$bind"
    client_host="$bind"
    if [ -z "$bind" ] || [ "$bind" = 0.0.0.0 ]; then
        local_host=127.0.0.1
        client_host="$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -m 1 -E '^[0-9]+(\.[0-9]+){3}$')" || true
        [ -n "$client_host" ] || client_host=127.0.0.1
    fi
}

write_server_conf() {
    {
        echo "RemoteServicePort = $port"
        [ -z "$bind" ] || echo "RemoteBindAddress = $bind"
        cat <<EOF
SecurityDatabase = $srv/security3.fdb
DatabaseAccess = None
UdfAccess = None
TempDirectories = $srv/tmp
ServerMode = Super
EOF
    } >"$srv/firebird.conf.new"
    mv -f "$srv/firebird.conf.new" "$srv/firebird.conf"
}

# The databases a stop shut down are opened again (after a stop that ended
# under way, at the next start); the server is down. One after another: the
# embedded engines of tools run side by side spin on their shared lock table,
# and took five times the processor time for the same work. The databases
# named (by name_of) are known to be shut down, by a stop's own shutdowns
# that ended well; the others are looked at first.
bring_online() {
    local f header said failed=0 shut=" $* "
    online_failure=""
    for f in "$srv/db/"*.fdb; do
        if [[ "$shut" == *" $(name_of "$f") "* ]] ||
            { header="$(engine_tool fbstat -h "$f" 2>/dev/null)" && [[ "$header" == *shutdown* ]]; }; then
            said="$(engine_tool gfix -online normal -user SYSDBA "$f" 2>&1)" || {
                failed=1
                online_failure="$f: $(engine_refusal "$said" "gfix -online $f")"
            }
        fi
    done
    return "$failed"
}

# The start's question whether Firebird itself answers at the port: the
# mail settings of the system database written through it, as SYSDBA with
# this folder's password (from the environment, never on the command line).
# It runs beside the start's wait, its process in asking, what isql says in
# the file question_said: the wait watches the question together with the
# server (see wait_while_working), so that a question a crowded machine
# keeps waiting for a core is not taken for a server that stands still.
ask_server() {
    {
        slow_check_for_tests
        exec env -u FIREBIRD -u FIREBIRD_LOCK -u FIREBIRD_MSG ISC_PASSWORD="$(<"$srv/sysdba.password")" \
            isql-fb -q -b -ch UTF8 -user SYSDBA "$local_host/$port:rv_sys"
    } <<EOF >/dev/null 2>"$question_said" &
UPDATE P_SYS_PERPTY SET EMAIL_SERVER_IP = '$client_host/$port', EMAIL_SERVER_DB = 'rv_mail'
 WHERE OPEN_EMAIL_SERVER = 'Y';
COMMIT;
EOF
    asking=$!
}

# Tests only: RV_TEST_SLOW_ANSWER_CHECK_S makes each of the start's questions
# keep a core busy for that many seconds before it asks, as a question that
# a crowded machine keeps waiting for a core is slow to come.
slow_check_for_tests() {
    local busy="${RV_TEST_SLOW_ANSWER_CHECK_S:-0}" ends
    [[ "$busy" =~ ^[0-9]+$ ]] || return 0
    ends=$((SECONDS + busy))
    while [ "$SECONDS" -lt "$ends" ]; do :; done
}

# The question asked (it ended): true when the server answered; else the
# cause, in Chinese, is in sql_failure.
question_answered() {
    local status=0 said=""
    wait "$asking" || status=$?
    asking=""
    { said="$(<"$question_said")"; } 2>/dev/null || true
    [ "$status" -ne 0 ] || return 0
    sql_failure="服务器没有应答, 或拒绝了这一操作"
    # A server that answers and refuses the login refuses it at every try:
    # nothing is gained by asking again.
    [[ "$said" != *"user name and password are not defined"* ]] || sql_failure="服务器不接受 SYSDBA 的密码"
    return 1
}

# The question under way, if any, given up.
drop_question() {
    [ -n "$asking" ] || return 0
    kill -9 "$asking" 2>/dev/null || true
    wait "$asking" 2>/dev/null || true
    asking=""
}

# The clients' sys.ini name the server at the port.
point_clients() {
    local c
    for c in "$folder"/client*/ini/sys.ini; do
        ini_set "$c" SYS database_IP "$client_host" server_ip "$client_host" server_port "$port"
    done
}

# A line of the stop's in the server's log.
stop_log() {
    printf '%(%Y-%m-%d %H:%M:%S)T server-demo %s\n' -1 "$*" >>"$srv/server.log"
}

# The log of the run before (a crash's, a forced stop's) is kept for the
# next starts to come: server.log.1 is the last run's, up to server.log.9.
keep_logs() {
    local i
    if [ -s "$srv/server.log" ]; then
        for i in 8 7 6 5 4 3 2 1; do
            [ -f "$srv/server.log.$i" ] && mv -f "$srv/server.log.$i" "$srv/server.log.$((i + 1))"
        done
        mv -f "$srv/server.log" "$srv/server.log.1"
    fi
    : >"$srv/server.log"
}

# The names in <folder>/server that root's start and stop open, write,
# rename or hand over; the engine's own files (linked from the
# distribution's) apart.
root_names=(firebird.conf firebird.conf.new databases.conf plugins.conf engine_user client_user sysdba.password
    server.pid server.log server.log.{1..9} rv_server_preload.so security3.fdb clients.fdb clients.fdb.new
    db lock tmp)
engine_links=(firebird.msg intl plugins lib UDF)

# Run by root: <folder>/server is root's again (a folder laid out before
# was the engine's user's), so that nothing but root can replace a name in
# it; a link (or a second hard link) at one of root's names, which that
# user could have planted there before, is refused, as is a folder above
# that another user may change.
secure_folder() {
    [ "$(id -u)" -eq 0 ] || return 0
    local f mode
    mode="$(stat -c '%u %a' "$folder")"
    [ "${mode%% *}" = 0 ] && [ $((8#${mode##* } & 8#022)) -eq 0 ] ||
        die "文件夹 $folder 须属于 root, 且只有 root 能写入 (chown root: $folder; chmod go-w $folder)"
    [ ! -L "$srv" ] || die "$srv 是符号链接, 已拒绝: 请删除它 (服务器的文件夹须是真实的文件夹)"
    [ -d "$srv" ] || return 0
    chown -h root: "$srv"
    chmod 0755 "$srv"
    for f in "${root_names[@]}"; do
        if [ -L "$srv/$f" ] || { [ -f "$srv/$f" ] && [ "$(stat -c %h "$srv/$f")" -gt 1 ]; }; then
            die "$srv/$f 是链接, 已拒绝 (root 不经由他人可替换的名字读写文件): 请检查后删除它, 再重试"
        fi
    done
    for f in "${engine_links[@]}"; do
        if [ -L "$srv/$f" ]; then
            [ ! -e "$fb_root/$f" ] || ln -sfn "$fb_root/$f" "$srv/$f"
        elif [ -e "$srv/$f" ]; then
            die "$srv/$f 应是指向 $fb_root/$f 的链接, 已拒绝: 请检查后删除它, 再重试"
        fi
    done
}

# The engine's user gets what the engine writes: the databases', lock and
# temporary folders with what lies directly in them, the security databases
# and the log; the rest stays root's, SYSDBA's password for root alone. The
# folders' contents are handed over one level deep and through names that
# no link can redirect (the folder itself is root's; chown -h does not
# follow the last name), and only files root made (a site's databases
# copied in), never a hard link to another. The engine must reach them
# through every folder above.
give_to_engine() {
    local f
    if [ "$(id -u)" -eq 0 ]; then
        getent passwd "$engine_user" >/dev/null ||
            die "找不到系统用户 $engine_user: 请先运行 scripts/install-deps.sh (firebird3.0-server)"
        mkdir -p "$srv/tmp"
        for f in db lock tmp; do
            chown -h "$engine_user:" "$srv/$f"
            find "$srv/$f" -mindepth 1 -maxdepth 1 -user root -links 1 -exec chown -h "$engine_user:" {} +
        done
        for f in security3.fdb clients.fdb server.log; do
            [ ! -e "$srv/$f" ] || chown -h "$engine_user:" "$srv/$f"
        done
        chown -h root: "$srv/sysdba.password"
        chmod 0600 "$srv/sysdba.password"
    fi
    # The engine loads the library from its own folder, which it reaches
    # (the build's may lie in a folder that only its owner enters).
    install -m 0644 "$preload" "$srv/rv_server_preload.so"
    for f in "$srv/firebird.conf" "$srv/rv_server_preload.so"; do
        "${as_engine[@]}" test -r "$f" ||
            die "服务器没有启动: 用户 $engine_user 读不到 $f (它的上级文件夹不许该用户进入?)"
    done
    "${as_engine[@]}" test -w "$srv/db" ||
        die "服务器没有启动: 用户 $engine_user 不能写入 $srv/db"
    as_tool=("${as_engine[@]}")
}

# The engine's lock files are plain files it makes in server/lock/, a
# folder its user may write: a link planted there has the engine open
# another file as its lock table, which keeps it (and the engine's tools)
# from starting. Said as such, rather than as a port no server answers on;
# <refused> says what was not done.
refuse_lock_links() {
    local f refused="$1"
    for f in "$srv/lock/"* "$srv/lock/".[!.]*; do
        [ ! -L "$f" ] ||
            die "$refused: $f 是链接 (引擎的锁文件应是普通文件), 引擎不经由链接运行: 请检查后删除它, 再重试"
    done
}

# The clients' database user of the folder.
folder_user() {
    local user=""
    [ ! -f "$srv/client_user" ] || user="$(<"$srv/client_user")"
    [ -n "$user" ] || user="$(sed -n 's/^DBUSER_NO=//Ip' "$folder/client1/ini/sys.ini" 2>/dev/null | head -n 1)"
    echo "${user:-RV_CLIENT}"
}

# A folder laid out already keeps its user and password: another asked for
# is refused rather than ignored.
refuse_other_user() {
    local user
    user="$(folder_user)"
    if [ -n "${RV_DB_USER:-}" ] && [ "${RV_DB_USER^^}" != "${user^^}" ]; then
        die "此文件夹已布置, 数据库用户是 $user, 不会改为 $RV_DB_USER: 请不指定 RV_DB_USER 再启动; 要换用户, 请 stop 后删除文件夹, 重新布置"
    fi
    if [ -n "${RV_DB_PASSWORD_FILE:-}" ]; then
        die "此文件夹已布置, 数据库用户 $user 的密码不会改动 (密码只在首次布置时设定): 请不指定 RV_DB_PASSWORD_FILE 再启动"
    fi
    if [ -n "${RV_ADMIN_PASSWORD_FILE:-}" ]; then
        die "此文件夹已布置, 程序管理员的密码不在这里改动 (请在程序中修改): 请不指定 RV_ADMIN_PASSWORD_FILE 再启动"
    fi
}

start() {
    [ -x "$fb_server" ] || die "找不到 $fb_server: 请先运行 scripts/install-deps.sh (firebird3.0-server)"
    [ -f "$preload" ] || die "找不到 $preload (先编译, 或以 RV_BIN 指定程序文件夹)"
    secure_folder
    refuse_lock_links "服务器没有启动, 客户端的设置没有改动"
    if server_pid >/dev/null; then
        die "服务器已在运行 (进程 $(server_pid)): 先 stop"
    fi
    local laid_out=""
    if [ -f "$srv/databases.conf" ]; then
        laid_out=1
        refuse_other_user
    else
        read_client_password "$ask_password"
    fi
    set_addresses
    # The engine does not give up when its port is taken: it runs on without
    # listening.
    if (exec 3<>"/dev/tcp/$local_host/$port") 2>/dev/null; then
        die "服务器没有启动: 端口 $port 已被其他程序占用; 客户端的设置没有改动"
    fi
    [ -n "$laid_out" ] || lay_out
    write_server_conf
    keep_logs
    give_to_engine
    separate_client_users
    refuse_security_logins
    security_deltas_in_tmp
    # Written again at every start: a folder moved or copied whole (the
    # server down) serves its own databases, not those of where it was.
    write_databases_conf
    bring_online || die "服务器没有启动: 数据库没有恢复联机 ($online_failure; 详见 $srv/server.log)"
    # Made before the server starts: once it runs, nothing may end the
    # script before the wait below does.
    question_said="$(mktemp)"
    (
        server_env
        cd "$srv"
        # The preloaded library keeps descriptors 0 to 2 on this /dev/null
        # and server.log, and the engine's log in server.log (see
        # tools/server_preload). The engine's own temporary files (those of a
        # backup's tables as well) go to the folder too.
        setsid "${as_engine[@]}" env LD_PRELOAD="$srv/rv_server_preload.so" RV_SERVER_LOG="$srv/server.log" RV_SERVER_ROOT="$srv" \
            FIREBIRD_TMP="$srv/tmp" TMPDIR="$srv/tmp" TMP="$srv/tmp" TEMP="$srv/tmp" \
            "$fb_server" </dev/null >>"$srv/server.log" 2>&1 {pause_fd}<&- &
        echo $! >"$srv/server.pid"
    )
    # Nothing names the port before this folder's own server answers there:
    # a program that took the port in the meantime would get the clients'
    # connections.
    # The server is asked until it answers for as long as it works towards
    # it, however long a crowded machine keeps it waiting for a core; a
    # server that ended, or stands still, is given up at once, and none is
    # waited for longer than start_cap seconds in all.
    local pid i answered="" ended_itself=""
    pid="$(<"$srv/server.pid")"
    start_until=$((SECONDS + start_cap))
    start_outcome=""
    if wait_while_working "$pid" "$start_still" "$start_cpu" server_answered && [ "$start_outcome" = answered ]; then
        answered=1
    elif [ "$how" = "it ended" ] || ! kill -0 "$pid" 2>/dev/null; then
        ended_itself=1
    fi
    drop_question
    rm -f "$question_said"
    if [ -z "$answered" ]; then
        if [ -z "$ended_itself" ]; then
            kill "$pid" 2>/dev/null || true
            # A stopped server takes its end once it runs again.
            kill -CONT "$pid" 2>/dev/null || true
            for i in $(seq 50); do
                ! ended "$pid" || break
                pause 0.1
            done
            ended "$pid" || kill -9 "$pid" 2>/dev/null || true
            # Its socket on the port goes only with its end, which a crowded
            # machine can keep waiting: till then the look at the port below
            # would find our own server there. The wait keeps the start's own
            # account of how it gave up, which names the cause below.
            local gave_up="$how"
            wait_for_end "$pid" || true
            how="$gave_up"
        fi
        rm -f "$srv/server.pid"
        # The real cause, in Chinese; the engine's own lines stay in its log.
        refuse_lock_links "服务器没有启动, 客户端的设置没有改动"
        if (exec 3<>"/dev/tcp/$local_host/$port") 2>/dev/null; then
            die "服务器没有启动: 端口 $port 已被其他程序占用; 客户端的设置没有改动"
        elif [ "$sql_failure" = "服务器不接受 SYSDBA 的密码" ]; then
            die "服务器没有启动: 端口 $port 上的服务器不接受本文件夹 SYSDBA 的密码 ($srv/sysdba.password); 客户端的设置没有改动"
        elif [ -n "$ended_itself" ]; then
            die "服务器没有启动: 服务器进程启动后随即退出 (原因见 $srv/server.log); 客户端的设置没有改动"
        fi
        case "$how" in
        "it idled"*)
            die "服务器没有启动: 服务器进程停滞了 $start_still 秒 (既没有运行, 也没有等待处理器), 没有在端口 $port 上应答 (原因见 $srv/server.log); 客户端的设置没有改动" ;;
        "it spent"*)
            die "服务器没有启动: 服务器用了 $start_cpu 秒处理器时间, 仍没有在端口 $port 上应答 (原因见 $srv/server.log); 客户端的设置没有改动" ;;
        esac
        die "服务器没有启动: 服务器在 $start_cap 秒内没有在端口 $port 上应答 (原因见 $srv/server.log); 客户端的设置没有改动"
    fi
    point_clients
    echo "服务器已启动: ${bind:-所有地址}/$port (客户端连接 $client_host/$port), 进程 $pid"
    echo "客户端: $folder/client1 $folder/client2"
}

# The bounds of a start's wait for its server's answer (see
# wait_while_working): the seconds it may stand still, the processor time it
# may spend, and the seconds of the clock it may take in all.
start_still=20
start_cpu=60
start_cap=300
# The start's question under way (its process), and the file it tells its
# failure in.
asking=""
question_said=""

# The server answered, or refused SYSDBA's password (as it would at every
# try), or the start's time is up; into start_outcome. Looks without
# waiting: a question is put (see ask_server) when none is under way, and
# again after one that ended unanswered.
server_answered() {
    if [ -z "$asking" ]; then
        ask_server
    elif ended "$asking"; then
        if question_answered; then
            start_outcome=answered
            return 0
        elif [ "$sql_failure" = "服务器不接受 SYSDBA 的密码" ]; then
            start_outcome=refused
            return 0
        fi
    fi
    if [ "$SECONDS" -ge "$start_until" ]; then
        start_outcome="time up"
        return 0
    fi
    return 1
}

# What the process's threads have asked for so far, in ns, into work_ran and
# work_asked: the processor time they had, and that plus the time they
# waited for a core (on a busy machine a thread with work to do waits long
# for one); fails once the process is gone. Read by the shell itself: the
# waits below ask several times a second, and a program started for each
# look cost more than the server's own stop.
work_of() {
    local f ran waited rest threads=0
    work_ran=0
    work_asked=0
    for f in /proc/"$1"/task/*/schedstat; do
        { read -r ran waited rest <"$f"; } 2>/dev/null || continue
        # A thread that is ending can leave less than its figures.
        [[ "$ran" =~ ^[0-9]+$ && "$waited" =~ ^[0-9]+$ ]] || continue
        work_ran=$((work_ran + ran))
        work_asked=$((work_asked + ran + waited))
        threads=$((threads + 1))
    done
    [ "$threads" -gt 0 ]
}

# The connections the server still holds to its clients: its sockets but
# the one it listens on.
client_connections() {
    local n
    n="$(ls -l /proc/"$1"/fd 2>/dev/null | grep -c 'socket:')" || true
    echo $((n > 0 ? n - 1 : 0))
}

# Waits until the condition (a command) holds, for as long as the process
# works towards it, whatever the clock says meanwhile. The wait gives up once
# the process's threads asked for less than a tenth of <still> seconds of
# processor time (had or waited for) in <still> seconds, which an idle
# server's timers never come near and a working one, however starved, always
# exceeds; or once the process has spent <cpu> seconds of processor time
# since the wait began (it spins). The process gone ends the wait as well.
# The work of the start's question under way counts with the server's own
# once the server listens (see question_work): the server then idles because
# our own question is slow to come, and stands still only with a question
# waiting on it. Says in <how> how the wait ended.
wait_while_working() {
    local pid="$1" still="$2" cpu="$3" ran asked began="" window="" window_since=$SECONDS questions=0
    shift 3
    how=""
    while work_of "$pid"; do
        ran=$work_ran
        asked=$work_asked
        question_work "$pid"
        questions=$((questions + question_worked))
        asked=$((asked + questions))
        if "$@"; then
            how="done"
            return 0
        fi
        [ -n "$began" ] || began="$ran"
        [ -n "$window" ] || window="$asked"
        if [ $((SECONDS - window_since)) -ge "$still" ]; then
            if [ $((asked - window)) -lt $((still * 100000000)) ]; then
                how="it idled for $still s"
                return 1
            fi
            window="$asked"
            window_since=$SECONDS
        fi
        if [ $(((ran - began) / 1000000000)) -ge "$cpu" ]; then
            how="it spent $cpu s of processor time"
            return 1
        fi
        pause 0.2
    done
    how="it ended"
    return 0
}

# The work (see work_of) the start's question under way (asking) asked for
# since the last look, in ns, into question_worked; none before the server
# (the process given) listens on the port: a server still on its way there
# has work of its own to do, whatever the question does meanwhile.
question_pid=""
question_seen=0
server_listens=""
question_work() {
    local asked
    question_worked=0
    [ -n "$asking" ] && work_of "$asking" || return 0
    asked=$work_asked
    if [ "$question_pid" != "$asking" ]; then
        question_pid="$asking"
        question_seen=0
    fi
    if [ -n "$server_listens" ] || listens_on_port "$1"; then
        server_listens=1
        question_worked=$((asked - question_seen))
    fi
    question_seen=$asked
}

# The process holds a socket listening on the port. Read by the shell itself
# but for the one look at the process's descriptors once the port listens.
listens_on_port() {
    local hex table address state inode fds
    printf -v hex '%04X' "$port"
    for table in /proc/net/tcp /proc/net/tcp6; do
        [ -r "$table" ] || continue
        while read -r _ address _ state _ _ _ _ _ inode _; do
            [ "$state" = 0A ] && [ "${address##*:}" = "$hex" ] || continue
            fds="$(ls -l "/proc/$1/fd" 2>/dev/null)" || return 1
            [[ "$fds" != *"socket:[$inode]"* ]] || return 0
        done <"$table"
    done
    return 1
}

# Waits for the process's end for as long as it works towards it (see
# wait_while_working). A process that is ending can show no thread's figures
# for a moment while its status still shows it alive, which ended a wait as
# if it were gone: the end is then looked for again.
wait_for_end() {
    until wait_while_working "$1" 15 60 ended "$1" && ended "$1"; do
        [ "$how" = "it ended" ] || return 1
        pause 0.1
    done
}

# How many database files the process has open.
open_databases() {
    local n
    n="$(ls -l /proc/"$1"/fd 2>/dev/null | grep -c '\.fdb$')" || true
    echo "${n:-0}"
}

# The process is gone, or has ended and waits for its parent to take note
# (its threads gone). A first thread that ended before the others shows as
# ended too, while they still hold the process's files (its socket on the
# port): the process counts its threads till the last has ended.
ended() {
    local status="" state="" threads=1
    # Read whole at once (read stops at the end, finding no NUL).
    { read -r -d '' status <"/proc/$1/status"; } 2>/dev/null || true
    if [[ "$status" =~ State:[[:space:]]*([A-Za-z]) ]]; then
        state="${BASH_REMATCH[1]}"
    fi
    if [[ "$status" =~ Threads:[[:space:]]*([0-9]+) ]]; then
        threads="${BASH_REMATCH[1]}"
    fi
    [ -z "$state" ] || { [ "$state" = Z ] && [ "$threads" -le 1 ]; } || ! work_of "$1"
}

# None of the processes named is still running.
all_ended() {
    local p
    for p in "$@"; do
        ended "$p" || return 1
    done
}

stop() {
    local pid i f port began
    secure_folder
    as_tool=("${as_engine[@]}")
    set_addresses
    if ! pid="$(server_pid)"; then
        rm -f "$srv/server.pid"
        echo "服务器没有运行"
        return 0
    fi
    # The clients still attached are sent away first (their open work rolled
    # back, a save's prepared parts left for the next attach to end), so that
    # the server has nothing left to wait for. The databases stay shut down
    # until the server is gone: opened again through it, they would let the
    # clients' dead connections keep it waiting past any margin.
    # What the stop waited for goes to the server's log, kept by the next
    # start: a forced stop is read there afterwards.
    port="$(configured_port)"
    stop_log "stop: shutting the databases down"
    local tools=() names=() name status shut=()
    began=$SECONDS
    for f in "$srv/db/"*.fdb; do
        name="$(name_of "$f")"
        env -u FIREBIRD -u FIREBIRD_LOCK -u FIREBIRD_MSG ISC_USER=SYSDBA \
            ISC_PASSWORD="$(<"$srv/sysdba.password")" \
            gfix -shut full -force 0 "$local_host/$port:$name" >/dev/null 2>&1 &
        tools+=("$!")
        names+=("$name")
    done
    # The shutdowns are the server's work: given up once the server no
    # longer works on them (a program on the port that accepts and never
    # answers does not either).
    wait_while_working "$pid" 15 60 all_ended "${tools[@]}" || kill "${tools[@]}" 2>/dev/null || true
    for i in "${!tools[@]}"; do
        status=0
        wait "${tools[$i]}" || status=$?
        [ "$status" -ne 0 ] || shut+=("${names[$i]}")
        stop_log "stop: shutdown of ${names[$i]} ended with status $status (all ended after $((SECONDS - began)) s: $how)"
    done
    # The server ends its last attachments and threads in a few seconds of
    # its own work; it is killed only when it no longer works towards its end.
    stop_log "stop: server told to end ($(client_connections "$pid") client connections left)"
    began=$SECONDS
    kill "$pid"
    local said="服务器已停止"
    wait_for_end "$pid" || true
    # The engine sometimes takes the request to end and does nothing with
    # it (with clients still connected): it idles from then on, and a second
    # SIGTERM or a SIGINT is ignored as well. Once it holds no database file
    # open, every database was shut down and closed by the engine itself and
    # nothing is left to lose: its end is made with SIGKILL, which is then
    # as clean as its own.
    if ! ended "$pid" && [ "$how" = "it idled for 15 s" ] && [ "$(open_databases "$pid")" -eq 0 ]; then
        stop_log "stop: the server idles $((SECONDS - began)) s after it was told to end, with no database open; ended with SIGKILL"
        kill -9 "$pid" 2>/dev/null || true
        wait_for_end "$pid" || true
    fi
    if ended "$pid"; then
        stop_log "stop: server ended after $((SECONDS - began)) s"
    else
        # Where it hangs, for whoever reads the log.
        stop_log "stop: the server has not ended $((SECONDS - began)) s after it was told to ($how); its threads:"
        for f in /proc/"$pid"/task/*; do
            echo "thread ${f##*/} $(grep -E '^(State|SigPnd|ShdPnd|SigBlk|SigIgn|SigCgt)' "$f/status" 2>/dev/null | tr -s '\t\n' '  ')"
        done >>"$srv/server.log"
        ls -l /proc/"$pid"/fd >>"$srv/server.log" 2>&1 || true
        if command -v gdb >/dev/null; then
            timeout -k 2 30 gdb -batch -p "$pid" -ex "thread apply all bt 25" </dev/null 2>&1 \
                | grep -E '^(Thread|#)' >>"$srv/server.log" || true
        fi
        stop_log "stop: server killed"
        kill -9 "$pid" 2>/dev/null || true
        until ended "$pid"; do
            pause 0.1
        done
        said="服务器已强制停止"
    fi
    rm -f "$srv/server.pid"
    # What cannot be opened again now is, at the next start.
    began=$SECONDS
    bring_online "${shut[@]}" || true
    stop_log "stop: databases online again after $((SECONDS - began)) s"
    echo "$said"
}

# A site's own databases put in <folder>/server/db (the server stopped) get
# the folder's database user's rights, as the first start gave the demo's.
grant() {
    [ -f "$srv/databases.conf" ] || die "$folder 还没有布置: 先以 start 或 site 启动一次"
    secure_folder
    ! server_pid >/dev/null || die "服务器正在运行 (进程 $(server_pid)): 先 stop, 授权后再启动"
    refuse_lock_links "没有授权"
    client_user="$(folder_user)"
    give_to_engine
    local f failed=0
    for f in "$srv/db/"*.fdb; do
        [ -f "$f" ] || continue
        if grant_client "$f"; then
            echo "已为数据库用户 $client_user 授予 $f 的权限"
        else
            echo "server-demo: 没能为数据库用户 $client_user 授予 $f 的权限: $sql_failure (详见 $srv/server.log)" >&2
            failed=1
        fi
    done
    return "$failed"
}

[ $# -ge 2 ] || usage
command="$1"
folder="$2"
# The demo listens on the loopback address; a site, at its first start, on
# every address or the one it names, and asks the password at the terminal.
bind_at_layout=127.0.0.1
ask_password=0
case "$command" in
start | site)
    [ $# -eq 3 ] || usage
    if [ "$command" = site ]; then
        bind_at_layout="${RV_BIND_ADDRESS:-}"
        ask_password=1
    fi
    [ -d "$folder" ] || folder_made=1
    mkdir -p "$folder"
    port="$3"
    [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -gt 0 ] && [ "$port" -lt 65536 ] || die "端口无效: $port"
    folder="$(cd "$folder" && pwd)"
    srv="$folder/server"
    start
    ;;
stop | grant)
    # Both work on a folder laid out already.
    [ $# -eq 2 ] || usage
    [ -d "$folder" ] || die "没有文件夹: $folder"
    folder="$(cd "$folder" && pwd)"
    srv="$folder/server"
    "$command"
    ;;
*) usage ;;
esac
