// The request bodies of webwrite: the payload kind of the data, its default content type, and the
// form, text, raw-byte and JSON encoders.
#pragma once

#include <cstdint>
#include <string>

#include "marvex/marvex-runtime/builtins/io/http/web_options.hpp"

namespace marvex_runtime::builtins::io::http {

MediaKind payload_kind_of(const Value& data);
std::string_view default_content_type(MediaKind kind);

TextResult encode_form_payload(const Value& data);
TextResult encode_text_payload(const Value& data);
TextResult encode_binary_payload(const Value& data);
qv::Result<uint8_t, RuntimeError> binary_byte_from_double(double x);
TextResult encode_json_payload(const Value& data);

}  // namespace marvex_runtime::builtins::io::http
