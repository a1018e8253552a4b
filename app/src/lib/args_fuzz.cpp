// Any parsed value, of any shape and depth, read as every argument kind: each read gives the value
// exactly when the value has that kind, else the reader's error text; nothing crashes.
#include "lib/args.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using namespace calivorn_self_teaching_lib;
using nlohmann::json;

class NullHost final : public host::Host {
public:
    qv::Status<std::string> emit(std::string_view, std::string_view) override { return {}; }
    qv::Status<std::string> send_channel(std::uint32_t, std::string_view) override { return {}; }
};

void check(bool ok) {
    if (!ok) std::abort();
}

template <class T>
void expect(const ArgResult<T>& r, bool ok) {
    check(r.has_value() == ok);
    if (!r) check(r.error().rfind("invalid args `k` for command `fuzz`: ", 0) == 0);
}

template <class T>
bool unsigned_fits(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<T>::max();
    if (v.is_number_integer()) {
        return v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) <= std::numeric_limits<T>::max();
    }
    return false;
}

// Values are moved, never copied: copying a deep value would recurse.
void read_every_kind(json moved, host::Host& host) {
    host::Payload payload = json::object();
    json& value = std::get<json>(payload)["k"];
    value = std::move(moved);
    ArgReader args("fuzz", payload);
    const bool null = value.is_null();

    auto text = args.text("k");
    expect(text, value.is_string());
    if (text) check(*text == value.get<std::string>());
    auto optional_text = args.optional_text("k");
    expect(optional_text, value.is_string() || null);
    auto boolean = args.boolean("k");
    expect(boolean, value.is_boolean());
    if (boolean) check(*boolean == value.get<bool>());
    auto u16 = args.u16("k");
    expect(u16, unsigned_fits<std::uint16_t>(value));
    if (u16) check(*u16 == value.get<std::uint64_t>());
    expect(args.u32("k"), unsigned_fits<std::uint32_t>(value));
    expect(args.optional_u32("k"), unsigned_fits<std::uint32_t>(value) || null);
    auto optional_u64 = args.optional_u64("k");
    expect(optional_u64, unsigned_fits<std::uint64_t>(value) || null);
    if (optional_u64 && !null) check(**optional_u64 == value.get<std::uint64_t>());
    auto llm = args.llm_config("k");
    if (!llm) check(llm.error().rfind("invalid args `k` for command `fuzz`: ", 0) == 0);
    auto channel = args.channel("k", host);
    if (channel) check(value.is_string() && host::Channel::parse(value.get<std::string>()) == channel->id());

    // The whole payload as the value: only an object has members.
    const bool object = value.is_object();
    const host::Payload as_payload(std::move(value));
    ArgReader whole("fuzz", as_payload);
    (void)whole.llm_config("k");
    if (!object) check(!whole.text("k") && whole.optional_text("k"));
}

}  // namespace

// The first byte nests the value (0x80 and above: that many thousand arrays around it, less 0x80),
// the rest is JSON text (or, when it does not parse, a string).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<NullHost> host = std::make_shared<NullHost>();
    if (size == 0) return 0;
    const std::size_t depth = data[0] >= 0x80 ? (data[0] - 0x80u) * 1000u : 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) value = std::string(text);
    for (std::size_t k = 0; k < depth; ++k) {
        json outer = json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    read_every_kind(std::move(value), *host);
    return 0;
}
