// The demo installation's plug-in: counts the documents of a customer through
// the business connection it is handed, and answers with a short text.

#include "plugin/rv_plugin.h"

#include <firebird/Interface.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The number of sales orders of a customer, read on the attachment; -1 and
// the error text on failure.
long long count_orders(Firebird::IAttachment* att, const std::string& cust_no, std::string& error)
{
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper status(master->getStatus());
    // Declared outside the try block so that the clean-up below can release whatever was obtained
    // before an exception.
    Firebird::ITransaction* tra = nullptr;
    Firebird::IStatement* stmt = nullptr;
    Firebird::IMessageMetadata* in_meta = nullptr;
    Firebird::IMessageMetadata* out_meta = nullptr;
    // Stays -1 until the row has been read; get_result takes a negative count as failure.
    long long count = -1;
    try {
        tra = att->startTransaction(&status, 0, nullptr);
        // Length 0 means the statement text is zero terminated, and 3 is the SQL dialect. The
        // customer number goes in as a parameter, so quotes in it need no escaping.
        stmt = att->prepare(&status, tra, 0, "select count(*) from DEMO_ORDER_M where CUST_NO = ?", 3,
                            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        in_meta = stmt->getInputMetadata(&status);
        out_meta = stmt->getOutputMetadata(&status);
        // The message layout comes from the statement's metadata; offsets and lengths are asked
        // for, not assumed.
        std::string in(in_meta->getMessageLength(&status), '\0');
        // The lowest bit of a Firebird type code only says that the value may be null. Cleared,
        // 449 and 448 both count as varchar.
        const unsigned in_type = in_meta->getType(&status, 0) & ~1u;
        const unsigned in_len = in_meta->getLength(&status, 0);
        char* field = in.data() + in_meta->getOffset(&status, 0);
        // Cut to the parameter's length in bytes so that the copies below stay inside the field:
        // with 10 bytes, a 12-byte number loses its last two.
        const std::string value = cust_no.substr(0, in_len);
        if (in_type == 448) { // varchar: length prefix, then the text
            // "C001" goes in as the two-byte length 4 followed by its four bytes.
            const unsigned short n = static_cast<unsigned short>(value.size());
            std::memcpy(field, &n, sizeof n);
            std::memcpy(field + sizeof n, value.data(), value.size());
        } else { // char: blank padded
            std::memset(field, ' ', in_len);
            std::memcpy(field, value.data(), value.size());
        }
        // A zero null indicator marks the parameter as not null.
        std::memset(in.data() + in_meta->getNullOffset(&status, 0), 0, sizeof(short));
        std::string out(out_meta->getMessageLength(&status), '\0');
        // A count without grouping gives exactly one row, so execute fills the output buffer
        // directly and no cursor is opened.
        stmt->execute(&status, tra, in_meta, in.data(), out_meta, out.data());
        long long n = 0;
        // Copied bytewise because the offset in a character buffer need not suit a long long's
        // alignment.
        std::memcpy(&n, out.data() + out_meta->getOffset(&status, 0), sizeof n);
        count = n;
        tra->commit(&status);
        // A successful commit gives up the transaction interface, so the pointer is cleared to
        // keep the release below from touching it.
        tra = nullptr;
    } catch (const Firebird::FbException& e) {
        char text[512];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        error = text;
    }
    // Still set only when something threw after the transaction was started.
    if (tra)
        tra->release();
    if (stmt)
        stmt->release();
    if (in_meta)
        in_meta->release();
    if (out_meta)
        out_meta->release();
    status.dispose();
    return count;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void get_version(char* text, size_t size)
{
    std::snprintf(text, size, "%s", RV_PLUGIN_VERSION);
}

__attribute__((visibility("default"))) void get_params(rv_plugin_list* list, const rv_plugin_api* api)
{
    api->add(list, "doc_no", "");
    api->add(list, "cust_no", "");
    // This line is there for its object, not its value: the host attaches the connection to it
    // before get_result.
    api->add(list, "!morvi_erp", "");
}

__attribute__((visibility("default"))) void get_result(rv_plugin_list* list, const rv_plugin_api* api)
{
    try {
        // Both texts belong to the host and hold only until the list changes, so they are used up
        // before the answer is set.
        const char* order = api->get(list, "doc_no");
        const char* cust = api->get(list, "cust_no");
        auto* att = static_cast<Firebird::IAttachment*>(api->object(list, api->find(list, "!morvi_erp")));
        if (!att) {
            api->set(list, "$error", "插件没有得到业务数据库连接");
            return;
        }
        std::string error;
        std::string customer = cust ? cust : "";
        // Trailing blanks of a padded value are dropped: "C001  " is looked up and shown as
        // "C001".
        while (!customer.empty() && customer.back() == ' ')
            customer.pop_back();
        const long long n = count_orders(att, customer, error);
        if (n < 0) {
            api->set(list, "$error", error.c_str());
            return;
        }
        // A missing document number is shown as empty text, since building a string from null is
        // not allowed.
        const std::string text = std::string("订单 ") + (order ? order : "") + " 的客户 " + customer + " 共有 "
                                 + std::to_string(n) + " 张销售订单";
        api->set(list, "$result", text.c_str());
    } catch (...) {
        // An exception must not cross the C interface, so anything else thrown, such as a failed
        // allocation, becomes an error line.
        api->set(list, "$error", "插件内部错误");
    }
}

} // extern "C"
