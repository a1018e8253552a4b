/*
 * Turns the members of one call's payload into typed values or into the error text sent back. Each
 * public reader fetches its member through lookup or required; all but llm_config and channel then
 * hand it straight to convert. QV_TRY passes the first error straight to the caller. The pointers
 * handed around point into the payload, which the reader holds by reference, so the payload must
 * outlive the reader.
 */
#include "lib/args.hpp"

#include "common/json/record.hpp"

namespace calivorn_self_teaching_lib {

using nlohmann::json;

std::string ArgReader::invalid(std::string_view key, std::string_view why) const {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command_;
    out += "`: ";
    out += why;
    return out;
}

// Has three results: an error for a bytes payload, a null pointer for an absent key, and a pointer
// to the member otherwise. A member holding JSON null is present, so its pointer is not null.
ArgResult<const json*> ArgReader::lookup(std::string_view key) const {
    if (std::holds_alternative<host::Bytes>(payload_)) {
        return qv::fail(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                         std::string(key) + " but the IPC call used a bytes payload"));
    }
    const json& args = std::get<json>(payload_);
    // A payload that is no object counts as having no members: required then reports a missing
    // key, and the optional readers give an empty value.
    if (!args.is_object()) return static_cast<const json*>(nullptr);
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// Only absence is refused here; an explicit JSON null passes and is left to the conversion.
ArgResult<const json*> ArgReader::required(std::string_view key) const {
    const json* value = QV_TRY(lookup(key));
    if (!value) {
        return qv::fail(invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    }
    return value;
}

// The common kinds take their value directly; anything else goes through the strict reader for
// its error text.
template <class T>
ArgResult<T> ArgReader::convert(std::string_view key, const json& value) const {
    if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string()) return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean()) return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        // The range is tested before the cast, so for a 16-bit target 65535 is taken, while 65536
        // falls through to the strict reader instead of wrapping to 0.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<T>::max()) {
            return static_cast<T>(value.get<std::uint64_t>());
        }
        // Non-negative numbers may also be stored as signed. The sign test must come first: -1
        // cast to 64 unsigned bits is the maximum and would pass as a u64.
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
            static_cast<std::uint64_t>(value.get<std::int64_t>()) <= std::numeric_limits<T>::max()) {
            return static_cast<T>(value.get<std::int64_t>());
        }
    }
    auto read = qv::json::from_value<T>(value);
    if (!read) return qv::fail(invalid(key, read.error().to_string()));
    return std::move(*read);
}

ArgResult<std::string> ArgReader::text(std::string_view key) const {
    const json* v = QV_TRY(required(key));
    return convert<std::string>(key, *v);
}

ArgResult<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    const json* v = QV_TRY(lookup(key));
    // A missing key and an explicit null both give the empty optional; a value of the wrong kind
    // is still an error.
    if (!v || v->is_null()) return std::optional<std::string>();
    return std::optional<std::string>(QV_TRY(convert<std::string>(key, *v)));
}

ArgResult<bool> ArgReader::boolean(std::string_view key) const {
    const json* v = QV_TRY(required(key));
    return convert<bool>(key, *v);
}

ArgResult<std::uint16_t> ArgReader::u16(std::string_view key) const {
    const json* v = QV_TRY(required(key));
    return convert<std::uint16_t>(key, *v);
}

ArgResult<std::uint32_t> ArgReader::u32(std::string_view key) const {
    const json* v = QV_TRY(required(key));
    return convert<std::uint32_t>(key, *v);
}

ArgResult<std::optional<std::uint32_t>> ArgReader::optional_u32(std::string_view key) const {
    const json* v = QV_TRY(lookup(key));
    if (!v || v->is_null()) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(QV_TRY(convert<std::uint32_t>(key, *v)));
}

ArgResult<std::optional<std::uint64_t>> ArgReader::optional_u64(std::string_view key) const {
    const json* v = QV_TRY(lookup(key));
    if (!v || v->is_null()) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(QV_TRY(convert<std::uint64_t>(key, *v)));
}

ArgResult<config::LlmConfig> ArgReader::llm_config(std::string_view key) const {
    const json* v = QV_TRY(required(key));
    auto read = config::llm_config_from_value(*v);
    if (!read) return qv::fail(invalid(key, read.error().to_string()));
    return std::move(*read);
}

// Fails in two forms: a value that is not a string gives the usual invalid args text, while a
// string that is no channel reference gives a text of its own without key or command.
ArgResult<host::Channel> ArgReader::channel(std::string_view key, host::Host& host) const {
    std::string text = QV_TRY(this->text(key));
    auto id = host::Channel::parse(text);
    if (!id) {
        return qv::fail("invalid channel value `" + text + "`, expected a string in the `" +
                        std::string(host::Channel::prefix) + "ID` format");
    }
    // shared_from_this needs a host already owned by a shared pointer. The channel then shares
    // that ownership, so the host lives at least as long as the channel.
    return host::Channel(*id, host.shared_from_this());
}

}  // namespace calivorn_self_teaching_lib
