// Every error of the program is an rv::Error, and error_text shows each one
// with its own text, including those whose text is not plain ASCII.

#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/value/value.h"
#include "script/decimal.h"
#include "script/model.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

TEST(ErrorFamily, EveryErrorIsShownWithItsOwnText)
{
    const QString text = QStringLiteral("连接错误:数据库不存在");
    const std::function<void()> raisers[] = {
        [&] { throw rv::DataError(text); },
        [&] { throw rv::db::DbError(text, -902, 335544344); },
        [&] { throw rv::script::DecimalError(text); },
        [&] { throw rvs::ScriptError(text); },
        [&] { throw rvs::DepthError(text); },
    };
    for (const auto& raise : raisers) {
        try {
            raise();
            ADD_FAILURE() << "nothing raised";
        } catch (const rv::Error& e) {
            EXPECT_EQ(e.message(), text);
            EXPECT_EQ(rv::error_text(e), text);
        }
    }
    // Anything else shows its what() text.
    EXPECT_EQ(rv::error_text(std::runtime_error("磁盘已满")), QStringLiteral("磁盘已满"));
    // The driver's codes stay with the database error.
    const rv::db::DbError db(text, -902, 335544344);
    EXPECT_EQ(db.sqlCode(), -902);
    EXPECT_EQ(db.gdsCode(), 335544344);
}

} // namespace
